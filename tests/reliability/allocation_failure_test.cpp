// Exhausted memory at every allocation: each representative call is made
// once for every C++ heap allocation, every SysAllocString and every
// CoTaskMemAlloc it performs, with exactly that one failing. Whatever fails,
// the call returns E_OUTOFMEMORY or its correct result, leaves *out alone
// unless it succeeded, and leaves nothing behind.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "automation/method_record.h"
#include "bridge/call_arguments.h"
#include "text/parameter_text.h"

#include "fixture_probe.h"
#include "fixture_registration.h"
#include "tests/reliability/call_cases.h"
#include "tests/reliability/counting_heap.h"
#include "tests/reliability/observed_call.h"

namespace pelorin::reliability {
namespace {

struct Figures {
  int64_t calls = 0;             // calls made with one allocation failing
  int64_t heapAllocations = 0;   // allocations swept, by kind
  int64_t sysAllocStrings = 0;
  int64_t taskAllocations = 0;
  int64_t outOfMemory = 0;       // calls that returned E_OUTOFMEMORY
  int64_t completed = 0;         // calls that returned their result anyway
  int64_t leaks = 0;             // calls that left something behind
};
Figures g_figures;

class PrintFigures : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf(
        "allocation failure: calls swept %lld, allocations swept %lld "
        "(heap %lld, SysAllocString %lld, CoTaskMemAlloc %lld); "
        "E_OUTOFMEMORY %lld, correct result %lld; leaks found: %lld\n",
        static_cast<long long>(g_figures.calls),
        static_cast<long long>(g_figures.heapAllocations + g_figures.sysAllocStrings +
                               g_figures.taskAllocations),
        static_cast<long long>(g_figures.heapAllocations),
        static_cast<long long>(g_figures.sysAllocStrings),
        static_cast<long long>(g_figures.taskAllocations),
        static_cast<long long>(g_figures.outOfMemory),
        static_cast<long long>(g_figures.completed),
        static_cast<long long>(g_figures.leaks));
  }
};
const auto* const g_printer = ::testing::AddGlobalTestEnvironment(new PrintFigures);

// The recorder in front of the platform table for the whole suite.
PlatformRecorder* g_recorder = nullptr;

// The allocation to fail, and what the last call attempted, per kind.
int64_t g_failAt = 0;
int64_t g_heapAttempts = 0;
int64_t g_sysAttempts = 0;
int64_t g_taskAttempts = 0;

void ArmAll(int64_t heap, int64_t sys, int64_t task) {
  FailHeapAllocationAt(heap);
  g_recorder->FailAt(PlatformEntry::kSysAllocString, sys);
  g_recorder->FailAt(PlatformEntry::kCoTaskMemAlloc, task);
}
void DisarmAll() {
  g_heapAttempts = HeapAttemptsSinceArmed();
  g_sysAttempts = g_recorder->CallsSinceArmed(PlatformEntry::kSysAllocString);
  g_taskAttempts = g_recorder->CallsSinceArmed(PlatformEntry::kCoTaskMemAlloc);
  ArmAll(0, 0, 0);
}
ObservedCall Observe(const char* spec, const char* json, void (*arm)() = nullptr,
                     void (*disarm)() = nullptr) {
  return reliability::Observe(*g_recorder, spec, json, arm, disarm);
}
void CountOnly() { ArmAll(0, 0, 0); }
void FailHeap() { ArmAll(g_failAt, 0, 0); }
void FailSysAllocString() { ArmAll(0, g_failAt, 0); }
void FailCoTaskMemAlloc() { ArmAll(0, 0, g_failAt); }

std::string Name(const CallCase& c) {
  return std::string(c.spec) + " " + c.json;
}

class AllocationFailureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterFixtureServer();
    g_recorder = new PlatformRecorder();
    // The first call with a class text creates its object; later calls
    // reuse it. Sweeps start from there.
    for (int round = 0; round < 2; ++round) {
      for (const CallCase& c : RepresentativeCalls()) Observe(c.spec, c.json);
    }
  }
  static void TearDownTestSuite() {
    delete g_recorder;
    g_recorder = nullptr;
  }

  // What the call attempts with memory to spare.
  static void Measure(const CallCase& c) {
    Observe(c.spec, c.json, CountOnly, DisarmAll);
  }

  // One call with allocation `k` of one kind failing. A failed BSTR is
  // memory like any other: the call gives E_OUTOFMEMORY before anything is
  // called with a null string in its place, or, for the empty text (which
  // may go as a null BSTR), its correct result.
  static void SweepOne(const CallCase& c, void (*arm)(), int64_t k, bool beforeTheCall) {
    g_failAt = k;
    const ObservedCall call = Observe(c.spec, c.json, arm, DisarmAll);
    ++g_figures.calls;
    SCOPED_TRACE(Name(c) + " failing allocation " + std::to_string(k));
    const std::string left = Leftovers(call);
    if (!left.empty()) {
      ++g_figures.leaks;
      ADD_FAILURE() << "left behind: " << left;
    }
    if (call.status == E_OUTOFMEMORY) {
      ++g_figures.outOfMemory;
      EXPECT_FALSE(call.outTouched);
      if (beforeTheCall) {
        EXPECT_FALSE(call.reachedFixture) << "called after the failure";
      }
      return;
    }
    ++g_figures.completed;
    ASSERT_EQ(call.status, c.status);
    EXPECT_EQ(call.textProduced, c.text != nullptr);
    if (c.text != nullptr) {
      EXPECT_EQ(call.text, c.text);
    }
  }
};

