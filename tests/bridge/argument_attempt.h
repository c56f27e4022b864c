// One BuildArguments over a parameter text for a method record of given
// types, as the bridge's unit tests make it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/call_arguments.h"
#include "text/parameter_text.h"

namespace pelorin::test {

// One BuildArguments over `json` for parameters of `types`, by reference
// where `byRef` says 1, [out]-only where `outOnly` does.
struct Attempt {
  Attempt(const char* json, std::vector<uint32_t> types,
          std::vector<uint8_t> byRef, std::vector<uint8_t> outOnly = {}) {
    EXPECT_EQ(params.Parse(json), TextStatus::kOk) << json;
    record.paramCount = static_cast<int32_t>(types.size());
    record.requiredCount = record.paramCount;
    outOnly.resize(types.size(), 0);
    record.paramTypes = std::move(types);
    record.byRefFlags = std::move(byRef);
    record.outOnlyFlags = outOnly;
    record.invokeKind = INVOKE_FUNC;
    hr = BuildArguments(params, record, arguments, &failedParameter);
  }
  const VARIANTARG& At(uint32_t position) { return arguments.Args()[position]; }
  // Whether `pointer` lies inside the arguments object itself, where the
  // stores of a short parameter list live.
  bool Inside(const void* pointer) const {
    const char* begin = reinterpret_cast<const char*>(&arguments);
    const char* p = static_cast<const char*>(pointer);
    return p >= begin && p < begin + sizeof arguments;
  }

  ParameterText params;
  MethodRecord record;
  CallArguments arguments;
  HRESULT hr = E_FAIL;
  uint32_t failedParameter = 99;  // what BuildArguments names, if it fails
};

}  // namespace pelorin::test
