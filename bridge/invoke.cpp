#include "bridge/invoke.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "automation/object_registry.h"
#include "automation/scoped_variant.h"
#include "bridge/call_arguments.h"
#include "bridge/call_spec.h"
#include "bridge/invoke_status.h"
#include "bridge/render_result.h"
#include "text/parameter_text.h"

namespace pelorin {
namespace {

constexpr uint32_t kInlineRecords = 4;

const OLECHAR* AsOleText(const char16_t* text) {
  static_assert(sizeof(OLECHAR) == sizeof(char16_t), "16-bit OLECHAR");
  return reinterpret_cast<const OLECHAR*>(text);
}

// One attempt with one signature. Returns the call's HRESULT, or the
// mismatch found while building the arguments (then nothing is called).
// The arguments are released before it returns. Throws.
HRESULT Attempt(const AutomationObject& object, const OLECHAR* name,
                const ParameterText& params, const MethodRecord& record,
                ScopedVariant& result) {
  CallArguments arguments;
  HRESULT hr = BuildArguments(params, record, arguments);
  if (hr == S_OK) {
    hr = object.CallMethod(record.invokeKind, name, arguments.Count(),
                           arguments.Args(), result.Get());
  }
  ReleaseArguments(arguments);
  return hr;
}

// The call flow. Throws std::bad_alloc and std::range_error (text that is
// not UTF-8); everything it allocates is owned by a local and released on
// every path.
InvokeStatus RunCall(const char* spec, const char* jsonParams, char** out) {
  const DecodedCallSpec call(spec);

  // The parameter text is parsed before any object is touched: a text that
  // does not parse creates nothing.
  ParameterText params;
  if (!params.Parse(jsonParams)) return kStatusNotFound;
  const uint32_t argumentCount = params.Count();

  AutomationObject* object = GetOrCreateObject(call.Parts().clsidText);
  if (object == nullptr) return kStatusNoClass;

  const OLECHAR* name = AsOleText(call.MethodName());
  uint32_t count = 0;
  object->FindMethods(name, count, nullptr);
  if (count == 0) return kStatusNotFound;
  // A name has one record, or a few for a property's accessors: up to
  // kInlineRecords live here, and only a longer list takes a heap array.
  MethodRecord inlineRecords[kInlineRecords];
  std::vector<MethodRecord> heapRecords;
  MethodRecord* records = inlineRecords;
  if (count > kInlineRecords) {
    heapRecords.resize(count);
    records = heapRecords.data();
  }
  object->FindMethods(name, count, records);

  InvokeStatus status = kStatusOk;
  for (uint32_t i = 0; i < count; ++i) {
    const MethodRecord& record = records[i];
    if (record.paramCount < 0 ||
        static_cast<uint32_t>(record.paramCount) != argumentCount) {
      continue;
    }
    ScopedVariant result;
    const HRESULT hr = Attempt(*object, name, params, record, result);
    if (hr == S_OK) return RenderResult(result, out);
    // Any other value, S_FALSE included, is a failed call; the next
    // signature with the same count is tried.
    status = hr;
  }
  return status;
}

}  // namespace
}  // namespace pelorin

extern "C" int32_t __cdecl Invoke(const char* spec, const char* jsonParams,
                                  char** out) {
  using namespace pelorin;
  if (spec == nullptr || out == nullptr) return kStatusNullPointer;
  // The only catch site: no exception leaves the library.
  try {
    return RunCall(spec, jsonParams, out);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  } catch (const std::range_error&) {
    return kStatusBadText;
  } catch (...) {
    return kStatusUnexpected;
  }
}
