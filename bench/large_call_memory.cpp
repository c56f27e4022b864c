// pelorin-large-call: the memory one large call takes. Loads Pelorin.dll as a
// host does, makes one call whose parameter text is a 48 MB array (of
// two-letter strings by default; `--strings N` for strings of N letters,
// `--digits` for one-digit numbers) and prints how far the call raised the
// process's peak private memory and peak working set above what the process
// used just before it. The method takes two values, so the call parses the
// whole text, finds no signature for its count and returns
// DISP_E_BADPARAMCOUNT: what is measured is the parse. Prints figures and
// asserts nothing.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pelorin_loader.h"

namespace {

struct Memory {
  SIZE_T privateNow, privatePeak, workingNow, workingPeak;
};

Memory Read() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return {counters.PagefileUsage, counters.PeakPagefileUsage, counters.WorkingSetSize,
          counters.PeakWorkingSetSize};
}

double MiB(SIZE_T bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  size_t letters = 2;
  bool digits = false;
  size_t textBytes = 48u * 1000 * 1000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--digits") == 0) digits = true;
    if (std::strcmp(argv[i], "--strings") == 0 && i + 1 < argc) letters = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc)
      textBytes = static_cast<size_t>(std::atoi(argv[++i])) * 1000 * 1000;
  }
  pelorin::PelorinLibrary library;
  if (library.Invoke() == nullptr) {
    std::fprintf(stderr, "cannot load Pelorin.dll (%lu)\n", library.LoadError());
    return 1;
  }
  const char* spec = "Add|Scripting.Dictionary";
  char* out = nullptr;
  // Creates the object, so that the measured call only parses.
  library.Invoke()(spec, "[]", &out);

  const std::string element = digits ? "1" : "\"" + std::string(letters, 'a') + "\"";
  const size_t count = textBytes / (element.size() + 1);
  std::string text;
  text.reserve(count * (element.size() + 1) + 2);
  text += '[';
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) text += ',';
    text += element;
  }
  text += ']';

  const Memory before = Read();
  const int32_t status = library.Invoke()(spec, text.c_str(), &out);
  const Memory after = Read();
  std::printf("%zu MB text, %zu elements of %s: status 0x%08lX; peak private +%.1f MiB, "
              "peak working set +%.1f MiB; private after the call +%.1f MiB\n",
              text.size() / 1000000, count, digits ? "one digit" : element.c_str(),
              static_cast<unsigned long>(status), MiB(after.privatePeak - before.privateNow),
              MiB(after.workingPeak - before.workingNow),
              MiB(after.privateNow - before.privateNow));
  return 0;
}
