// What the call lock costs beside a call: an uncontended enter and leave of
// the lock Invoke holds around every call, timed in the same rounds as the
// call through the export.
#pragma once

#include "bench/measurement.h"

namespace pelorin::bench {

// In each of `rounds` rounds, one batch of about `batchMicros` of enter and
// leave pairs of a CallLock (the library's own class, linked in) and one
// batch of `m`'s call through the export, back to back. Stores the medians
// and the median of the per-round ratios in `m.lock`.
void TimeCallLock(CaseMeasurement& m, int rounds, double batchMicros);

}  // namespace pelorin::bench
