// Calls through the export of the shipped Pelorin.dll, made and read as a
// host makes and reads them: for the tests that load the DLL instead of
// linking the library.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "pelorin.h"
#include "pelorin_loader.h"

namespace pelorin::test {

// One call's outcome. *out starts as a sentinel; `hasText` says the library
// stored a text there, which is then copied, its size read from the task
// allocator, and freed as a host must free it, with CoTaskMemFree.
struct Outcome {
  int32_t status;
  bool hasText;
  std::string text;
  size_t bufferSize;  // what CoTaskMemAlloc gave the text; 0 without one
};

inline Outcome Call(PelorinInvokeFunction invoke, const char* spec, const char* json) {
  static char untouched[] = "untouched";
  char* out = untouched;
  Outcome outcome{invoke(spec, json, &out), false, {}, 0};
  if (out != untouched) {
    outcome.hasText = true;
    outcome.text = out;
    Microsoft::WRL::ComPtr<IMalloc> malloc;
    if (CoGetMalloc(1, malloc.GetAddressOf()) == S_OK) outcome.bufferSize = malloc->GetSize(out);
    CoTaskMemFree(out);
  }
  return outcome;
}

inline Outcome Call(PelorinInvokeFunction invoke, const std::string& spec,
                    const std::string& json) {
  return Call(invoke, spec.c_str(), json.c_str());
}

// The export of the Pelorin.dll beside this executable, loaded on first use
// and kept for the process, as most hosts keep it; null when it cannot be had.
inline PelorinInvokeFunction ProcessInvoke() {
  static const PelorinInvokeFunction invoke = PelorinLibrary().KeepLoaded();
  return invoke;
}

// Call() through ProcessInvoke().
inline Outcome CallPelorin(const char* spec, const char* json) {
  return Call(ProcessInvoke(), spec, json);
}

inline Outcome CallPelorin(const std::string& spec, const std::string& json) {
  return Call(ProcessInvoke(), spec.c_str(), json.c_str());
}

// Expects `outcome` to have `status` and, with a `text`, exactly that text
// in *out; with a null `text`, *out untouched.
inline void ExpectOutcome(const Outcome& outcome, int32_t status, const char* text) {
  EXPECT_EQ(outcome.status, status);
  EXPECT_EQ(outcome.hasText, text != nullptr);
  if (text != nullptr) {
    EXPECT_EQ(outcome.text, text);
  }
}

// Whether any Pelorin.dll is mapped into this process.
inline bool PelorinIsMapped() { return GetModuleHandleW(kPelorinDllName) != nullptr; }

}  // namespace pelorin::test
