// A host built with MinGW that links its C++ runtime dynamically, as any
// MinGW program or plug-in built with the shared libgcc does: the runtime's
// DLLs (libgcc_s_dw2-1.dll at 32-bit, libgcc_s_seh-1.dll at 64-bit, and
// libstdc++-6.dll) are loaded before Pelorin.dll. Loaded that way, a 32-bit
// module's start-up code hands its unwind tables to the host's libgcc
// instead of its own, so any C++ exception the module threw and caught
// inside itself would find no handler and end the host in std::terminate.
//
// The runtime DLLs are the ones Debian's mingw-w64 compiler ships for its
// win32 thread variant, copied beside this program at build time; this
// program lives in a folder of its own for that, and loads the Pelorin.dll
// of the folder above, where every other test finds it. The calls are each
// kind that fails inside the library, then a good one, in a few loads.
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/host_call.h"

namespace pelorin::host {
namespace {

using test::Call;
using test::ExpectOutcome;
using test::Outcome;

// This tree's libgcc (PELORIN_TEST_LIBGCC_DLL, from the build) first: the
// C++ runtime imports it.
const wchar_t* const kRuntimeDlls[] = {L"" PELORIN_TEST_LIBGCC_DLL, L"libstdc++-6.dll"};
constexpr int kLoads = 3;

#define FSO "|Scripting.FileSystemObject"

struct CallRow {
  int line;
  const char* spec;
  const char* json;
  int32_t status;
  const char* text;  // null: *out untouched
};

constexpr CallRow kCalls[] = {
    {__LINE__, "\xC3" FSO, "[]", PELORIN_STATUS_NOT_UTF8},
    {__LINE__, "BuildPath" FSO, "[\"C:\\\\d\xC3r\",\"file.txt\"]", PELORIN_STATUS_NOT_UTF8},
    {__LINE__, "BuildPath" FSO, "[\"C:\\\\dir\",", PELORIN_STATUS_BAD_PARAMETER_TEXT},
    {__LINE__, "BuildPath" FSO, "[\"a\",\"b\",\"c\"]", PELORIN_STATUS_BAD_ARGUMENT_COUNT},
    {__LINE__, "BuildPath" FSO, "[\"C:\\\\dir\",\"file.txt\"]", PELORIN_STATUS_OK,
     "C:\\dir\\file.txt"},
};

// The folder above this program's own, with its trailing backslash.
std::wstring ParentFolder() {
  std::wstring folder = ExecutableFolder();
  if (!folder.empty()) folder.pop_back();
  const size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

TEST(OwnRuntimeHost, FailingCallsGiveTheirStatusesAndTheHostLives) {
  for (const wchar_t* dll : kRuntimeDlls) {
    const std::wstring path = ExecutableFolder() + dll;
    ASSERT_NE(LoadLibraryW(path.c_str()), nullptr)
        << "cannot load the host's runtime DLL, error " << GetLastError();
  }
  ASSERT_NE(GetModuleHandleW(kRuntimeDlls[0]), nullptr);
  ASSERT_FALSE(test::PelorinIsMapped());

  for (int load = 1; load <= kLoads; ++load) {
    SCOPED_TRACE(testing::Message() << "load " << load);
    PelorinLibrary pelorin(ParentFolder());
    ASSERT_NE(pelorin.Invoke(), nullptr) << "LoadLibrary error " << pelorin.LoadError();
    for (const CallRow& row : kCalls) {
      SCOPED_TRACE(testing::Message() << "row at line " << row.line);
      // Printed first, so that a host that dies names the call that killed it.
      std::printf("load %d, row at line %d\n", load, row.line);
      std::fflush(stdout);
      ExpectOutcome(Call(pelorin.Invoke(), row.spec, row.json), row.status, row.text);
    }
    pelorin.Unload();
    EXPECT_FALSE(test::PelorinIsMapped());
  }
}

}  // namespace
}  // namespace pelorin::host
