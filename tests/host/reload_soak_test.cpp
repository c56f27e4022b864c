// A host that loads Pelorin.dll, makes calls and frees it again, thousands
// of times in one process: a script engine that reloads its plug-ins on
// every run does exactly this. Each cycle makes a good call, a call the
// server fails, and the calls that fail inside the library: a call text and
// a string argument that are not UTF-8, a parameter text that does not
// parse, a count no signature takes. Every cycle must work and really
// unload the module, and after a warm-up nothing may grow per cycle:
// handles, semaphores and TLS slots not at all, the heaps by no more than
// the one object each cycle keeps. That object is kept on purpose (the
// library never releases an object, not even at unload); what one costs is
// measured apart, in the same process, and the heaps may grow per cycle by
// that and a few bytes more, fewer than the debug record of one critical
// section that an unload forgot to delete (32 bytes at 32-bit, 48 at 64-bit).
//
// The free TLS slots are compared with the warm-up's every kCheckEvery
// cycles (handles and semaphores, slower to count, every kReportEvery), so
// that a module which keeps a TLS slot per load fails here long before the
// process runs out of them, at about the 1,085th load, where the runtime
// that took them aborts the process.
//
// PELORIN_SOAK_CYCLES=<n> changes the number of cycles.
#include <windows.h>
#include <objbase.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"
#include "tests/host/class_texts.h"
#include "tests/support/environment.h"
#include "tests/support/host_call.h"

namespace pelorin::host {
namespace {

using test::Call;
using test::Outcome;
using test::PelorinIsMapped;

constexpr int kDefaultCycles = 5000;
constexpr int kWarmUpCycles = 500;
constexpr int kCheckEvery = 100;
constexpr int kReportEvery = 1000;
// Committed private memory grows by whole pages as the heaps grow, so it is
// held to a coarse budget; the heaps' own figure is held finely.
constexpr double kPrivateBytesPerCycleBudget = 1024;
// What the heaps may grow per cycle beyond the kept object: measured, they
// grow by exactly the object's cost.
constexpr double kHeapSlackPerCycle = 8;

// What the process holds, read between cycles.
struct Holdings {
  DWORD handles = 0;       // semaphores not included
  DWORD semaphores = 0;
  DWORD freeTlsSlots = 0;  // falls when slots are taken and kept
  double heapBytes = 0;    // busy blocks in all of the process's heaps
  double privateBytes = 0; // committed private memory
  LONG fixtureObjects = 0;
};

// Wine 8's GetProcessHandleCount answers 0 whatever the process holds, so
// the process's own handles are found by asking the object manager about
// every handle value in turn (NtQueryObject for the object's type), which
// Windows and Wine both answer. The system-wide handle table
// (NtQuerySystemInformation, class 16) is not read: Wine 8's server walks
// every process's table for it and runs off the end of a table that is
// still empty, which is the state of any process being started at that
// moment, so reading it while other programs start kills the server and
// every program in the prefix with it. Semaphores are counted apart, since
// they are what the C++ runtime's own locks are made of: the 32-bit
// unwinder's lock, made each time the module registers its unwind tables
// at load, was kept once per load until the module began closing it at
// unload.
constexpr ULONG kObjectTypeInformation = 2;
// Handles are multiples of 4 and are given out lowest free first, so the
// ones a process holds sit close together; the scan ends after this many
// free values past the last one held.
constexpr uintptr_t kFreeValuesAfterLast = 4096;

// Whether `value` is a handle of this process, and whether of a semaphore.
// Returns false for a free value.
bool HandleType(uintptr_t value, bool& semaphore) {
  using QueryFn = NTSTATUS(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  // The type's name follows its fixed part in the same buffer.
  alignas(8) char buffer[1024];
  ULONG length = 0;
  const NTSTATUS status = query(reinterpret_cast<HANDLE>(value), kObjectTypeInformation,
                                buffer, sizeof buffer, &length);
  if (status < 0) return false;
  const UNICODE_STRING& name = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer)->TypeName;
  semaphore = std::wstring_view(name.Buffer, name.Length / sizeof(wchar_t)) == L"Semaphore";
  return true;
}

// Counts this process's handles into `handles` and `semaphores`.
void CountHandles(DWORD& handles, DWORD& semaphores) {
  handles = semaphores = 0;
  for (uintptr_t value = 4, free = 0; free < kFreeValuesAfterLast; value += 4) {
    bool semaphore = false;
    if (!HandleType(value, semaphore)) {
      ++free;
      continue;
    }
    free = 0;
    ++(semaphore ? semaphores : handles);
  }
}

// How many more TLS slots this process could take: every free one is taken,
// counted and given back at once. (The lowest free slot alone can fall
// while slots are being kept, when one below it is given back.) Windows and
// Wine both have 1,088 slots per process; the array holds more than that.
DWORD FreeTlsSlots() {
  static DWORD taken[4096];
  DWORD count = 0;
  while (count < sizeof taken / sizeof taken[0]) {
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) break;
    taken[count++] = slot;
  }
  for (DWORD i = 0; i < count; ++i) TlsFree(taken[i]);
  return count;
}

double HeapBytesInUse() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  double used = 0;
  for (DWORD i = 0; i < count && i < 256; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) used += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return used;
}

