// Reaches the library the way a host does: LoadLibrary of Pelorin.dll from
// the test's own folder and GetProcAddress of "Invoke".
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

using InvokeFn = int32_t(__cdecl*)(const char*, const char*, char**);

// Loaded once and kept for the process, as a host would.
inline InvokeFn PelorinInvoke() {
  static InvokeFn invoke = [] {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L'\\') + 1);
    HMODULE module = LoadLibraryW((folder + L"Pelorin.dll").c_str());
    return module ? reinterpret_cast<InvokeFn>(reinterpret_cast<void*>(
                        GetProcAddress(module, "Invoke")))
                  : nullptr;
  }();
  return invoke;
}

// One call's outcome: the status and the text, if one was produced (which
// is then freed as the host must, with CoTaskMemFree).
struct CallOutcome {
  int32_t status;
  bool hasText;
  std::string text;
};

inline CallOutcome CallPelorin(const char* spec, const char* json) {
  static char untouched[] = "untouched";
  char* out = untouched;
  CallOutcome outcome{PelorinInvoke()(spec, json, &out), false, {}};
  if (out != untouched) {
    outcome.hasText = true;
    outcome.text = out;
    CoTaskMemFree(out);
  }
  return outcome;
}
