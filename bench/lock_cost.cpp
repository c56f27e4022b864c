/*
 * Sizes a batch of lock pairs from a short trial, then alternates it with batches of the exported
 * call. CalibrateBatches has to run first: with a zero batch, or a lock that is not ready,
 * `m.lock` keeps its zeros and the report leaves the case out.
 */
#include "bench/lock_cost.h"

#include <algorithm>
#include <vector>

#include "bridge/call_lock.h"
#include "bench/stopwatch.h"

namespace pelorin::bench {
namespace {

// Per pair, in microseconds. The pair is made through a volatile pointer so
// that the compiler keeps every one.
double TimePairs(CallLock* volatile lock, uint32_t pairs) {
  const double start = NowMicros();
  for (uint32_t i = 0; i < pairs; ++i) {
    const CallLockHolder holder(*lock);
  }
  return (NowMicros() - start) / pairs;
}

}  // namespace

void TimeCallLock(CaseMeasurement& m, int rounds, double batchMicros) {
  if (m.batch[kExported] == 0) return;
  CallLock lock;
  if (!lock.Ready()) return;
  const double estimate = std::max(TimePairs(&lock, 1000), 0.001);
  // At 0.02 us a pair, a 20,000 us target gives 1,000,000 pairs; the clamp bounds the count when
  // the estimate is extreme.
  const auto pairs = static_cast<uint32_t>(std::clamp(batchMicros / estimate, 1000.0, 5e7));
  std::vector<double> pairMicros, invokeMicros, ratios;
  for (int round = 0; round < rounds; ++round) {
    const double pair = TimePairs(&lock, pairs);
    const double call = TimeBatch(m, kExported, m.batch[kExported]);
    pairMicros.push_back(pair);
    invokeMicros.push_back(call);
    ratios.push_back(pair / call);
  }
  m.lock.pairMicros = Median(pairMicros);
  m.lock.invokeMicros = Median(invokeMicros);
  m.lock.ratio = Median(ratios);
}

}  // namespace pelorin::bench