double PrivateBytesCommitted() {
  double committed = 0;
  const char* address = nullptr;
  MEMORY_BASIC_INFORMATION region;
  while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      committed += static_cast<double>(region.RegionSize);
    }
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;
    address = next;
  }
  return committed;
}

Holdings Measure() {
  Holdings now;
  CountHandles(now.handles, now.semaphores);
  now.freeTlsSlots = FreeTlsSlots();
  now.heapBytes = HeapBytesInUse();
  now.privateBytes = PrivateBytesCommitted();
  now.fixtureObjects = FixtureCountersNow()->objectsAlive;
  return now;
}

void Print(const char* label, int cycle, const Holdings& h) {
  std::printf("%-5s cycle %5d: %4lu handles + %4lu semaphores, %4lu free "
              "TLS slots, heaps %8.0f B, private %6.0f KiB, fixture "
              "objects %4ld\n",
              label, cycle, static_cast<unsigned long>(h.handles),
              static_cast<unsigned long>(h.semaphores),
              static_cast<unsigned long>(h.freeTlsSlots), h.heapBytes,
              h.privateBytes / 1024, static_cast<long>(h.fixtureObjects));
  std::fflush(stdout);
}

int Cycles() {
  const long cycles = test::EnvironmentNumber("PELORIN_SOAK_CYCLES", kDefaultCycles);
  return cycles > kWarmUpCycles ? static_cast<int>(cycles) : kDefaultCycles;
}

// The calls of each cycle that fail inside the library, before any method
// is called: each must give its status and leave *out alone, every time.
struct FailingCall {
  const char* what;
  const char* spec;
  const char* json;
  int32_t status;
};

constexpr FailingCall kFailingCalls[] = {
    {"call text not UTF-8", "\xC3|Scripting.FileSystemObject", "[]",
     PELORIN_STATUS_NOT_UTF8},
    {"string argument not UTF-8", "Describe|" PELORIN_FIXTURE_PROGID, "[1,\"ab\xC3\"]",
     PELORIN_STATUS_NOT_UTF8},
    {"parameter text that does not parse", "Describe|" PELORIN_FIXTURE_PROGID, "[1,",
     PELORIN_STATUS_BAD_PARAMETER_TEXT},
    {"a count no signature takes", "Describe|" PELORIN_FIXTURE_PROGID, "[1,\"a\",2]",
     PELORIN_STATUS_BAD_ARGUMENT_COUNT},
};

// One cycle as a host makes it. Returns false, with the reason recorded by
// gtest, when anything in it (or before it in the test) went wrong.
bool LoadCallFree(int cycle) {
  PelorinLibrary pelorin;
  const PelorinInvokeFunction invoke = pelorin.Invoke();
  EXPECT_NE(invoke, nullptr) << "cycle " << cycle << ": LoadLibrary error "
                             << GetLastError();
  if (invoke == nullptr) return false;
  const std::string number = std::to_string(cycle);
  const Outcome text =
      Call(invoke, "Describe|" PELORIN_FIXTURE_PROGID, "[" + number + ",\"cycle\"]");
  const Outcome failed =
      Call(invoke, "Fail|" PELORIN_FIXTURE_PROGID, "[-2147467259]");
  for (const FailingCall& call : kFailingCalls) {
    const Outcome outcome = Call(invoke, call.spec, call.json);
    EXPECT_EQ(outcome.status, call.status) << "cycle " << cycle << ": " << call.what;
    EXPECT_FALSE(outcome.hasText) << "cycle " << cycle << ": " << call.what;
  }
  pelorin.Unload();
  const bool unloaded = !PelorinIsMapped();
  EXPECT_EQ(text.status, 0) << "cycle " << cycle;
  EXPECT_EQ(text.text, number + " cycle") << "cycle " << cycle;
  EXPECT_EQ(failed.status, E_FAIL) << "cycle " << cycle;
  EXPECT_FALSE(failed.hasText) << "cycle " << cycle;
  EXPECT_TRUE(unloaded) << "cycle " << cycle << ": Pelorin.dll still mapped";
  return !::testing::Test::HasFailure();
}

// Whether the handles, semaphores and TLS slots held `now`, after `cycle`,
// are those held after the warm-up; names each that is not.
::testing::AssertionResult HoldsWhatItHeldWhenWarm(int cycle, const Holdings& warm,
                                                   const Holdings& now) {
  if (now.handles == warm.handles && now.semaphores == warm.semaphores &&
      now.freeTlsSlots == warm.freeTlsSlots) {
    return ::testing::AssertionSuccess();
  }
  const long sinceWarm = cycle - kWarmUpCycles;
  return ::testing::AssertionFailure()
         << "in the " << sinceWarm << " cycles after the warm-up, up to cycle " << cycle
         << ", the process came to hold "
         << static_cast<long>(now.handles) - static_cast<long>(warm.handles)
         << " more handles, "
         << static_cast<long>(now.semaphores) - static_cast<long>(warm.semaphores)
         << " more semaphores (the runtime's locks) and "
         << static_cast<long>(warm.freeTlsSlots) - static_cast<long>(now.freeTlsSlots)
         << " more TLS slots (" << now.freeTlsSlots << " free, " << warm.freeTlsSlots
         << " after the warm-up)";
}