TEST_F(AllocationFailureTest, RepresentativeCallsGiveTheirResultsWithMemoryToSpare) {
  for (const CallCase& c : RepresentativeCalls()) {
    SCOPED_TRACE(Name(c));
    const ObservedCall call = Observe(c.spec, c.json);
    EXPECT_EQ(call.status, c.status);
    EXPECT_EQ(call.textProduced, c.text != nullptr);
    if (c.text != nullptr) {
      EXPECT_EQ(call.text, c.text);
    }
    EXPECT_EQ(Leftovers(call), "");
  }
}

// Every allocation of one kind that a representative call makes fails in
// turn: each C++ heap allocation, each SysAllocString and each
// CoTaskMemAlloc.
TEST_F(AllocationFailureTest, EveryAllocationFailingInTurn) {
  const struct {
    const char* kind;
    void (*arm)();
    const int64_t* attempts;  // what Measure found for the kind
    int64_t* swept;           // the figure the kind adds to
    bool beforeTheCall;  // every such allocation is made before the server is called
  } kinds[] = {
      {"heap allocation", FailHeap, &g_heapAttempts, &g_figures.heapAllocations, false},
      {"SysAllocString", FailSysAllocString, &g_sysAttempts, &g_figures.sysAllocStrings, true},
      {"CoTaskMemAlloc", FailCoTaskMemAlloc, &g_taskAttempts, &g_figures.taskAllocations, false},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.kind);
    int64_t sweptOfKind = 0;
    for (const CallCase& c : RepresentativeCalls()) {
      Measure(c);
      const int64_t attempts = *kind.attempts;
      for (int64_t k = 1; k <= attempts; ++k) SweepOne(c, kind.arm, k, kind.beforeTheCall);
      *kind.swept += attempts;
      sweptOfKind += attempts;
    }
    // A sweep that found nothing to fail (the counting broken, or calls that
    // no longer reach the allocator) would pass without testing anything.
    EXPECT_GT(sweptOfKind, 0) << "no " << kind.kind << " was swept";
  }
}

// The fixture's CLSID with its letters in the case pattern of `bits`: each
// pattern is a class text the library has not seen, naming the same class.
std::string FixtureClsidSpelledAs(unsigned bits) {
  std::string text = PELORIN_FIXTURE_CLSID;
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') {
      if (bits & 1) c = static_cast<char>(c - 'A' + 'a');
      bits >>= 1;
    }
  }
  return text;
}

// The first call with a class text creates and keeps its object. A failure
// there must leave no entry and no object behind, or a working one.
TEST_F(AllocationFailureTest, CreatingTheObjectWithEveryHeapAllocationFailingInTurn) {
  unsigned spelling = 1;
  std::string spec = "Answer|" + FixtureClsidSpelledAs(spelling++);
  Observe(spec.c_str(), "[]", CountOnly, DisarmAll);
  const int64_t attempts = g_heapAttempts;
  ASSERT_GT(attempts, 0);
  for (int64_t k = 1; k <= attempts; ++k) {
    spec = "Answer|" + FixtureClsidSpelledAs(spelling++);
    SCOPED_TRACE(spec + " failing allocation " + std::to_string(k));
    g_failAt = k;
    const ObservedCall call = Observe(spec.c_str(), "[]", FailHeap, DisarmAll);
    ++g_figures.calls;
    const std::string left = Leftovers(call);
    if (!left.empty()) {
      ++g_figures.leaks;
      ADD_FAILURE() << "left behind: " << left;
    }
    if (call.status == E_OUTOFMEMORY) {
      ++g_figures.outOfMemory;
      EXPECT_FALSE(call.outTouched);
    } else {
      ++g_figures.completed;
      EXPECT_EQ(call.status, 0);
      EXPECT_EQ(call.text, "42");
    }
    // Whatever was kept for the text works.
    const ObservedCall again = Observe(spec.c_str(), "[]");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.text, "42");
  }
  g_figures.heapAllocations += attempts;
}

