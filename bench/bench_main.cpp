// pelorin-bench: what a late-bound call through Invoke costs beside the COM
// work it requires, the bare IDispatch::Invoke and the same call from
// VBScript, all measured in one run on the same classes. Prints a report;
// the figures are never asserted. bench/run.sh builds and runs it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>

#include "pelorin_loader.h"
#include "bench/bench_case.h"
#include "bench/breakdown.h"
#include "bench/large_text.h"
#include "bench/lock_cost.h"
#include "bench/measurement.h"
#include "bench/report.h"
#include "bench/stopwatch.h"
#include "bench/vbscript_peer.h"

namespace pelorin::bench {
namespace {

struct Options {
  int rounds = 11;
  double batchMillis = 20;
  double scriptMillis = 250;
  bool script = true;
  bool fixture = true;
  bool large = true;
  std::string only;  // run only the cases whose label contains this
};

constexpr uint32_t kCountedCalls = 8;
constexpr int kBreakdownRounds = 7;
constexpr double kBreakdownBatchMicros = 5000;
constexpr int kLockRounds = 7;
constexpr double kLockBatchMicros = 5000;

const char kUsage[] =
    "usage: pelorin-bench [--rounds N] [--batch-ms MS] [--script-ms MS]\n"
    "                     [--no-vbscript] [--no-fixture] [--no-large] [--only TEXT]\n"
    "  --rounds N      rounds of interleaved batches (default 11)\n"
    "  --batch-ms MS   length of one in-process batch (default 20)\n"
    "  --script-ms MS  length of one timed VBScript loop (default 250)\n"
    "  --no-vbscript   leave out (4)\n"
    "  --no-fixture    leave out the cases on the fixture server\n"
    "  --no-large      leave out the large texts (1 MiB in and out)\n"
    "  --only TEXT     only the cases whose name contains TEXT (\"large\": the\n"
    "                  large texts alone)\n";

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--rounds" && hasValue) {
      options.rounds = std::atoi(argv[++i]);
    } else if (option == "--batch-ms" && hasValue) {
      options.batchMillis = std::atof(argv[++i]);
    } else if (option == "--script-ms" && hasValue) {
      options.scriptMillis = std::atof(argv[++i]);
    } else if (option == "--only" && hasValue) {
      options.only = argv[++i];
    } else if (option == "--no-vbscript") {
      options.script = false;
    } else if (option == "--no-fixture") {
      options.fixture = false;
    } else if (option == "--no-large") {
      options.large = false;
    } else {
      return false;
    }
  }
  return options.rounds > 0 && options.batchMillis > 0 && options.scriptMillis > 0;
}

std::string WineVersion() {
  using VersionFunction = const char*(__cdecl*)();
  const auto version = reinterpret_cast<VersionFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
  return version ? version() : "";
}

// Registers the fixture classes in this prefix, where cscript finds them
// too, through the DllRegisterServer of the PelorinFixture.dll beside this
// program. Returns why the fixture cases are left out, or nothing.
std::string RegisterFixture() {
  using RegisterFn = HRESULT(STDAPICALLTYPE*)();
  const HMODULE fixture = LoadLibraryW((ExecutableFolder() + L"PelorinFixture.dll").c_str());
  if (fixture == nullptr) return "Fixture cases left out: PelorinFixture.dll not found";
  const auto registerServer = reinterpret_cast<RegisterFn>(
      reinterpret_cast<void*>(GetProcAddress(fixture, "DllRegisterServer")));
  const HRESULT hr = registerServer != nullptr ? registerServer() : E_NOTIMPL;
  FreeLibrary(fixture);
  if (FAILED(hr)) {
    char text[80];
    std::snprintf(text, sizeof text, "Fixture cases left out: registering failed (0x%08lX)",
                  static_cast<unsigned long>(hr));
    return text;
  }
  return "";
}

// One timed batch of each in-process way, in an order that moves on by one
// every round so that no way always runs first.
void RunInProcessRound(CaseMeasurement& m, int round) {
  double perCall[kInProcessPaths];
  for (int j = 0; j < kInProcessPaths; ++j) {
    const int p = (round + j) % kInProcessPaths;
    perCall[p] = TimeBatch(m, static_cast<Path>(p), m.batch[p]);
    m.perCall[p].push_back(perCall[p]);
  }
  m.roundRatios.push_back(perCall[kExported] / perCall[kRequired]);
}

