// Wall-clock time from the performance counter, and the order statistics
// the report is made of.
#pragma once

#include <vector>

namespace pelorin::bench {

// Microseconds since an arbitrary start.
double NowMicros();

// The q-quantile (0..1) of `samples`, interpolated between neighbours; 0 for
// no samples.
double Quantile(std::vector<double> samples, double q);

inline double Median(const std::vector<double>& samples) {
  return Quantile(samples, 0.5);
}

}  // namespace pelorin::bench