// More parameters than the argument set keeps inside itself: the arguments
// and their stores then come from the heap. No fixture member has that
// many, so the arguments are built and released directly, with strings,
// VARIANTs and by-reference stores among them.
TEST_F(AllocationFailureTest, BuildingTwelveArgumentsWithEveryAllocationFailingInTurn) {
  struct Parameter {
    VARTYPE vt;
    uint8_t byRef;
  };
  const Parameter parameters[] = {
      {VT_I4, 0},      {VT_BSTR, 0},   {VT_BSTR, 1},   {VT_VARIANT, 0},
      {VT_VARIANT, 1}, {VT_R8, 1},     {VT_LPWSTR, 0}, {VT_BOOL, 0},
      {VT_CY, 1},      {VT_DATE, 0},   {VT_UI8, 1},    {VT_LPSTR, 1},
  };
  MethodRecord record;
  record.paramCount = 12;
  for (const Parameter& p : parameters) {
    ASSERT_TRUE(record.paramTypes.push_back(p.vt));
    ASSERT_TRUE(record.byRefFlags.push_back(p.byRef));
    ASSERT_TRUE(record.outOnlyFlags.push_back(0));
  }
  record.requiredCount = record.paramCount;
  record.invokeKind = INVOKE_FUNC;
  ParameterText params;
  ASSERT_EQ(params.Parse("[1,\"a\",\"b\",\"c\",\"d\",2.5,\"e\",true,1.5,"
                           "\"2024-02-29\",18446744073709551615,\"f\"]"), TextStatus::kOk);

  // Builds and releases once; returns what BuildArguments returned and the
  // null BSTRs that the arguments carried.
  struct Outcome {
    HRESULT hr;
    int nullStrings;
    uint32_t count;  // arguments held after BuildArguments returned
  };
  const auto buildOnce = [&](void (*arm)()) {
    Outcome outcome{S_OK, 0, 0};
    arm();
    {
      CallArguments arguments;
      outcome.hr = BuildArguments(params, record, arguments);
      outcome.count = arguments.Count();
      for (uint32_t p = 0; outcome.hr == S_OK && p < arguments.Count(); ++p) {
        const VARIANTARG& a = arguments.Args()[p];
        const VARTYPE base = a.vt & VT_TYPEMASK;
        if (base == VT_BSTR || base == VT_LPSTR || base == VT_LPWSTR) {
          if ((a.vt & VT_BYREF) ? *a.pbstrVal == nullptr : a.bstrVal == nullptr) {
            ++outcome.nullStrings;
          }
        } else if (a.vt == (VT_VARIANT | VT_BYREF) && a.pvarVal->vt == VT_BSTR &&
                   a.pvarVal->bstrVal == nullptr) {
          ++outcome.nullStrings;
        }
      }
      ReleaseArguments(arguments);
    }
    DisarmAll();
    return outcome;
  };

  ASSERT_EQ(buildOnce(CountOnly).hr, S_OK);
  const int64_t heapAttempts = g_heapAttempts;
  const int64_t sysAttempts = g_sysAttempts;
  EXPECT_GE(heapAttempts, 2);  // the arguments and the stores
  EXPECT_EQ(sysAttempts, 6);   // one BSTR per string; the date is read as text

  const auto sweep = [&](void (*arm)(), int64_t attempts, const char* kind) {
    for (int64_t k = 1; k <= attempts; ++k) {
      SCOPED_TRACE(std::string(kind) + " failing at " + std::to_string(k));
      g_failAt = k;
      const Snapshot before = TakeSnapshot(*g_recorder);
      const Outcome outcome = buildOnce(arm);
      const Snapshot after = TakeSnapshot(*g_recorder);
      ++g_figures.calls;
      // Every string has text, so a failed BSTR fails the set like a
      // failed heap block: nothing is left built.
      EXPECT_EQ(outcome.hr, E_OUTOFMEMORY);
      EXPECT_EQ(outcome.count, 0u);
      EXPECT_EQ(outcome.nullStrings, 0);
      ++(outcome.hr == E_OUTOFMEMORY ? g_figures.outOfMemory : g_figures.completed);
      const bool leaked = after.heap.Live() != before.heap.Live() ||
                          after.platform.liveStrings != before.platform.liveStrings ||
                          after.platform.liveVariants != before.platform.liveVariants;
      if (leaked) ++g_figures.leaks;
      EXPECT_FALSE(leaked) << "heap " << before.heap.Live() << " -> " << after.heap.Live()
                           << ", BSTRs " << before.platform.liveStrings << " -> "
                           << after.platform.liveStrings << ", VARIANTs "
                           << before.platform.liveVariants << " -> "
                           << after.platform.liveVariants;
    }
  };
  sweep(FailHeap, heapAttempts, "heap allocation");
  sweep(FailSysAllocString, sysAttempts, "SysAllocString");
  g_figures.heapAllocations += heapAttempts;
  g_figures.sysAllocStrings += sysAttempts;
}

}  // namespace
}  // namespace pelorin::reliability
