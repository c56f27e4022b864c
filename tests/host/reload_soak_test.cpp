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
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"
#include "tests/host/class_texts.h"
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
// handles are counted in the system's handle table (class 16,
// SystemHandleInformation), which Windows and Wine both fill. Semaphores
// are counted apart, since they are what the C++ runtime's own locks are
// made of: the 32-bit unwinder's lock, made each time the module registers
// its unwind tables at load, was kept once per load until the module began
// closing it at unload.
struct SystemHandle {
  ULONG processId;
  UCHAR objectType;
  UCHAR flags;
  USHORT value;
  PVOID object;
  ACCESS_MASK access;
};
struct SystemHandles {
  ULONG count;
  SystemHandle handles[1];
};
constexpr ULONG kSystemHandleInformation = 16;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

const SystemHandles* ReadHandleTable() {
  using QueryFn = NTSTATUS(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  static std::vector<char> buffer(1 << 16);
  ULONG length = 0;
  NTSTATUS status;
  while ((status = query(kSystemHandleInformation, buffer.data(),
                         static_cast<ULONG>(buffer.size()), &length)) ==
         kInfoLengthMismatch) {
    buffer.resize(buffer.size() * 2);
  }
  return status == 0 ? reinterpret_cast<const SystemHandles*>(buffer.data())
                     : nullptr;
}

// The table's type number for semaphores, read from one made here. -1 when
// the table cannot be read.
int SemaphoreType() {
  const HANDLE probe = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  int type = -1;
  if (const SystemHandles* table = ReadHandleTable()) {
    for (ULONG i = 0; i < table->count; ++i) {
      const SystemHandle& handle = table->handles[i];
      if (handle.processId == GetCurrentProcessId() &&
          handle.value == reinterpret_cast<uintptr_t>(probe)) {
        type = handle.objectType;
      }
    }
  }
  CloseHandle(probe);
  return type;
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
  static const int semaphoreType = SemaphoreType();
  Holdings now;
  if (const SystemHandles* table = ReadHandleTable()) {
    for (ULONG i = 0; i < table->count; ++i) {
      const SystemHandle& handle = table->handles[i];
      if (handle.processId != GetCurrentProcessId()) continue;
      if (handle.objectType == semaphoreType) ++now.semaphores;
      else ++now.handles;
    }
  }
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
  const char* text = std::getenv("PELORIN_SOAK_CYCLES");
  const int cycles = text ? std::atoi(text) : kDefaultCycles;
  return cycles > kWarmUpCycles ? cycles : kDefaultCycles;
}

// One cycle as a host makes it. Returns false, with the reason recorded by
// gtest, when anything in it went wrong.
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
  return text.status == 0 && text.text == number + " cycle" &&
         failed.status == E_FAIL && !failed.hasText && unloaded;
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
  ASSERT_GE(SemaphoreType(), 0) << "the handle table cannot be read";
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
