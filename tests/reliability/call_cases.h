// Representative calls for the leak accounting and the allocation-failure
// sweep: successes with number and string results, failing calls, every
// argument kind by value and by reference, and rejected texts.
#pragma once

#include <cstdint>
#include <vector>

namespace pelorin::reliability {

struct CallCase {
  const char* spec;
  const char* json;
  int32_t status;     // what the call returns with memory to spare
  const char* text;   // the text it hands back; null for none
};

const std::vector<CallCase>& RepresentativeCalls();

}  // namespace pelorin::reliability
