// A 64-bit host on Windows hands the library memory above 4 GiB: with
// high-entropy address randomisation its heaps, thread stacks and modules
// lie there. Wine 8 gives a 64-bit process its heaps and its first thread's
// stack below 4 GiB, where a pointer cut to 32 bits on its way through the
// library would still work. So this program first takes the whole address
// space below 4 GiB and every free block the heaps still have there, then
// loads Pelorin.dll and makes the representative calls on a thread started
// afterwards, and checks each call's status and text, and that the memory
// involved really lay above 4 GiB (otherwise the test would check nothing).
//
// Built in the 64-bit tree only: a 32-bit process has nothing above 4 GiB.
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixture/fixture_registration.h"
#include "tests/support/host_call.h"
#include "tests/reliability/call_cases.h"

namespace pelorin::host {
namespace {

static_assert(sizeof(void*) == 8, "a test of 64-bit addresses");

constexpr uintptr_t k4GiB = uintptr_t{1} << 32;

bool IsHigh(const void* address) { return reinterpret_cast<uintptr_t>(address) >= k4GiB; }

// The address space the test reserves below 4 GiB, given back when it is
// done: Wine's own teardown of the process may need some of it (a run under
// load once ended in a segmentation fault after the test had passed).
struct TakenBelow4GiB {
  std::vector<void*> regions;

  ~TakenBelow4GiB() {
    for (void* region : regions) VirtualFree(region, 0, MEM_RELEASE);
  }
};

// Reserves every free region below 4 GiB. Returns the bytes reserved.
uintptr_t ReserveEverythingBelow4GiB(TakenBelow4GiB& taken) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const uintptr_t granularity = system.dwAllocationGranularity;
  uintptr_t reserved = 0;
  uintptr_t address = granularity;
  MEMORY_BASIC_INFORMATION region;
  taken.regions.reserve(4096);
  while (address < k4GiB &&
         VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) == sizeof region) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(region.BaseAddress);
    const uintptr_t next = base + region.RegionSize;
    if (region.State == MEM_FREE && taken.regions.size() < taken.regions.capacity()) {
      const uintptr_t start = (base + granularity - 1) / granularity * granularity;
      const uintptr_t end = (next < k4GiB ? next : k4GiB) / granularity * granularity;
      void* const block = end > start ? VirtualAlloc(reinterpret_cast<void*>(start), end - start,
                                                     MEM_RESERVE, PAGE_NOACCESS)
                                      : nullptr;
      if (block != nullptr) {
        taken.regions.push_back(block);
        reserved += end - start;
      }
    }
    if (next <= address) break;
    address = next;
  }
  return reserved;
}

// Allocates from `heap` until blocks of every size come from above 4 GiB,
// largest sizes first so that the small ones fill what is left between
// them. The blocks are kept. False if some size never came from above.
bool FillBelow4GiB(HANDLE heap) {
  for (const SIZE_T size : {65536, 16384, 4096, 1024, 256, 64, 16}) {
    int highInARow = 0;
    for (int i = 0; i < 1000000 && highInARow < 32; ++i) {
      const void* block = HeapAlloc(heap, 0, size);
      if (block == nullptr) return false;
      highInARow = IsHigh(block) ? highInARow + 1 : 0;
    }
    if (highInARow < 32) return false;
  }
  return true;
}

std::string Show(const char* text) {
  if (text == nullptr) return "(none)";
  const std::string whole = text;
  return whole.size() > 40 ? whole.substr(0, 40) + "... (" + std::to_string(whole.size()) +
                                 " bytes)"
                           : whole;
}

TEST(HighAddresses, EveryRepresentativeCallWithAllMemoryAbove4GiB) {
  RegisterFixtureServer();
  TakenBelow4GiB taken;
  ASSERT_GT(ReserveEverythingBelow4GiB(taken), 0u);
  HANDLE heaps[64];
  const DWORD heapCount = GetProcessHeaps(64, heaps);
  ASSERT_GT(heapCount, 0u);
  for (DWORD i = 0; i < heapCount && i < 64; ++i) {
    ASSERT_TRUE(FillBelow4GiB(heaps[i])) << "heap " << i << " kept giving blocks below 4 GiB";
  }

  // A thread started now has its stack above 4 GiB; the module is mapped and
  // COM started up on it after the address space was taken.
  std::thread([] {
    const int local = 0;
    ASSERT_TRUE(IsHigh(&local)) << "the new thread's stack lies below 4 GiB";
    PelorinLibrary pelorin;
    ASSERT_NE(pelorin.Invoke(), nullptr) << "Pelorin.dll could not be loaded";
    EXPECT_TRUE(IsHigh(GetModuleHandleW(kPelorinDllName)));
    int texts = 0;
    int highTexts = 0;
    for (const reliability::CallCase& c : reliability::RepresentativeCalls()) {
      SCOPED_TRACE(Show(c.spec) + " " + Show(c.json));
      char* out = nullptr;
      const int32_t status = pelorin.Invoke()(c.spec, c.json, &out);
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(out != nullptr, c.text != nullptr);
      if (out != nullptr) {
        ++texts;
        if (IsHigh(out)) ++highTexts;
        if (c.text != nullptr) {
          EXPECT_EQ(std::string(out), c.text);
        }
        CoTaskMemFree(out);
      }
    }
    EXPECT_GT(texts, 0);
    EXPECT_EQ(highTexts, texts) << "result texts handed back below 4 GiB";
    std::printf("high addresses: %zu representative calls, %d result texts, all above 4 GiB\n",
                reliability::RepresentativeCalls().size(), texts);
  }).join();
}

}  // namespace
}  // namespace pelorin::host

// The program's own main: once the results are out, the process ends at
// once. Wine's ordinary teardown of a process whose space below 4 GiB was
// all taken has been seen to end in a segmentation fault after the test had
// passed; the library itself was loaded and freed by the test's thread.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
