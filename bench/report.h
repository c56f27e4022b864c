// The benchmark's printed report.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bench/measurement.h"

namespace pelorin::bench {

struct RunDescription {
  std::string wineVersion;  // empty when not under Wine
  int rounds = 0;
  double batchMillis = 0;
  double scriptMillis = 0;
  bool scriptWanted = true;  // false with --no-vbscript
  bool scriptRan = false;
  bool mallocCounted = false;
  std::string fixtureNote;  // why the fixture cases are missing, if they are
  double seconds = 0;       // the whole run
};

void PrintReport(const RunDescription& run,
                 const std::vector<std::unique_ptr<CaseMeasurement>>& cases);

}  // namespace pelorin::bench
