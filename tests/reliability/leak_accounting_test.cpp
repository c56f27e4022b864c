// Leak accounting over a long run of mixed calls, successful and failing:
// the representative calls and a seeded stream of generated ones, made
// through the linked-in Invoke with every heap block, BSTR, VARIANT and
// CoTaskMem block counted. After warm-up every count returns to where it
// started after every single call, and the process's memory stays flat.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include "fixture_probe.h"
#include "fixture_registration.h"
#include "tests/reliability/call_cases.h"
#include "tests/reliability/call_generator.h"
#include "tests/reliability/observed_call.h"

namespace pelorin::reliability {
namespace {

// Anonymous memory of the process. Wine reports no PrivateUsage (it stays 0)
// but fills PagefileUsage from the resident anonymous pages and swap.
uint64_t ProcessMemory() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(),
                       reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                       sizeof counters);
  return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

// A fixed mix: the representative calls and generated ones against the
// fixture and Scripting.Dictionary. The class texts come from a small set, so
// after one pass over the mix the library meets no new text.
std::vector<GeneratedCall> MixedCalls(size_t generatedCount) {
  std::vector<GeneratedCall> calls;
  for (const CallCase& c : RepresentativeCalls()) {
    calls.push_back(GeneratedCall{c.spec, c.json});
  }
  std::vector<ClassShape> classes = {
      {{PELORIN_FIXTURE_PROGID, PELORIN_FIXTURE_CLSID},
       {{"Add", {VT_I4, VT_I4}}, {"Describe", {VT_I4, VT_BSTR}},
        {"Eight", {VT_I4, VT_BSTR, VT_R8, VT_BOOL, VT_I2, VT_R4, VT_VARIANT, VT_UI1}},
        {"EchoVariant", {VT_VARIANT}}, {"EchoString", {VT_BSTR}},
        {"TakeVariantRef", {VT_VARIANT | VT_BYREF}}, {"TakeBstrRef", {VT_BSTR | VT_BYREF}},
        {"TakeDateRef", {VT_DATE | VT_BYREF}}, {"TakeCy", {VT_CY}},
        {"TakeLpwstrRef", {VT_LPWSTR | VT_BYREF}}, {"Raise", {VT_BSTR, VT_BSTR}},
        {"MakeResult", {VT_I4, VT_BSTR}}, {"Optional", {VT_I4, VT_VARIANT}},
        {"TakeOut", {VT_BSTR | VT_BYREF, VT_VARIANT | VT_BYREF, VT_I4 | VT_BYREF}}}},
      {{"Scripting.Dictionary"},
       {{"Exists", {VT_VARIANT | VT_BYREF}}, {"Item", {VT_VARIANT | VT_BYREF}},
        {"Count", {}}}},
  };
  CallGenerator generator(20240229, classes);
  for (size_t i = 0; i < generatedCount; ++i) {
    GeneratedCall call = generator.Next();
    // The generator also writes class texts of its own; keep the calls that
    // name one of the two classes as given, and those refused for a null
    // call text.
    const std::string::size_type bar = call.spec.find('|');
    const std::string classText = bar == std::string::npos ? call.spec : call.spec.substr(bar + 1);
    if (classText == PELORIN_FIXTURE_PROGID || classText == PELORIN_FIXTURE_CLSID ||
        classText == "Scripting.Dictionary" || call.nullSpec) {
      calls.push_back(call);
    }
  }
  return calls;
}

struct Tally {
  int64_t calls = 0;
  int64_t succeeded = 0;
  int64_t failed = 0;
  int64_t leakyCalls = 0;
  int64_t newClassTexts = 0;
};

void MakeCall(PlatformRecorder& recorder, const GeneratedCall& call, Tally& tally) {
  const ObservedCall observed =
      Observe(recorder, call.nullSpec ? nullptr : call.spec.c_str(),
              call.nullJson ? nullptr : call.json.c_str());
  ++tally.calls;
  ++(observed.status == 0 ? tally.succeeded : tally.failed);
  if (AddedRegistryEntry(observed)) ++tally.newClassTexts;
  const std::string left = Leftovers(observed);
  if (!left.empty() && tally.leakyCalls++ < 20) {
    ADD_FAILURE() << "'" << call.spec.substr(0, 200) << "' '" << call.json.substr(0, 200)
                  << "' left behind: " << left;
  }
}

TEST(LeakAccounting, MixedCallsReturnEveryCountToWhereItStarted) {
  RegisterFixtureServer();
  const std::vector<GeneratedCall> mix = MixedCalls(3000);
  const int64_t total = 100000;
  const int64_t settled = 10000;
  Tally run;
  Snapshot start, end;
  uint64_t memoryAtStart = 0, memoryAfterWarmUp = 0, memoryAtEnd = 0;
  {
    PlatformRecorder recorder;
    // Warm-up: every class text of the mix gets its object.
    Tally warmUp;
    for (int round = 0; round < 2; ++round) {
      for (const GeneratedCall& call : mix) MakeCall(recorder, call, warmUp);
    }
    // The per-call checks above already hold during warm-up, except for heap
    // blocks of new registry entries.
    start = TakeSnapshot(recorder);
    memoryAtStart = ProcessMemory();

    std::mt19937 order(7);
    for (int64_t i = 0; i < total; ++i) {
      if (i == settled) memoryAfterWarmUp = ProcessMemory();
      MakeCall(recorder, mix[order() % mix.size()], run);
    }
    memoryAtEnd = ProcessMemory();
    end = TakeSnapshot(recorder);
  }

  const PlatformRecord& s = start.platform;
  const PlatformRecord& e = end.platform;
  std::printf("leak accounting: %lld calls (%lld succeeded, %lld failed) over a mix of %zu, "
              "%lld calls that left something\n",
              static_cast<long long>(run.calls), static_cast<long long>(run.succeeded),
              static_cast<long long>(run.failed), mix.size(),
              static_cast<long long>(run.leakyCalls));
  std::printf("  heap blocks: %lld allocated, %lld freed, live %lld -> %lld\n",
              static_cast<long long>(end.heap.allocations - start.heap.allocations),
              static_cast<long long>(end.heap.releases - start.heap.releases),
              static_cast<long long>(start.heap.Live()), static_cast<long long>(end.heap.Live()));
  std::printf("  BSTRs: %lld made, %lld freed (%lld more by the server they were lent to), "
              "%lld of COM's freed, live %zu -> %zu\n",
              static_cast<long long>(e.stringsMade - s.stringsMade),
              static_cast<long long>(e.stringsFreed - s.stringsFreed),
              static_cast<long long>(e.stringsForgotten - s.stringsForgotten),
              static_cast<long long>(e.strayStringFrees - s.strayStringFrees),
              s.liveStrings, e.liveStrings);
  std::printf("  VARIANTs: %lld initialised, %lld cleared (%lld holding a value), live %zu -> %zu\n",
              static_cast<long long>(e.Calls(PlatformEntry::kVariantInit) -
                                     s.Calls(PlatformEntry::kVariantInit)),
              static_cast<long long>(e.variantsCleared - s.variantsCleared),
              static_cast<long long>(e.valuesCleared - s.valuesCleared),
              s.liveVariants, e.liveVariants);
  std::printf("  CoTaskMem result texts: %lld made, %lld freed by the host, live %zu -> %zu\n",
              static_cast<long long>(e.taskBlocksMade - s.taskBlocksMade),
              static_cast<long long>(e.taskBlocksFreed - s.taskBlocksFreed),
              s.liveTaskBlocks, e.liveTaskBlocks);
  std::printf("  fixture objects alive %ld -> %ld, references %ld -> %ld\n",
              start.fixtureObjects, end.fixtureObjects, start.fixtureReferences,
              end.fixtureReferences);
  std::printf("  process memory: %llu KiB after warm-up, %llu KiB after %lld calls, "
              "%llu KiB after %lld (%+.2f bytes per call over the last %lld)\n",
              static_cast<unsigned long long>(memoryAtStart / 1024),
              static_cast<unsigned long long>(memoryAfterWarmUp / 1024),
              static_cast<long long>(settled),
              static_cast<unsigned long long>(memoryAtEnd / 1024),
              static_cast<long long>(total),
              (static_cast<double>(memoryAtEnd) - static_cast<double>(memoryAfterWarmUp)) /
                  static_cast<double>(total - settled),
              static_cast<long long>(total - settled));

  EXPECT_EQ(run.leakyCalls, 0);
  EXPECT_EQ(run.newClassTexts, 0);
  EXPECT_EQ(end.heap.Live(), start.heap.Live());
  EXPECT_EQ(e.liveStrings, s.liveStrings);
  EXPECT_EQ(e.liveVariants, s.liveVariants);
  EXPECT_EQ(e.liveTaskBlocks, s.liveTaskBlocks);
  EXPECT_EQ(end.fixtureObjects, start.fixtureObjects);
  EXPECT_EQ(end.fixtureReferences, start.fixtureReferences);
  // The smallest block a leak can cost is 16 bytes: one per call would grow
  // the process by over 1.4 MB here. Well below that is flat.
  EXPECT_LT(static_cast<double>(memoryAtEnd) - static_cast<double>(memoryAfterWarmUp),
            512.0 * 1024);
}

}  // namespace
}  // namespace pelorin::reliability
