#include "pelorin.h"

#include <utility>

#include "automation/object_registry.h"
#include "automation/scoped_variant.h"
#include "bridge/call_arguments.h"
#include "bridge/call_lock.h"
#include "bridge/call_spec.h"
#include "bridge/invoke_status.h"
#include "bridge/render_result.h"
#include "bridge/signature_choice.h"
#include "text/parameter_text.h"

namespace pelorin {
namespace {

const OLECHAR* AsOleText(const char16_t* text) {
  static_assert(sizeof(OLECHAR) == sizeof(char16_t), "16-bit OLECHAR");
  return reinterpret_cast<const OLECHAR*>(text);
}

struct AttemptOutcome {
  HRESULT hr;
  bool reachedServer;  // the member was called (or its name looked up)
  bool endsCall;       // no other signature is to be tried: hr is the status
};

// One attempt with one signature. Gives the call's HRESULT, or the mismatch
// found while building the arguments (then nothing is called), or a failure
// that ends the whole call (memory that cannot be had, a string that is not
// UTF-8). The arguments are released before it returns.
AttemptOutcome Attempt(const AutomationObject& object, const OLECHAR* name,
                       const ParameterText& params, const MethodRecord& record,
                       ScopedVariant& result) {
  CallArguments arguments;
  const HRESULT built = BuildArguments(params, record, arguments);
  if (built == E_OUTOFMEMORY || built == E_INVALIDARG) return {built, false, true};
  if (built != S_OK) return {built, false, false};
  const HRESULT hr = object.CallMethod(record.invokeKind, name, arguments.Count(),
                                       arguments.Args(), result.Receive());
  ReleaseArguments(arguments);
  return {hr, true, false};
}

// Failures of the call's own texts: kRefusedStatus for refused text, and
// kStatusOutOfMemory.
InvokeStatus TextFailure(TextStatus status, InvokeStatus refusedStatus) {
  return status == TextStatus::kOutOfMemory ? kStatusOutOfMemory : refusedStatus;
}

// The call flow. Every failure is a returned status; everything it
// allocates is owned by a local and released on every path.
InvokeStatus RunCall(const char* spec, const char* jsonParams, char** out) {
  DecodedCallSpec call;
  const TextStatus decoded = call.Decode(spec);
  if (decoded != TextStatus::kOk) return TextFailure(decoded, kStatusNotUtf8);

  // The parameter text is parsed before any object is touched: a text that
  // does not parse creates nothing.
  ParameterText params;
  const TextStatus parsed = params.Parse(jsonParams);
  if (parsed != TextStatus::kOk) return TextFailure(parsed, kStatusBadParameterText);
  const uint32_t argumentCount = params.Count();

  AutomationObject* object = nullptr;
  // A thread whose COM start-up failed gets that HRESULT; nothing is kept.
  const HRESULT created = GetOrCreateObject(call.Parts().clsidText, object);
  if (FAILED(created)) return created;
  if (object == nullptr) return kStatusEmptyClassText;

  const OLECHAR* name = AsOleText(call.MethodName());
  uint32_t count = 0;
  const HRESULT counted = object->FindMethods(name, count, nullptr);
  if (FAILED(counted)) return counted;
  if (count == 0) return kStatusNotFound;
  MethodRecords records;
  if (!records.assign(count, MethodRecord())) return kStatusOutOfMemory;
  // The filling walk is given the list's own size, so it writes no record
  // past the list's end; it reports how many it filled.
  count = static_cast<uint32_t>(records.size());
  const HRESULT filled = object->FindMethods(name, count, records.data());
  if (FAILED(filled)) return filled;

  // Signatures that take exactly as many values are tried first, in
  // type-information order; only when there is none, those that can leave
  // out trailing optional parameters, in the same order.
  const bool leavingOut = LeavesOut(records.data(), count, argumentCount);
  // A failed walk reports the last server's answer; only when no attempt
  // reached the server, the last mismatch found while building.
  bool tried = false;
  bool reachedServer = false;
  InvokeStatus serverStatus = kStatusOk;
  InvokeStatus buildStatus = kStatusOk;
  for (uint32_t i = 0; i < count; ++i) {
    const MethodRecord& record = records[i];
    if (!Takes(record, argumentCount, leavingOut)) continue;
    tried = true;
    ScopedVariant result;
    const AttemptOutcome attempt = Attempt(*object, name, params, record, result);
    if (attempt.hr == S_OK) return RenderResult(std::move(result), out);
    if (attempt.endsCall) return attempt.hr;
    // Any other value is a failed call, S_FALSE included (which the host
    // then reads as kStatusSFalse); the next signature that takes the values
    // is tried.
    if (attempt.reachedServer) {
      reachedServer = true;
      serverStatus = attempt.hr;
    } else {
      buildStatus = attempt.hr;
    }
  }
  if (!tried) return kStatusBadArgumentCount;
  return reachedServer ? serverStatus : buildStatus;
}

}  // namespace
}  // namespace pelorin

// The export. Its declaration in the public header is the one hosts see.
extern "C" int32_t PELORIN_CALL Invoke(const char* spec, const char* jsonParams,
                                       char** out) {
  using namespace pelorin;
  if (spec == nullptr || out == nullptr) return kStatusNullPointer;
  CallLock& lock = TheCallLock();
  if (!lock.Ready()) return kStatusOutOfMemory;
  // One call at a time, from load to unload; the holding thread may re-enter.
  const CallLockHolder holder(lock);
  return RunCall(spec, jsonParams, out);
}
