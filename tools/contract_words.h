// The words of the host contract (docs/host-contract.md) for what JSON a
// parameter takes and what a host gets for a result, worked out from the
// library's own conversion and rendering rows.
#pragma once

#include <string>

#include "class_description.h"

namespace pelorin_call {

// "a string", "an integer, -32768 to 32767 (...)", ..., or why nothing can
// be passed.
std::string JsonWords(const ParameterInfo& parameter);
// One word for the kind, for --json: integer, number, string, boolean,
// amount, date, any, null or none.
const char* JsonKindName(const ParameterInfo& parameter);
// The smallest and largest integer of an integer parameter, as decimal text.
void IntegerRange(const pelorin::ArgumentForm& form, std::string& low, std::string& high);
// The parameter's stand-in in a ready call text: "<string>" (quoted),
// <integer>, <number>, <true|false>, <amount>, "<YYYY-MM-DD>", <any>, null.
std::string Placeholder(const ParameterInfo& parameter);

// What a host gets for a result of the resolved type (VT_VARIANT: whatever
// the value is).
std::string ResultWords(VARTYPE resultVt);
// One word for it, for --json: nothing, text or status4 (variant: depends).
const char* ResultKindName(VARTYPE resultVt);

// "Name|Class [<string>,<integer>]" with the first `count` parameters.
std::string CallText(const std::string& member, const std::string& classText,
                     const SignatureInfo& signature, uint32_t count);

}  // namespace pelorin_call
