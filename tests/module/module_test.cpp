// Pelorin.dll as a host meets it: loaded from beside this executable and
// reached only through GetProcAddress, never linked in.
//
// The Lifetime cases each run on a thread of their own, so that the thread
// starts outside any COM apartment and the apartment Pelorin's first call
// enters is observable after the module is gone.
#include <windows.h>
#include <malloc.h>
#include <objbase.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"
#include "tests/support/apartment.h"
#include "tests/support/host_call.h"

namespace {

using pelorin::PelorinLibrary;
using pelorin::test::Call;
using pelorin::test::Outcome;
using pelorin::test::Apartment;
using pelorin::test::ApartmentOfThisThread;
using pelorin::test::PelorinIsMapped;

void RunOnNewThread(const std::function<void()>& body) {
  std::thread thread(body);
  thread.join();
}

// Bytes in use in the C runtime's heap. The module and this executable both
// use msvcrt.dll, so the registry's entries are allocated there.
long CrtHeapBytesInUse() {
  _HEAPINFO entry = {};
  long used = 0;
  int status;
  while ((status = _heapwalk(&entry)) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) used += static_cast<long>(entry._size);
  }
  EXPECT_EQ(status, _HEAPEND) << "the C runtime's heap is damaged";
  return used;
}

// --- The exported surface ------------------------------------------------

TEST(ModuleExports, InvokeResolvesByNameAndByOrdinalOne) {
  PelorinLibrary module;
  ASSERT_NE(module.Module(), nullptr) << "LoadLibrary error " << GetLastError();
  const FARPROC byName = GetProcAddress(module.Module(), "Invoke");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(GetProcAddress(module.Module(), MAKEINTRESOURCEA(1)), byName);
}

TEST(ModuleExports, NothingElseResolves) {
  PelorinLibrary module;
  ASSERT_NE(module.Module(), nullptr);
  // Decorated and differently cased spellings of the export, the entry
  // points the toolchain defines, and what a COM server would export.
  const char* const names[] = {
      "invoke", "INVOKE", "_Invoke", "Invoke@12", "_Invoke@12", "Invoke ",
      "DllMain", "DllMain@12", "_DllMain@12", "DllMainCRTStartup",
      "DllEntryPoint", "DllGetClassObject", "DllCanUnloadNow",
      "DllRegisterServer", "DllUnregisterServer", "DllInstall", "",
  };
  for (const char* name : names) {
    EXPECT_EQ(GetProcAddress(module.Module(), name), nullptr) << "name \"" << name << "\"";
  }
  const WORD ordinals[] = {2, 3, 4, 16, 103, 256, 0x7FFF, 0xFFFE, 0xFFFF};
  for (const WORD ordinal : ordinals) {
    EXPECT_EQ(GetProcAddress(module.Module(), MAKEINTRESOURCEA(ordinal)), nullptr)
        << "ordinal " << ordinal;
  }
}

// 32-bit only: x64 Windows has one calling convention, in which the caller
// always owns the stack (__cdecl is accepted there and means nothing), so
// there is nothing to measure.
#if defined(__i386__)
// Pushes three arguments, calls `fn` and records how far the stack pointer
// moved: 0 when the callee left its arguments to the caller (cdecl), 12 when
// it popped them (stdcall). The stack is realigned to 16 bytes around the
// call and restored afterwards, whatever the callee did.
struct StackProbe {
  void* fn;
  const void* arguments[3];
  int32_t result;
  uint32_t poppedBytes;
};
static_assert(offsetof(StackProbe, arguments) == 4 &&
                  offsetof(StackProbe, result) == 16 &&
                  offsetof(StackProbe, poppedBytes) == 20,
              "the offsets the assembly below uses");

void CallAndMeasureStack(StackProbe& probe) {
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl $4, %%esp\n\t"
      "pushl 12(%%ebx)\n\t"
      "pushl 8(%%ebx)\n\t"
      "pushl 4(%%ebx)\n\t"
      "movl %%esp, %%edi\n\t"
      "call *(%%ebx)\n\t"
      "movl %%eax, 16(%%ebx)\n\t"
      "movl %%esp, %%eax\n\t"
      "subl %%edi, %%eax\n\t"
      "movl %%eax, 20(%%ebx)\n\t"
      "movl %%esi, %%esp\n\t"
      :
      : "b"(&probe)
      : "eax", "ecx", "edx", "esi", "edi", "memory", "cc");
}

