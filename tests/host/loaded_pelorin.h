// Pelorin.dll as a host holds it: loaded from beside the test executable
// with LoadLibrary, reached through GetProcAddress, given back with
// FreeLibrary. Each LoadedPelorin is one reference; while the last one is
// held the module's registry lives, so a fresh load is a fresh registry.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <string>

namespace pelorin::host {

using InvokeFn = int32_t(__cdecl*)(const char* spec, const char* jsonParams,
                                   char** out);

inline std::wstring BesideThisExecutable(const wchar_t* file) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + file;
}

inline bool PelorinIsMapped() {
  return GetModuleHandleW(L"Pelorin.dll") != nullptr;
}

class LoadedPelorin {
 public:
  LoadedPelorin()
      : module_(LoadLibraryW(BesideThisExecutable(L"Pelorin.dll").c_str())) {
    if (module_ != nullptr) {
      invoke_ = reinterpret_cast<InvokeFn>(
          reinterpret_cast<void*>(GetProcAddress(module_, "Invoke")));
    }
  }
  ~LoadedPelorin() { Unload(); }
  LoadedPelorin(const LoadedPelorin&) = delete;
  LoadedPelorin& operator=(const LoadedPelorin&) = delete;

  // Null when the module or its export could not be found.
  InvokeFn Invoke() const { return invoke_; }
  void Unload() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
    invoke_ = nullptr;
  }

 private:
  HMODULE module_;
  InvokeFn invoke_ = nullptr;
};

// One call's outcome; a result text is copied and freed as a host must.
struct Outcome {
  int32_t status;
  bool hasText;
  std::string text;
};

inline Outcome Call(InvokeFn invoke, const char* spec, const char* json) {
  char* out = nullptr;
  Outcome outcome{invoke(spec, json, &out), out != nullptr, {}};
  if (out != nullptr) {
    outcome.text = out;
    CoTaskMemFree(out);
  }
  return outcome;
}

inline Outcome Call(InvokeFn invoke, const std::string& spec,
                    const std::string& json) {
  return Call(invoke, spec.c_str(), json.c_str());
}

}  // namespace pelorin::host
