// A host that loads Pelorin.dll, makes a call and frees it again, thousands
// of times in one process: a script engine that reloads its plug-ins on
// every run does exactly this. Every cycle must work and really unload the
// module, and after a warm-up nothing may grow per cycle: handles and TLS
// slots not at all, memory by well under 1 KiB. Each cycle's new fixture
// object is kept on purpose (the library never releases an object, not even
// at unload), so that object is a measured part of the memory per cycle.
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
constexpr int kReportEvery = 1000;
constexpr double kBytesPerCycleBudget = 1024;

// What the process holds, read between cycles.
struct Holdings {
  DWORD handles = 0;             // semaphores not included
  DWORD semaphores = 0;
  DWORD lowestFreeTlsSlot = 0;  // grows when slots are taken and kept
  double heapBytes = 0;         // busy blocks in all of the process's heaps
  double privateBytes = 0;      // committed private memory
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
  const DWORD slot = TlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  now.lowestFreeTlsSlot = slot;
  now.heapBytes = HeapBytesInUse();
  now.privateBytes = PrivateBytesCommitted();
  now.fixtureObjects = FixtureCountersNow()->objectsAlive;
  return now;
}

void Print(const char* label, int cycle, const Holdings& h) {
  std::printf("%-5s cycle %5d: %4lu handles + %4lu semaphores, lowest free "
              "TLS slot %3lu, heaps %8.0f B, private %6.0f KiB, fixture "
              "objects %4ld\n",
              label, cycle, static_cast<unsigned long>(h.handles),
              static_cast<unsigned long>(h.semaphores),
              static_cast<unsigned long>(h.lowestFreeTlsSlot), h.heapBytes,
              h.privateBytes / 1024, static_cast<long>(h.fixtureObjects));
  std::fflush(stdout);
}

int Cycles() {
  const long cycles = test::EnvironmentNumber("PELORIN_SOAK_CYCLES", kDefaultCycles);
  return cycles > kWarmUpCycles ? static_cast<int>(cycles) : kDefaultCycles;
}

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
  pelorin.Unload();
  const bool unloaded = !PelorinIsMapped();
  EXPECT_EQ(text.status, 0) << "cycle " << cycle;
  EXPECT_EQ(text.text, number + " cycle") << "cycle " << cycle;
  EXPECT_EQ(failed.status, E_FAIL) << "cycle " << cycle;
  EXPECT_FALSE(failed.hasText) << "cycle " << cycle;
  EXPECT_TRUE(unloaded) << "cycle " << cycle << ": Pelorin.dll still mapped";
  return !::testing::Test::HasFailure();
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
    // The count sees a semaphore made here, as a semaphore.
    DWORD handles = 0, semaphores = 0, handlesWith = 0, semaphoresWith = 0;
    CountHandles(handles, semaphores);
    const HANDLE probe = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    CountHandles(handlesWith, semaphoresWith);
    CloseHandle(probe);
    ASSERT_GT(handles, 0u) << "no handle of this process was found";
    ASSERT_EQ(semaphoresWith, semaphores + 1) << "a new semaphore was not counted";
    ASSERT_EQ(handlesWith, handles);
  }
  const int cycles = Cycles();

  Print("start", 0, Measure());
  Holdings warm;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    ASSERT_TRUE(LoadCallFree(cycle));
    if (cycle == kWarmUpCycles) {
      warm = Measure();
      Print("warm", cycle, warm);
    } else if (cycle % kReportEvery == 0 && cycle != cycles) {
      Print("", cycle, Measure());
    }
  }
  const Holdings end = Measure();
  Print("end", cycles, end);

  const double measured = cycles - kWarmUpCycles;
  const double heapPerCycle = (end.heapBytes - warm.heapBytes) / measured;
  const double privatePerCycle = (end.privateBytes - warm.privateBytes) / measured;
  const double objectsPerCycle = (end.fixtureObjects - warm.fixtureObjects) / measured;
  const double semaphoresPerCycle =
      (static_cast<double>(end.semaphores) - warm.semaphores) / measured;
  std::printf("per cycle after warm-up (%d cycles): %+.3f handles, %+.3f "
              "semaphores, %+.3f TLS slots, %+.1f B in heaps, %+.1f B private; "
              "%.2f fixture objects kept (by design, never released)\n",
              static_cast<int>(measured),
              (static_cast<double>(end.handles) - warm.handles) / measured,
              semaphoresPerCycle,
              (static_cast<double>(end.lowestFreeTlsSlot) - warm.lowestFreeTlsSlot) /
                  measured,
              heapPerCycle, privatePerCycle, objectsPerCycle);

  std::printf("one kept object (fixture object and the library's wrapper): "
              "%.1f B\n", BytesPerKeptObject());

  EXPECT_EQ(end.handles, warm.handles) << "handles kept by load, call or unload";
  EXPECT_EQ(end.semaphores, warm.semaphores)
      << "semaphores kept by load, call or unload: the runtime's locks";
  EXPECT_EQ(end.lowestFreeTlsSlot, warm.lowestFreeTlsSlot) << "TLS slots kept";
  EXPECT_LT(heapPerCycle, kBytesPerCycleBudget);
  EXPECT_LT(privatePerCycle, kBytesPerCycleBudget);
  EXPECT_EQ(end.fixtureObjects - warm.fixtureObjects, cycles - kWarmUpCycles)
      << "one object per cycle is kept, no more";
}

}  // namespace
}  // namespace pelorin::host
