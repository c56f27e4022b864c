// pelorin-host-call: the cost of one call through the export from a C++
// host, the baseline bench/hosts.sh sets the same call from other hosts
// beside. Loads the Pelorin.dll beside it, makes the call 200 times to warm
// up, then ROUNDS rounds of CALLS calls (by default 11 of 2,000), each call
// freeing its result, and prints the median microseconds per call of the
// rounds:
//   pelorin-host-call [ROUNDS CALLS]
// The call: BuildPath|Scripting.FileSystemObject ["C:\\dir","file.txt"].
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pelorin_loader.h"
#include "bench/stopwatch.h"

namespace {

constexpr char kSpec[] = "BuildPath|Scripting.FileSystemObject";
constexpr char kJson[] = R"(["C:\\dir","file.txt"])";

// One call, its result freed; false when it did not give the path.
bool CallOnce(PelorinInvokeFunction invoke) {
  char* out = nullptr;
  if (invoke(kSpec, kJson, &out) != PELORIN_STATUS_OK || out == nullptr) return false;
  CoTaskMemFree(out);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 2 ? std::atoi(argv[1]) : 11;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 2000;
  if (rounds < 1 || calls < 1) {
    std::fprintf(stderr, "usage: pelorin-host-call [ROUNDS CALLS]\n");
    return 2;
  }
  pelorin::PelorinLibrary library;
  const PelorinInvokeFunction invoke = library.Invoke();
  if (invoke == nullptr) {
    std::fprintf(stderr, "cannot load %ls (error %lu)\n", library.Path().c_str(),
                 library.LoadError());
    return 2;
  }
  for (int i = 0; i < 200; ++i) {
    if (!CallOnce(invoke)) {
      std::fprintf(stderr, "the call failed\n");
      return 1;
    }
  }
  std::vector<double> perCall;
  for (int round = 0; round < rounds; ++round) {
    const double start = pelorin::bench::NowMicros();
    for (int i = 0; i < calls; ++i) CallOnce(invoke);
    perCall.push_back((pelorin::bench::NowMicros() - start) / calls);
  }
  std::printf("%.3f\n", pelorin::bench::Median(perCall));
  return 0;
}
