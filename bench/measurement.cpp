/*
 * Takes one case from its description to figures: PrepareCase builds the texts, the object and the
 * floor call and checks the results once, CalibrateBatches picks batch sizes, and TimeBatch runs
 * CallOnce in a loop. The timed calls discard their results, so correctness rests on the checks in
 * PrepareCase, which must come first. CountAllocations runs its own loops outside the timing.
 */
#include "bench/measurement.h"

#include <algorithm>

#include "pelorin.h"
#include "bench/stopwatch.h"

namespace pelorin::bench {
namespace {

// UTF-8 text of a result, through the platform's own conversion; empty when
// it has none.
std::string ResultText(const ScopedVariant& result) {
  ScopedVariant text;
  std::string narrow;
  if (VariantChangeType(text.Receive(), result.AsInput(), 0, VT_BSTR) == S_OK &&
      text.Get()->bstrVal != nullptr) {
    // The length comes from the BSTR, not from a terminator, so embedded nulls survive. With an
    // explicit length the conversion adds no terminator either, and `bytes` is exactly the text;
    // an empty BSTR gives 0 bytes.
    const BSTR bstr = text.Get()->bstrVal;
    const int units = static_cast<int>(SysStringLen(bstr));
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, bstr, units, nullptr, 0, nullptr, nullptr);
    narrow.resize(bytes);
    WideCharToMultiByte(CP_UTF8, 0, bstr, units, narrow.data(), bytes, nullptr, nullptr);
  }
  return narrow;
}

std::string Shortened(const std::string& text) {
  return text.size() <= 40 ? text : text.substr(0, 40) + "...";
}

void CheckInvoke(CaseMeasurement& m, const char* how, PelorinInvokeFunction invoke) {
  char* out = nullptr;
  const int32_t status = invoke(m.spec.c_str(), m.json.c_str(), &out);
  // Copied before the buffer is freed; a null result compares as empty text.
  const std::string text = out ? out : "";
  if (out) CoTaskMemFree(out);
  if (status != 0) {
    char hex[16];
    wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(status));
    m.problems.push_back(std::string(how) + " returned status " + hex);
  } else if (text != m.c.expected) {
    m.problems.push_back(std::string(how) + " gave \"" + Shortened(text) +
                         "\" (" + std::to_string(text.size()) + " bytes)");
  }
}

}  // namespace

// Only a failed creation stops the preparation. Other failures are added to `problems` and the
// case goes on, so true does not mean that every check passed.
bool PrepareCase(CaseMeasurement& m, PelorinInvokeFunction exported) {
  m.spec = SpecText(m.c);
  m.json = JsonText(m.c);
  m.name = Widen(m.c.method);
  m.exported = exported;

  CLSID clsid;
  if (CLSIDFromProgID(Widen(m.c.classText).c_str(), &clsid) != S_OK ||
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                       reinterpret_cast<void**>(m.object.ReleaseAndGetAddressOf())) != S_OK) {
    m.problems.push_back("cannot create " + m.c.classText);
    return false;
  }
  if (m.floor.Prepare(m.object.Get(), m.name, m.c.args) != S_OK) {
    m.problems.push_back("the floor call cannot be prepared");
  }

  CheckInvoke(m, "Invoke (exported)", exported);
  // The allocation counts use the linked-in Invoke and the timings the export, so both have to
  // give the expected text.
  CheckInvoke(m, "Invoke (linked in)", ::Invoke);
  ScopedVariant result;
  const HRESULT hr = RequiredCall(m.object.Get(), m.name, m.c.args, &result);
  if (hr != S_OK || ResultText(result) != m.c.expected) {
    m.problems.push_back("the direct call did not give the expected result");
  }
  return true;
}

void CallOnce(CaseMeasurement& m, Path path) {
  switch (path) {
    case kExported: {
      // Freeing the result text is part of the timed call.
      char* out = nullptr;
      m.exported(m.spec.c_str(), m.json.c_str(), &out);
      if (out) CoTaskMemFree(out);
      break;
    }
    case kRequired:
      RequiredCall(m.object.Get(), m.name, m.c.args);
      break;
    case kFloor:
      m.floor.Call();
      break;
    default:
      break;
  }
}

// `calls` must not be 0, as it is the divisor; CalibrateBatches gives at least 3.
double TimeBatch(CaseMeasurement& m, Path path, uint32_t calls) {
  const double start = NowMicros();
  for (uint32_t i = 0; i < calls; ++i) CallOnce(m, path);
  return (NowMicros() - start) / calls;
}

void CalibrateBatches(CaseMeasurement& m, double targetMicros) {
  for (int p = 0; p < kInProcessPaths; ++p) {
    const Path path = static_cast<Path>(p);
    // One untimed call first keeps first-use costs out of the estimate.
    CallOnce(m, path);
    // A first estimate from a few calls, then one from a batch of about a
    // tenth of the target.
    double perCall = TimeBatch(m, path, 3);
    // With a 20,000 us target and 5 us a call this is 400 calls; if those confirm 5 us, the final
    // batch is 4,000. The 0.01 us floor keeps a near-zero reading from blowing up the quotient.
    const double tenth = std::max(1.0, targetMicros / 10 / std::max(perCall, 0.01));
    perCall = TimeBatch(m, path, static_cast<uint32_t>(tenth));
    m.estimate[p] = perCall;
    const double calls = targetMicros / std::max(perCall, 0.01);
    m.batch[p] = static_cast<uint32_t>(std::clamp(calls, 3.0, 5e6));
  }
}

void CountAllocations(CaseMeasurement& m, uint32_t calls) {
  StartCounting();
  for (uint32_t i = 0; i < calls; ++i) {
    char* out = nullptr;
    ::Invoke(m.spec.c_str(), m.json.c_str(), &out);
    if (out) CoTaskMemFree(out);
  }
  m.invokeAllocations = StopCounting();

  // A fresh count, so that the two totals stay separate.
  StartCounting();
  for (uint32_t i = 0; i < calls; ++i) RequiredCall(m.object.Get(), m.name, m.c.args);
  m.requiredAllocations = StopCounting();
  m.countedCalls = calls;
}

}  // namespace pelorin::bench