// What one kept object costs once the module is gone: the fixture object
// and the library's small wrapper for it, neither of which is ever freed.
double BytesPerKeptObject() {
  constexpr unsigned kObjects = 256;
  const double before = HeapBytesInUse();
  PelorinLibrary pelorin;
  for (unsigned i = 0; i < kObjects; ++i) {
    const std::string spec = "Answer|" + FixtureClsidVariant(i);
    EXPECT_EQ(Call(pelorin.Invoke(), spec.c_str(), "{}").text, "42") << spec;
  }
  pelorin.Unload();
  return (HeapBytesInUse() - before) / kObjects;
}

TEST(ReloadSoak, LoadCallFreeThousandsOfTimes) {
  RegisterFixtureServer();
  ASSERT_NE(FixtureCountersNow(), nullptr) << "PelorinFixture.dll missing";
  ASSERT_FALSE(PelorinIsMapped());
  {
    // The counts see a semaphore and a TLS slot taken here.
    DWORD handles = 0, semaphores = 0, handlesWith = 0, semaphoresWith = 0;
    CountHandles(handles, semaphores);
    const DWORD freeSlots = FreeTlsSlots();
    const HANDLE probe = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    const DWORD slot = TlsAlloc();
    CountHandles(handlesWith, semaphoresWith);
    const DWORD freeSlotsWith = FreeTlsSlots();
    TlsFree(slot);
    CloseHandle(probe);
    ASSERT_GT(handles, 0u) << "no handle of this process was found";
    ASSERT_EQ(semaphoresWith, semaphores + 1) << "a new semaphore was not counted";
    ASSERT_EQ(handlesWith, handles);
    ASSERT_GT(freeSlots, 1000u) << "the process has few TLS slots left before the first load";
    ASSERT_EQ(freeSlotsWith, freeSlots - 1) << "a TLS slot taken was not counted";
    ASSERT_EQ(FreeTlsSlots(), freeSlots) << "counting the free TLS slots kept one";
  }
  const int cycles = Cycles();

  Print("start", 0, Measure());
  Holdings warm;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    ASSERT_TRUE(LoadCallFree(cycle));
    if (cycle == kWarmUpCycles) {
      warm = Measure();
      Print("warm", cycle, warm);
    } else if (cycle > kWarmUpCycles && cycle % kReportEvery == 0 && cycle != cycles) {
      const Holdings now = Measure();
      Print("", cycle, now);
      ASSERT_TRUE(HoldsWhatItHeldWhenWarm(cycle, warm, now));
    } else if (cycle > kWarmUpCycles && cycle % kCheckEvery == 0) {
      const DWORD freeSlots = FreeTlsSlots();
      ASSERT_EQ(freeSlots, warm.freeTlsSlots)
          << "TLS slots kept in the " << cycle - kWarmUpCycles
          << " cycles after the warm-up, up to cycle " << cycle;
    }
  }
  const Holdings end = Measure();
  Print("end", cycles, end);

  const double measured = cycles - kWarmUpCycles;
  const double heapPerCycle = (end.heapBytes - warm.heapBytes) / measured;
  const double privatePerCycle = (end.privateBytes - warm.privateBytes) / measured;
  const double objectsPerCycle = (end.fixtureObjects - warm.fixtureObjects) / measured;
  std::printf("per cycle after warm-up (%d cycles): %+.3f handles, %+.3f "
              "semaphores, %+.3f TLS slots, %+.1f B in heaps, %+.1f B private; "
              "%.2f fixture objects kept (by design, never released)\n",
              static_cast<int>(measured),
              (static_cast<double>(end.handles) - warm.handles) / measured,
              (static_cast<double>(end.semaphores) - warm.semaphores) / measured,
              (static_cast<double>(warm.freeTlsSlots) - end.freeTlsSlots) / measured,
              heapPerCycle, privatePerCycle, objectsPerCycle);
  const double perObject = BytesPerKeptObject();
  const double keptPerCycle = perObject * objectsPerCycle;
  std::printf("one kept object (fixture object and the library's wrapper): "
              "%.1f B; the heaps per cycle beyond the kept objects: %+.1f B\n",
              perObject, heapPerCycle - keptPerCycle);

  EXPECT_TRUE(HoldsWhatItHeldWhenWarm(cycles, warm, end));
  EXPECT_LE(heapPerCycle, keptPerCycle + kHeapSlackPerCycle)
      << "the heaps keep more per cycle than the objects kept by design";
  EXPECT_LT(privatePerCycle, kPrivateBytesPerCycleBudget);
  EXPECT_EQ(end.fixtureObjects - warm.fixtureObjects, cycles - kWarmUpCycles)
      << "one object per cycle is kept, no more";
}

}  // namespace
}  // namespace pelorin::host
