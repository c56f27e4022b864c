// One call of the linked-in Invoke with everything it could leave behind
// counted before and after: C++ heap blocks, BSTRs, VARIANTs, CoTaskMem
// blocks, and the fixture's live objects and references.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "automation/platform_recorder.h"
#include "tests/reliability/counting_heap.h"

namespace pelorin::reliability {

struct Snapshot {
  HeapCounts heap;
  PlatformRecord platform;
  LONG fixtureObjects = 0;
  LONG fixtureReferences = 0;
  LONG fixtureInvokes = 0;
  size_t registryEntries = 0;
};

// Allocates nothing.
Snapshot TakeSnapshot(const PlatformRecorder& recorder);

struct ObservedCall {
  int32_t status = 0;
  bool outTouched = false;   // *out no longer holds the caller's value
  bool textProduced = false; // *out holds a live CoTaskMem block of the library
  std::string text;          // its content; the block itself is freed
  bool reachedFixture = false;
  // By-reference strings of the library that the fixture freed and
  // replaced (its TakeBstrRef and TakeVariantRef do): those BSTRs left
  // through the server's own SysFreeString and are taken off the books.
  size_t stringsFreedByServer = 0;
  Snapshot before;
  Snapshot after;  // with the result text still held by the host
};

// Makes the call with *out set to a sentinel and frees a handed-back text as
// the host does. `arm` runs just before Invoke and `disarm` right after it,
// so that what they set up applies to the library's code only.
ObservedCall Observe(PlatformRecorder& recorder, const char* spec, const char* json,
                     void (*arm)() = nullptr, void (*disarm)() = nullptr);

// What the call left behind, or an empty text when it left nothing: every
// count back where it was, the result text (if any) the only new CoTaskMem
// block, and *out untouched unless that text was produced.
std::string Leftovers(const ObservedCall& call);

// Whether the call made the library keep a new registry entry (a class text
// seen for the first time), which is the one thing a call may keep.
inline bool AddedRegistryEntry(const ObservedCall& call) {
  return call.after.registryEntries != call.before.registryEntries;
}

}  // namespace pelorin::reliability
