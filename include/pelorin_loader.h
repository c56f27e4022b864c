// Pelorin.dll loaded at run time, as a host reaches the library: LoadLibrary
// of the file in a named folder (never one found on the search path) and
// GetProcAddress of its export. Header-only, for C++ hosts.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "pelorin.h"

namespace pelorin {

constexpr wchar_t kPelorinDllName[] = L"" PELORIN_DLL_NAME;

// The folder of the running executable, with its trailing backslash; empty
// when its path cannot be had.
inline std::wstring ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The export of a loaded Pelorin.dll; null for a null module or one without
// the export.
inline PelorinInvokeFunction FindInvoke(HMODULE module) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<PelorinInvokeFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, PELORIN_EXPORT_NAME)));
}

// One LoadLibrary reference to Pelorin.dll, given back by Unload() or the
// destructor. While the last reference is held the library's objects live;
// a fresh load starts with none.
class PelorinLibrary {
 public:
  // Loads the DLL from `folder` (ending in a backslash), by default the
  // running executable's.
  explicit PelorinLibrary(std::wstring folder = ExecutableFolder())
      : path_(std::move(folder) + kPelorinDllName),
        module_(LoadLibraryW(path_.c_str())),
        error_(module_ == nullptr ? GetLastError() : ERROR_SUCCESS),
        invoke_(FindInvoke(module_)) {}
  ~PelorinLibrary() { Unload(); }
  PelorinLibrary(const PelorinLibrary&) = delete;
  PelorinLibrary& operator=(const PelorinLibrary&) = delete;

  // The file asked for.
  const std::wstring& Path() const { return path_; }
  // Null when the file could not be loaded; LoadError() then says why.
  HMODULE Module() const { return module_; }
  DWORD LoadError() const { return error_; }
  // Null when the module is not loaded or lacks the export.
  PelorinInvokeFunction Invoke() const { return invoke_; }

  // Gives the reference back (FreeLibrary); Invoke() is null afterwards.
  void Unload() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
    invoke_ = nullptr;
  }

  // Gives up the reference without freeing it: the module stays loaded for
  // the rest of the process, as most hosts keep it. Returns the export.
  PelorinInvokeFunction KeepLoaded() {
    const PelorinInvokeFunction invoke = invoke_;
    module_ = nullptr;
    invoke_ = nullptr;
    return invoke;
  }

 private:
  std::wstring path_;
  HMODULE module_;
  DWORD error_;
  PelorinInvokeFunction invoke_;
};

}  // namespace pelorin