class ScriptPeer {
 public:
  // Sizes every case's loop from a short first run. False when cscript
  // does not run at all.
  bool Calibrate(const std::vector<CaseMeasurement*>& cases, double targetMillis) {
    std::vector<ScriptCase> trial;
    for (CaseMeasurement* m : cases) {
      // A first guess well below the target: about 40 ms at a few times the
      // floor.
      const double guess = 2.0 + 3 * m->estimate[kFloor];
      trial.push_back({m->c.classText, ScriptCall(m->c, "o"),
                       static_cast<uint32_t>(40000 / guess) + 1});
    }
    const ScriptRound first = RunScriptRound(trial, 20000);
    if (!first.ran) {
      std::fprintf(stderr, "cscript did not run:\n%s\n", first.output.c_str());
      return false;
    }
    for (size_t k = 0; k < cases.size(); ++k) {
      const double perCall = first.perCallMicros[k];
      if (perCall < 0) {
        cases[k]->problems.push_back("VBScript gave no figure: " +
                                     LastLine(first.output));
        continue;
      }
      const double perIteration = perCall + first.emptyLoopMicros;
      cases[k]->scriptIterations =
          static_cast<uint32_t>(targetMillis * 1000 / perIteration) + 1;
      scriptCases_.push_back({trial[k].progId, trial[k].call,
                              cases[k]->scriptIterations});
      measured_.push_back(cases[k]);
    }
    emptyIterations_ = static_cast<uint32_t>(
        targetMillis * 1000 / std::max(first.emptyLoopMicros, 0.05));
    return true;
  }

  void RunRound() {
    if (scriptCases_.empty()) return;
    const ScriptRound round = RunScriptRound(scriptCases_, emptyIterations_);
    for (size_t k = 0; k < scriptCases_.size(); ++k) {
      if (round.perCallMicros[k] > 0) {
        measured_[k]->perCall[kScript].push_back(round.perCallMicros[k]);
      }
    }
  }

 private:
  static std::string LastLine(const std::string& output) {
    const size_t end = output.find_last_not_of("\r\n");
    if (end == std::string::npos) return "(no output)";
    size_t start = output.find_last_of("\r\n", end);
    start = start == std::string::npos ? 0 : start + 1;
    return output.substr(start, end - start + 1);
  }

  std::vector<ScriptCase> scriptCases_;
  std::vector<CaseMeasurement*> measured_;  // the case of each script case
  uint32_t emptyIterations_ = 0;
};

int Run(const Options& options) {
  const double start = NowMicros();
  RunDescription run;
  run.wineVersion = WineVersion();
  run.rounds = options.rounds;
  run.batchMillis = options.batchMillis;
  run.scriptMillis = options.scriptMillis;
  run.scriptWanted = options.script;
  run.mallocCounted = MallocIsCounted();

  // Loaded from beside this program as a host loads it, and kept.
  const PelorinInvokeFunction exported = PelorinLibrary().KeepLoaded();
  if (exported == nullptr) {
    std::fprintf(stderr, "pelorin-bench: cannot load Invoke from Pelorin.dll\n");
    return 1;
  }
  if (FAILED(CoInitialize(nullptr))) {
    std::fprintf(stderr, "pelorin-bench: CoInitialize failed\n");
    return 1;
  }
  bool withFixture = options.fixture;
  if (withFixture) {
    run.fixtureNote = RegisterFixture();
    withFixture = run.fixtureNote.empty();
  }

  // Cases whose object cannot be made are reported without figures.
  const std::vector<BenchCase> all = AllCases(withFixture);
  std::vector<std::unique_ptr<CaseMeasurement>> cases;
  std::vector<CaseMeasurement*> timed;
  for (const BenchCase& c : all) {
    if (c.label.find(options.only) == std::string::npos) continue;
    cases.push_back(std::make_unique<CaseMeasurement>(c));
    CaseMeasurement& m = *cases.back();
    std::fprintf(stderr, "preparing %s\n", c.label.c_str());
    if (!PrepareCase(m, exported)) continue;
    CalibrateBatches(m, options.batchMillis * 1000);
    timed.push_back(&m);
  }

  ScriptPeer peer;
  run.scriptRan = options.script && !timed.empty() &&
                  peer.Calibrate(timed, options.scriptMillis);
  for (int round = 0; round < options.rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, options.rounds);
    for (CaseMeasurement* m : timed) RunInProcessRound(*m, round);
    if (run.scriptRan) peer.RunRound();
  }
  for (CaseMeasurement* m : timed) {
    CountAllocations(*m, kCountedCalls);
    std::fprintf(stderr, "breaking down %s\n", m->c.label.c_str());
    BreakDown(*m, kBreakdownRounds, kBreakdownBatchMicros);
    TimeCallLock(*m, kLockRounds, kLockBatchMicros);
  }

  if (!timed.empty()) {
    run.seconds = (NowMicros() - start) / 1e6;
    PrintReport(run, cases);
  }
  if (options.large) RunLargeTexts(exported, options.rounds, options.only);
  return 0;
}

}  // namespace
}  // namespace pelorin::bench

int main(int argc, char** argv) {
  pelorin::bench::Options options;
  if (!pelorin::bench::ParseOptions(argc, argv, options)) {
    std::fputs(pelorin::bench::kUsage, stderr);
    return 2;
  }
  return pelorin::bench::Run(options);
}
