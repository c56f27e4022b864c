// Which of a member's signatures a call with a given number of values goes
// to. The call flow picks by these, and pelorin-call's describer and its
// explanation of a failed call say what they pick.
#pragma once

#include <cstdint>

#include "automation/method_record.h"

namespace pelorin {

// Whether `record` takes `count` values: with all its parameters, or, in the
// second round (`leavingOut`), by leaving out trailing ones that may be left
// out.
bool Takes(const MethodRecord& record, uint32_t count, bool leavingOut);

// Whether a call with `count` values goes to the second round: no one of the
// `size` records takes exactly that many.
bool LeavesOut(const MethodRecord* records, uint32_t size, uint32_t count);

}  // namespace pelorin