TEST(ModuleExports, InvokeLeavesItsArgumentsToTheCaller) {
  PelorinLibrary module;
  ASSERT_NE(module.Module(), nullptr);
  char* out = nullptr;
  StackProbe probe = {reinterpret_cast<void*>(module.Invoke()),
                      {"Count|", "{}", &out}, -1, 0xFFFFFFFFu};
  ASSERT_NE(probe.fn, nullptr);
  CallAndMeasureStack(probe);
  EXPECT_EQ(probe.poppedBytes, 0u) << "Invoke removed its own arguments";
  EXPECT_EQ(probe.result, 1) << "status for an empty class text";
  EXPECT_EQ(out, nullptr);
}

#endif  // __i386__

TEST(ModuleExports, TitleIsTheOnlyString) {
  PelorinLibrary module;
  ASSERT_NE(module.Module(), nullptr);
  wchar_t text[64] = {};
  ASSERT_EQ(LoadStringW(module.Module(), 103, text, 64), 7);
  EXPECT_STREQ(text, L"Pelorin");
  // The whole 16-bit id range: the string table holds nothing else.
  std::vector<UINT> others;
  for (UINT id = 0; id <= 0xFFFF; ++id) {
    if (id != 103 && LoadStringW(module.Module(), id, text, 64) != 0) {
      others.push_back(id);
    }
  }
  EXPECT_TRUE(others.empty()) << others.size() << " more strings, first id "
                              << (others.empty() ? 0 : others[0]);
}

// Runs against a built-in server only, so it also proves a signed copy of
// the module works where the test fixture is not registered.
TEST(ModuleExports, CallsThroughTheExportReachAutomationObjects) {
  PelorinLibrary module;
  ASSERT_NE(module.Module(), nullptr);
  const PelorinInvokeFunction invoke = module.Invoke();
  ASSERT_NE(invoke, nullptr);

  const Outcome count = Call(invoke, "Count|Scripting.Dictionary", "{}");
  EXPECT_EQ(count.status, 0);
  EXPECT_TRUE(count.hasText);
  EXPECT_EQ(count.text, "0");
  const Outcome missing =
      Call(invoke, "NoSuchMember|Scripting.Dictionary", "{}");
  EXPECT_EQ(missing.status, 3) << "a member the type information lacks";
  EXPECT_FALSE(missing.hasText);
  EXPECT_EQ(Call(invoke, "Count|", "{}").status, 1);
}

// --- Load and unload -----------------------------------------------------

class ModuleLifetime : public testing::Test {
 protected:
  void SetUp() override {
    RegisterFixtureServer();
    ASSERT_NE(FixtureCountersNow(), nullptr) << "PelorinFixture.dll missing";
    FixtureReset();
    ASSERT_FALSE(PelorinIsMapped()) << "an earlier case left Pelorin.dll loaded";
  }
  static FixtureCounters Counters() { return *FixtureCountersNow(); }
};

TEST_F(ModuleLifetime, LoadAndUnloadWithoutACallTouchNoCom) {
  const FixtureCounters before = Counters();
  RunOnNewThread([] {
    PelorinLibrary module;
    ASSERT_NE(module.Module(), nullptr);
    module.Unload();
    EXPECT_FALSE(PelorinIsMapped());
    EXPECT_EQ(ApartmentOfThisThread(), Apartment::kNone)
        << "loading or unloading joined an apartment";
  });
  const FixtureCounters after = Counters();
  EXPECT_EQ(after.classObjectRequests, 0);
  EXPECT_EQ(after.createInstanceCalls, 0);
  EXPECT_EQ(after.objectsCreated, 0);
  EXPECT_EQ(after.objectsAlive, before.objectsAlive);
  EXPECT_EQ(after.references, before.references);
}

