// Where the time of a call through Invoke goes: each step of the call flow
// timed on its own with the library linked in, beside the part of the
// required COM work that the step contains.
#pragma once

#include <string>
#include <vector>

#include "bench/measurement.h"

namespace pelorin::bench {

// Times every step of `m`'s call in `rounds` rounds of interleaved batches
// of about `batchMicros` each and stores the medians in `m.steps`; nothing
// when the call cannot be repeated step by step (no fitting signature, a
// failing call).
void BreakDown(CaseMeasurement& m, int rounds, double batchMicros);

}  // namespace pelorin::bench
