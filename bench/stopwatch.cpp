/*
 * Supplies the clock and the order statistics used by the benchmark.
 */
#include "bench/stopwatch.h"

#include <algorithm>

#include <windows.h>

namespace pelorin::bench {

double NowMicros() {
  // Queried once, on first use; the counter's frequency is fixed while the system runs.
  static const double ticksPerMicro = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1e6;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / ticksPerMicro;
}

// Takes a copy, so sorting leaves the caller's round order alone. `q` runs from 0 to 1.
double Quantile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const double position = q * static_cast<double>(samples.size() - 1);
  const size_t below = static_cast<size_t>(position);
  // Covers a single sample and `q` = 1, where no upper neighbour exists.
  if (below + 1 >= samples.size()) return samples.back();
  const double fraction = position - static_cast<double>(below);
  // For 1, 2, 3, 4 and `q` = 0.25 the position is 0.75, giving 1.75.
  return samples[below] + fraction * (samples[below + 1] - samples[below]);
}

}  // namespace pelorin::bench
