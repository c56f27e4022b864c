// pelorin-call SPEC [JSON]: makes one late-bound call through Pelorin.dll the
// way any host does (LoadLibrary, GetProcAddress, Invoke, CoTaskMemFree) and
// prints the result text, or one line naming the status and, for a status
// the library's own rules give (3, a count no signature takes, a value that
// does not fit), its cause, found by looking again with the library's own
// discovery and conversion code, which the program links. pelorin-call
// --describe [--json] CLASS [MEMBER] describes a class as Invoke sees it.
// pelorin-call --version prints the release's version and architecture.
//
// Exit codes: 0 success, 1 Invoke returned a failure status (or the class
// described cannot be called), 2 a usage error or Pelorin.dll / its Invoke
// export could not be had.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>

#include "call_explanation.h"
#include "class_description.h"
#include "console_text.h"
#include "description_output.h"
#include "pelorin.h"
#include "pelorin_loader.h"
#include "status_text.h"

namespace pelorin_call {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailedCall = 1;
constexpr int kExitUsage = 2;

// x86 or x64, named by the build as the release archive's folders are.
constexpr char kArchitecture[] = PELORIN_ARCH_NAME;

constexpr char kUsage[] =
    "Usage: pelorin-call SPEC [JSON]\n"
    "       pelorin-call --describe [--json] CLASS [MEMBER]\n"
    "       pelorin-call --version\n"
    "\n"
    "Calls a method of a COM Automation object by late binding through\n"
    "Pelorin.dll (loaded from this program's folder) and prints the result.\n"
    "\n"
    "  SPEC  the method name, \"|\", and the class: a ProgID or a braced CLSID\n"
    "  JSON  the arguments as a JSON array in declaration order, or {} for none;\n"
    "        without it no parameter text is passed (a null pointer: no arguments)\n"
    "\n"
    "On success the result text is printed as UTF-8 on standard output followed\n"
    "by a line break (nothing at all when the method returns no text), and the\n"
    "exit code is 0. Otherwise one line on standard error names the status and\n"
    "the exit code is 1 (2 for a usage error or when Pelorin.dll cannot be\n"
    "loaded). For status 3, a count of values no signature takes, and a value\n"
    "that does not fit, the line also says the cause.\n"
    "\n"
    "--describe creates CLASS the way Invoke does and lists its members as Invoke\n"
    "finds them: each signature's counts, its parameters with the JSON each takes,\n"
    "what its result gives a host, and a ready call text. MEMBER: that member only.\n"
    "--json: the same as one JSON document.\n"
    "\n"
    "Examples, quoted for a POSIX shell:\n"
    "  pelorin-call 'BuildPath|Scripting.FileSystemObject' '[\"C:\\\\dir\",\"file.txt\"]'\n"
    "      prints C:\\dir\\file.txt\n"
    "  pelorin-call 'GetTempName|Scripting.FileSystemObject'\n"
    "      prints a made-up file name such as rad3A7F1.tmp\n"
    "  pelorin-call --describe Scripting.Dictionary Add\n"
    "      lists Add's parameters, the JSON each takes, and a ready call text:\n"
    "      Add|Scripting.Dictionary [<any>,<any>]\n"
    "The first one in cmd.exe:\n"
    "  pelorin-call \"BuildPath|Scripting.FileSystemObject\" \"[\\\"C:\\\\dir\\\",\\\"file.txt\\\"]\"\n";

void Fail(const std::string& line) { WriteText(STD_ERROR_HANDLE, line + "\n"); }

// Loads the library beside this program (never one found on the search path)
// and finds its export. The module stays loaded until the process ends.
PelorinInvokeFunction LoadInvoke() {
  pelorin::PelorinLibrary library;
  const std::string path = Utf16ToUtf8(library.Path());
  if (library.Module() == nullptr) {
    Fail("pelorin-call: cannot load " + path + ": " +
         DescribeStatus(HRESULT_FROM_WIN32(library.LoadError())));
    return nullptr;
  }
  if (library.Invoke() == nullptr) {
    Fail("pelorin-call: " + path + " has no export named " PELORIN_EXPORT_NAME);
    return nullptr;
  }
  return library.KeepLoaded();
}

// --describe [--json] CLASS [MEMBER], in any order of the flag.
int Describe(const std::vector<std::string>& arguments) {
  bool json = false;
  std::vector<std::string> names;
  for (size_t i = 2; i < arguments.size(); ++i) {
    if (arguments[i] == "--json") {
      json = true;
    } else {
      names.push_back(arguments[i]);
    }
  }
  if (names.empty() || names.size() > 2) {
    Fail("usage: pelorin-call --describe [--json] CLASS [MEMBER] (pelorin-call --help explains)");
    return kExitUsage;
  }
  const ClassInfo info = DescribeClass(names[0]);
  const std::string* member = names.size() == 2 ? &names[1] : nullptr;
  if (member != nullptr && ClassProblem(info).empty() && FindMember(info, *member) == nullptr) {
    Fail("pelorin-call: no member named \"" + *member + "\" in " + names[0] +
         NameHint(info, *member));
    return kExitFailedCall;
  }
  WriteText(STD_OUTPUT_HANDLE, json ? DescriptionJson(info, member) : DescriptionText(info, member));
  return ClassProblem(info).empty() ? kExitOk : kExitFailedCall;
}

// The status line, with the cause when looking again finds one.
std::string FailureLine(const char* spec, const char* json, int32_t status) {
  const std::string cause = ExplainFailure(spec, json, status);
  if (cause.empty()) return DescribeStatus(status);
  if (status == PELORIN_STATUS_BAD_PARAMETER_TEXT) return "status 3: " + cause;
  return DescribeStatus(status) + ": " + cause;
}

int Run() {
  std::vector<std::string> arguments;
  if (!ReadArguments(arguments)) {
    Fail("pelorin-call: an argument is not valid Unicode text");
    return kExitUsage;
  }
  if (arguments.size() == 2 &&
      (arguments[1] == "--help" || arguments[1] == "-h" || arguments[1] == "/?")) {
    WriteText(STD_OUTPUT_HANDLE, kUsage);
    return kExitOk;
  }
  if (arguments.size() == 2 && arguments[1] == "--version") {
    WriteText(STD_OUTPUT_HANDLE, std::string("pelorin-call " PELORIN_VERSION " (") +
                                     kArchitecture + ")\n");
    return kExitOk;
  }
  if (arguments.size() >= 2 && arguments[1] == "--describe") return Describe(arguments);
  if (arguments.size() < 2 || arguments.size() > 3) {
    Fail("usage: pelorin-call SPEC [JSON] (pelorin-call --help explains)");
    return kExitUsage;
  }

  const PelorinInvokeFunction invoke = LoadInvoke();
  if (invoke == nullptr) return kExitUsage;

  const char* spec = arguments[1].c_str();
  const char* json = arguments.size() == 3 ? arguments[2].c_str() : nullptr;
  char* out = nullptr;
  const int32_t status = invoke(spec, json, &out);
  if (status != PELORIN_STATUS_OK) {
    Fail(FailureLine(spec, json, status));
    return kExitFailedCall;
  }
  // Status 0 without text: a method that returned nothing.
  if (out != nullptr) {
    WriteText(STD_OUTPUT_HANDLE, out);
    CoTaskMemFree(out);
    WriteText(STD_OUTPUT_HANDLE, "\n");
  }
  return kExitOk;
}

}  // namespace
}  // namespace pelorin_call

int main() {
  // Arguments come from the UTF-16 command line instead of main's, which the
  // runtime has already squeezed through the console code page.
  try {
    return pelorin_call::Run();
  } catch (const std::exception&) {
    pelorin_call::Fail("pelorin-call: out of memory");
  }
  return pelorin_call::kExitUsage;
}
