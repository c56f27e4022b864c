// One case being measured: its objects, its prepared calls and the figures
// gathered for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include "bench/allocation_count.h"
#include "bench/bench_case.h"
#include "bench/direct_calls.h"
#include "pelorin.h"

namespace pelorin::bench {

// The ways a call is made; the first three run in this process.
enum Path { kExported, kRequired, kFloor, kScript, kPathCount };
constexpr int kInProcessPaths = 3;

// One step of the call flow timed on its own (see breakdown.h).
struct StepFigure {
  std::string step;
  double ours = 0;      // microseconds per call, the library's step
  double required = 0;  // the COM work inside it, made directly; 0 for none
  bool within = false;  // a part of the step before it, not summed
  bool whole = false;   // the whole call, printed after the sum
};

// The call lock beside the call (see lock_cost.h); 0 when not measured.
struct LockFigure {
  double pairMicros = 0;    // one uncontended enter and leave
  double invokeMicros = 0;  // the call through the export
  double ratio = 0;         // pair / call, median of the rounds' ratios
};

struct CaseMeasurement {
  explicit CaseMeasurement(const BenchCase& benchCase) : c(benchCase) {}
  CaseMeasurement(const CaseMeasurement&) = delete;
  CaseMeasurement& operator=(const CaseMeasurement&) = delete;

  const BenchCase& c;
  std::string spec;
  std::string json;
  std::wstring name;
  Microsoft::WRL::ComPtr<IDispatch> object;  // this process's own instance, for (2) and (3)
  PelorinInvokeFunction exported = nullptr;
  FloorCall floor;
  std::vector<std::string> problems;  // results that were not as expected

  uint32_t batch[kInProcessPaths] = {};      // calls per timed batch
  double estimate[kInProcessPaths] = {};     // microseconds per call, from calibration
  uint32_t scriptIterations = 0;
  std::vector<double> perCall[kPathCount];  // microseconds, one per round
  std::vector<double> roundRatios;          // (1)/(2) within each round

  // Totals over `countedCalls` calls of the linked-in Invoke and of (2).
  AllocationCounts invokeAllocations;
  AllocationCounts requiredAllocations;
  uint32_t countedCalls = 0;

  std::vector<StepFigure> steps;
  LockFigure lock;
};

// Creates this process's object, prepares the floor and checks that every
// way of calling succeeds with the expected result; what does not is noted
// in `problems`. False when the object cannot be created at all.
bool PrepareCase(CaseMeasurement& m, PelorinInvokeFunction exported);

// One call by `path` (one of the in-process three).
void CallOnce(CaseMeasurement& m, Path path);

// Times `calls` calls by `path`; microseconds per call.
double TimeBatch(CaseMeasurement& m, Path path, uint32_t calls);

// Sets the in-process batch sizes so that a batch lasts about `targetMicros`.
void CalibrateBatches(CaseMeasurement& m, double targetMicros);

// Counts the allocations of `calls` calls of the linked-in Invoke and of (2).
void CountAllocations(CaseMeasurement& m, uint32_t calls);

}  // namespace pelorin::bench
