// A class's description as pelorin-call --describe prints it: plain text,
// or one JSON document (--json; the schema is in docs/pelorin-call.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "class_description.h"

namespace pelorin_call {

// Why no member of the class can be called, in one sentence ("cannot be
// created: ..."); empty when the object was created with type information.
std::string ClassProblem(const ClassInfo& info);

// The whole description, or only the member `member` when it is not null.
// Ends with a line break.
std::string DescriptionText(const ClassInfo& info, const std::string* member);
std::string DescriptionJson(const ClassInfo& info, const std::string* member);

// "1", "1 or 2", "1, 2 or 3".
std::string CountList(const std::vector<uint32_t>& counts);
// The same with "value" or "values": "1 value", "1 or 2 values".
std::string CountsText(const std::vector<uint32_t>& counts);

// The member of that exact name, or null.
const MemberInfo* FindMember(const ClassInfo& info, const std::string& name);

}  // namespace pelorin_call
