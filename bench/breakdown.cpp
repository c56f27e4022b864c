/*
 * Splits one call into its steps and times each beside the COM work it contains. BreakDown has
 * Prepare carry out the whole call once, which leaves in Prepared the input the steps need. Steps
 * wraps every step in a callable that borrows this state, paired with a direct counterpart where
 * there is one. BatchFor then sizes a batch for each callable, PerCall times the batches round by
 * round, and the medians go to m.steps. Prepared and the CaseMeasurement must outlive the
 * callables.
 */
#include "bench/breakdown.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "automation/object_registry.h"
#include "automation/scoped_variant.h"
#include "bridge/call_arguments.h"
#include "bridge/call_spec.h"
#include "pelorin.h"
#include "bridge/render_result.h"
#include "text/parameter_text.h"
#include "text/utf.h"
#include "bench/stopwatch.h"

namespace pelorin::bench {
namespace {

// The call flow's names are views that end in a NUL unit.
const OLECHAR* AsOle(std::u16string_view text) {
  return reinterpret_cast<const OLECHAR*>(text.data());
}

// A step and its required counterpart, each a callable made once per call.
struct Step {
  std::string name;
  std::function<void()> ours;
  std::function<void()> required;  // empty when the step holds no COM work
  bool within = false;             // a part of the step before it
  bool whole = false;              // the steps together, not summed
};

// Mean microseconds of one call. The clock is read once on either side of the batch, so its own
// cost is spread over all the calls. `calls` must not be 0, which BatchFor ensures.
double PerCall(const std::function<void()>& call, uint32_t calls) {
  const double start = NowMicros();
  for (uint32_t i = 0; i < calls; ++i) call();
  return (NowMicros() - start) / calls;
}

uint32_t BatchFor(const std::function<void()>& call, double batchMicros) {
  // One untimed call first, so that first-use costs do not inflate the estimate and shrink the
  // batch.
  call();
  // The lower bound keeps the division below finite when three calls are too short for the clock
  // to see.
  const double estimate = std::max(PerCall(call, 3), 0.005);
  // With batchMicros 15000, an estimate of 2 gives 7500 calls, and an estimate of 10000 gives 1.5,
  // raised to 3. The upper limit also keeps the value within uint32_t.
  return static_cast<uint32_t>(std::clamp(batchMicros / estimate, 3.0, 5e6));
}

// What the steps share: the call as the flow has it just before each step.
struct Prepared {
  std::string spec;
  std::string json;
  std::unique_ptr<DecodedCallSpec> decoded;
  CallSpec call;
  ParameterText params;
  AutomationObject* object = nullptr;
  MethodRecord record;
  ScopedVariant sample;  // a result as the call returns it
  ArgumentSet directArgs;
  CallArguments builtArgs;
};

// Runs the call flow once, in order, since the later stages use what the earlier ones left in `p`.
// Returns false at the first stage that fails.
bool Prepare(CaseMeasurement& m, Prepared& p) {
  p.spec = m.spec;
  p.json = m.json;
  p.decoded = std::make_unique<DecodedCallSpec>();
  if (p.decoded->Decode(p.spec.c_str()) != TextStatus::kOk) return false;
  p.call = p.decoded->Parts();
  if (p.params.Parse(p.json.c_str()) != TextStatus::kOk) return false;
  if (GetOrCreateObject(p.call.clsidText, p.object) != S_OK) return false;
  if (p.object == nullptr || p.object->dispatch == nullptr) return false;
  uint32_t count = 0;
  p.object->FindMethods(AsOle(p.call.methodName), count, nullptr);
  std::vector<MethodRecord> records(count);
  // The first call gave the number of records, this one fills them. `count` is passed again, so
  // the search below goes by its value and not by the vector's size.
  p.object->FindMethods(AsOle(p.call.methodName), count, records.data());
  const auto fits = std::find_if(records.begin(), records.begin() + count,
                                 [&](const MethodRecord& r) {
                                   // The sign is tested before the cast, since -1 would become
                                   // 4294967295.
                                   return r.paramCount >= 0 &&
                                          static_cast<uint32_t>(r.paramCount) ==
                                              p.params.Count();
                                 });
  if (fits == records.begin() + count) return false;
  p.record = *fits;
  if (BuildArguments(p.params, p.record, p.builtArgs) != S_OK) return false;
  if (!p.directArgs.Build(m.c.args)) return false;
  // A real call on the object, whose result stays in `p.sample` for the render step to copy. Even
  // a success code other than S_OK stops the breakdown.
  return p.object->CallMethod(p.record.invokeKind, AsOle(p.call.methodName),
                              p.builtArgs.Count(), p.builtArgs.Args(),
                              p.sample.Receive()) == S_OK;
}

// The callables hold `dispatch` as a plain pointer without a reference count of its own, so
// m.object must stay set while they are in use. `name` refers to m.name, not to a local, and so
// remains valid after the return.
std::vector<Step> Steps(CaseMeasurement& m, Prepared& p) {
  IDispatch* dispatch = m.object.Get();
  const std::wstring& name = m.name;
  std::vector<Step> steps;
  steps.push_back({"call text: UTF-8 to UTF-16, split",
                   [&p] {
                     DecodedCallSpec call;
                     call.Decode(p.spec.c_str());
                   },
                   nullptr});
  steps.push_back({"parameter text: parse",
                   [&p] {
                     ParameterText params;
                     params.Parse(p.json.c_str());
                   },
                   nullptr});
  steps.push_back({"object: registry lookup",
                   [&p] {
                     AutomationObject* object = nullptr;
                     GetOrCreateObject(p.call.clsidText, object);
                   },
                   nullptr});
  steps.push_back({"FindMethods twice, records",
                   [&p] {
                     // As the call flow keeps them: a few in place.
                     const OLECHAR* method = AsOle(p.call.methodName);
                     uint32_t count = 0;
                     p.object->FindMethods(method, count, nullptr);
                     MethodRecords records;
                     if (!records.assign(count, MethodRecord())) return;
                     count = static_cast<uint32_t>(records.size());
                     p.object->FindMethods(method, count, records.data());
                   },
                   [dispatch, &name] {
                     WalkTypeInfo(dispatch, name);
                     WalkTypeInfo(dispatch, name);
                   }});
  steps.push_back({"arguments: build, release",
                   [&p] {
                     CallArguments arguments;
                     BuildArguments(p.params, p.record, arguments);
                     ReleaseArguments(arguments);
                   },
                   [&m] {
                     ArgumentSet arguments;
                     arguments.Build(m.c.args);
                   }});
  // The method really runs on every timed call. Both sides reuse arguments built in Prepare, so no
  // building cost enters this step.
  steps.push_back({"CallMethod: GetIDsOfNames, Invoke",
                   [&p] {
                     ScopedVariant result;
                     p.object->CallMethod(p.record.invokeKind,
                                          AsOle(p.call.methodName),
                                          p.builtArgs.Count(), p.builtArgs.Args(),
                                          result.Receive());
                   },
                   [dispatch, &name, &p] {
                     DISPID dispid = DISPID_UNKNOWN;
                     LookUpName(dispatch, name, dispid);
                     ScopedVariant result;
                     InvokeMethod(dispatch, dispid, p.directArgs, result.Receive());
                   }});
  // Both sides copy the sample result first; the required side only
  // clears it, so the difference is the rendering alone.
  steps.push_back({"render: result to text",
                   [&p] {
                     ScopedVariant result;
                     VariantCopy(result.Receive(), p.sample.AsInput());
                     char* out = nullptr;
                     RenderResult(std::move(result), &out);
                     if (out) CoTaskMemFree(out);
                   },
                   [&p] {
                     ScopedVariant result;
                     VariantCopy(result.Receive(), p.sample.AsInput());
                   }});
  // What no rendering can avoid: a new buffer of the text's size for the
  // host, written once. Under Wine a large one is fresh memory every time.
  const size_t size = m.c.expected.size() + 1;
  // `size` is captured by value because the local is gone when the step runs.
  steps.push_back({"within: new result buffer, written",
                   [size] {
                     void* buffer = Platform().coTaskMemAlloc(size);
                     std::memset(buffer, 'x', size);
                     CoTaskMemFree(buffer);
                   },
                   nullptr, true});
  steps.push_back({"whole call, Invoke linked in",
                   [&p] {
                     char* out = nullptr;
                     ::Invoke(p.spec.c_str(), p.json.c_str(), &out);
                     if (out) CoTaskMemFree(out);
                   },
                   [dispatch, &name, &m] { RequiredCall(dispatch, name, m.c.args); },
                   false, true});
  return steps;
}

}  // namespace

void BreakDown(CaseMeasurement& m, int rounds, double batchMicros) {
  auto p = std::make_unique<Prepared>();
  if (!Prepare(m, *p)) return;
  const std::vector<Step> steps = Steps(m, *p);

  struct Timed {
    uint32_t oursBatch = 0;
    uint32_t requiredBatch = 0;
    std::vector<double> ours;
    std::vector<double> required;
  };
  std::vector<Timed> timed(steps.size());
  for (size_t s = 0; s < steps.size(); ++s) {
    // Each side gets its own batch size, so a cheap counterpart runs more calls and both batches
    // last about equally long.
    timed[s].oursBatch = BatchFor(steps[s].ours, batchMicros);
    if (steps[s].required) {
      timed[s].requiredBatch = BatchFor(steps[s].required, batchMicros);
    }
  }
  // One batch of everything per round, rather than all batches of one step in a row, so that a
  // slow spell of the machine is spread over the steps and the medians can discard it.
  for (int round = 0; round < rounds; ++round) {
    for (size_t s = 0; s < steps.size(); ++s) {
      timed[s].ours.push_back(PerCall(steps[s].ours, timed[s].oursBatch));
      if (steps[s].required) {
        timed[s].required.push_back(
            PerCall(steps[s].required, timed[s].requiredBatch));
      }
    }
  }

  for (size_t s = 0; s < steps.size(); ++s) {
    // Appended, so a second BreakDown on the same `m` adds the rows again. A step without a
    // counterpart hands Median an empty vector.
    m.steps.push_back({steps[s].name, Median(timed[s].ours), Median(timed[s].required),
                       steps[s].within, steps[s].whole});
  }
}

}  // namespace pelorin::bench