TEST_F(ModuleLifetime, UnloadLeavesObjectsAndApartmentAlone) {
  RunOnNewThread([this] {
    PelorinLibrary module;
    ASSERT_NE(module.Module(), nullptr);
    const PelorinInvokeFunction invoke = module.Invoke();
    // Two texts for the same class: two registry entries, two objects.
    ASSERT_EQ(Call(invoke, "DoNothing|" PELORIN_FIXTURE_PROGID, "{}").status, 0);
    ASSERT_EQ(Call(invoke, "DoNothing|" PELORIN_FIXTURE_CLSID, "{}").status, 0);
    ASSERT_EQ(Call(invoke, "DoNothing|" PELORIN_FIXTURE_PROGID, "{}").status, 0);
    const FixtureCounters loaded = Counters();
    EXPECT_EQ(loaded.objectsCreated, 2);
    EXPECT_EQ(loaded.invokeCalls, 3);
    ASSERT_EQ(ApartmentOfThisThread(), Apartment::kSta);

    module.Unload();
    EXPECT_FALSE(PelorinIsMapped());
    const FixtureCounters unloaded = Counters();
    EXPECT_EQ(unloaded.objectsAlive, loaded.objectsAlive)
        << "unloading destroyed fixture objects";
    EXPECT_EQ(unloaded.references, loaded.references)
        << "unloading released interfaces";
    EXPECT_EQ(unloaded.invokeCalls, loaded.invokeCalls);
    EXPECT_EQ(ApartmentOfThisThread(), Apartment::kSta)
        << "unloading left the apartment (CoUninitialize)";
  });
}

TEST_F(ModuleLifetime, ReloadStartsWithAnEmptyRegistry) {
  RunOnNewThread([this] {
    for (int load = 1; load <= 2; ++load) {
      SCOPED_TRACE(testing::Message() << "load " << load);
      PelorinLibrary module;
      ASSERT_NE(module.Module(), nullptr);
      const PelorinInvokeFunction invoke = module.Invoke();
      const LONG createdBefore = Counters().objectsCreated;
      // The first call of each load creates the object; the second reuses it.
      ASSERT_EQ(Call(invoke, "Answer|" PELORIN_FIXTURE_PROGID, "{}").status, 0);
      EXPECT_EQ(Counters().objectsCreated, createdBefore + 1);
      ASSERT_EQ(Call(invoke, "Answer|" PELORIN_FIXTURE_PROGID, "{}").status, 0);
      EXPECT_EQ(Counters().objectsCreated, createdBefore + 1);
      module.Unload();
      EXPECT_FALSE(PelorinIsMapped());
    }
    EXPECT_EQ(Counters().createInstanceCalls, 2);
  });
}

// The registry's entries and keys live in the C runtime's heap. Texts long
// enough that their keys dominate everything else show that unloading gives
// that storage back; what stays is the deliberately kept object wrappers.
constexpr int kEntries = 256;
constexpr long kKeyUnits = 1000;
constexpr long kKeyBytes = kEntries * kKeyUnits * 2;

TEST_F(ModuleLifetime, UnloadFreesTheRegistryStorage) {
  std::vector<std::string> specs;
  for (int i = 0; i < kEntries; ++i) {
    specs.push_back("M|" + std::string(kKeyUnits - 4, 'x') + std::to_string(1000 + i));
  }
  RunOnNewThread([&specs] {
    PelorinLibrary module;
    ASSERT_NE(module.Module(), nullptr);
    const PelorinInvokeFunction invoke = module.Invoke();
    char* out = nullptr;
    const long loaded = CrtHeapBytesInUse();
    for (const std::string& spec : specs) {
      // Not a class: each text gets an entry holding no object.
      ASSERT_EQ(invoke(spec.c_str(), "{}", &out), 3);
    }
    const long filled = CrtHeapBytesInUse();
    module.Unload();
    const long unloaded = CrtHeapBytesInUse();
    EXPECT_GE(filled - loaded, kKeyBytes) << "the entries were not in this heap";
    EXPECT_GE(filled - unloaded, kKeyBytes) << "unloading kept the entries";
    EXPECT_LE(unloaded - loaded, kEntries * 64L) << "more than the wrappers stayed";
  });
}

}  // namespace
