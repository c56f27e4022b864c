/*
 * Brackets one library call between two sets of counters and turns the differences into text.
 * Observe snapshots, makes the call, asks the fixture whether and how it was reached, and
 * snapshots again before touching the result text. It then settles the BSTR count for a string the
 * fixture itself freed. Leftovers works from the finished ObservedCall alone, so it has to run on
 * the adjusted numbers.
 */
#include "tests/reliability/observed_call.h"

#include <oaidl.h>

#include "automation/object_registry.h"
#include "pelorin.h"
#include "fixture_probe.h"

namespace pelorin::reliability {
namespace {

constexpr DISPID kTakeBstrRef = 109;
constexpr DISPID kTakeVariantRef = 133;

// Observe compares this address, not the characters, so a returned text reading "sentinel" still
// counts as written.
char g_sentinel[] = "sentinel";

// The fixture's ...Ref members free what a by-reference BSTR points to, and
// TakeVariantRef clears the VARIANT it is given.
size_t StringsTheFixtureFreed(const FixtureCall& last) {
  if (last.cArgs != 1) return 0;
  const FixtureArg& arg = last.args[0];
  if (last.dispid == kTakeBstrRef && arg.vt == (VT_BSTR | VT_BYREF) &&
      arg.text != nullptr) {
    return 1;
  }
  if (last.dispid == kTakeVariantRef && arg.vt == (VT_VARIANT | VT_BYREF) &&
      arg.innerVt == VT_BSTR && arg.text != nullptr) {
    return 1;
  }
  return 0;
}

std::string Difference(const char* what, int64_t before, int64_t after) {
  // Equal counts add nothing, so results can be chained; 2 and 3 for "live BSTRs" give "live BSTRs
  // 2 -> 3; ".
  if (before == after) return std::string();
  return std::string(what) + " " + std::to_string(before) + " -> " +
         std::to_string(after) + "; ";
}

}  // namespace

Snapshot TakeSnapshot(const PlatformRecorder& recorder) {
  Snapshot s;
  s.heap = Heap();
  s.platform = recorder.Record();
  // With no counters to read, the fixture fields keep their zeros, so a first invoke still shows
  // as a change from 0.
  if (const FixtureCounters* counters = FixtureCountersNow()) {
    s.fixtureObjects = counters->objectsAlive;
    s.fixtureReferences = counters->references;
    s.fixtureInvokes = counters->invokeCalls;
  }
  s.registryEntries = TheObjectRegistry().Size();
  return s;
}

ObservedCall Observe(PlatformRecorder& recorder, const char* spec, const char* json,
                     void (*arm)(), void (*disarm)()) {
  ObservedCall call;
  char* out = g_sentinel;
  call.before = TakeSnapshot(recorder);
  if (arm != nullptr) arm();
  call.status = Invoke(spec, json, &out);
  if (disarm != nullptr) disarm();
  // The last-call record is read only if the invoke count moved; otherwise it could describe an
  // earlier call.
  call.reachedFixture = FixtureCountersNow() != nullptr &&
                        FixtureCountersNow()->invokeCalls != call.before.fixtureInvokes;
  if (call.reachedFixture) {
    call.stringsFreedByServer = StringsTheFixtureFreed(*FixtureLastCall());
  }
  // Must precede the copy into call.text, whose allocation would otherwise count as a leftover
  // heap block.
  call.after = TakeSnapshot(recorder);
  call.outTouched = out != g_sentinel;
  call.textProduced = call.outTouched && recorder.IsLiveTaskBlock(out);
  if (call.textProduced) {
    call.text = out;
    recorder.HostFree(out);
  }
  // Only a surplus of exactly one is written off: 4 before and 5 after becomes 4, while 6 after
  // stays and is reported.
  if (call.stringsFreedByServer != 0 &&
      call.after.platform.liveStrings == call.before.platform.liveStrings + 1) {
    recorder.ForgetLiveStrings();
    call.after.platform.liveStrings = call.before.platform.liveStrings;
  }
  return call;
}

std::string Leftovers(const ObservedCall& call) {
  const Snapshot& b = call.before;
  const Snapshot& a = call.after;
  std::string found;
  if (!AddedRegistryEntry(call)) {
    found += Difference("live heap blocks", b.heap.Live(), a.heap.Live());
  }
  found += Difference("live BSTRs", b.platform.liveStrings, a.platform.liveStrings);
  found += Difference("live VARIANTs", b.platform.liveVariants, a.platform.liveVariants);
  // A produced text is still live in the second snapshot, so 5 blocks before and 6 after balance.
  found += Difference("live CoTaskMem blocks",
                      b.platform.liveTaskBlocks + (call.textProduced ? 1 : 0),
                      a.platform.liveTaskBlocks);
  // A new registry entry holds the object made for it, with one reference.
  const LONG kept = AddedRegistryEntry(call) && a.fixtureObjects == b.fixtureObjects + 1 ? 1 : 0;
  // With kept at 1, 2 objects before and 3 after match; growth by two leaves kept at 0 and shows
  // as 2 -> 4.
  found += Difference("live fixture objects", b.fixtureObjects + kept, a.fixtureObjects);
  found += Difference("fixture references", b.fixtureReferences + kept, a.fixtureReferences);
  if (call.outTouched && !call.textProduced) found += "*out set to a foreign block; ";
  if (call.outTouched && call.status != 0) found += "*out set on failure; ";
  if (a.platform.overflowed) found += "counting tables overflowed; ";
  if (a.platform.badHostFree) found += "bad host free; ";
  return found;
}

}  // namespace pelorin::reliability
