// The process-wide map from CLSID text to the Automation object made for it.
//
// It takes no lock of its own: Invoke holds the module's call lock around
// every use, so one thread at a time is inside, and the only other way in is
// the same thread re-entering while an object is being created (a server or
// COM calling back into the host, which calls Invoke again). Entries are
// published in their final state only, so such a call never sees a
// half-made one. Objects are used unmarshalled from whatever thread calls.
#pragma once

#include <cstddef>
#include <string_view>

#include "automation/automation_object.h"

namespace pelorin {

// How the creation of an object for a class text went, step by step.
struct ObjectCreation {
  // CLSIDFromString's answer. Creation goes on whatever it is: for text it
  // does not accept, the CLSID stays all zeros and CoCreateInstance fails.
  HRESULT classText;
  // CoInitialize's answer on the calling thread.
  HRESULT startup;
  // CoCreateInstance's answer; E_ABORT when the start-up failure stopped
  // creation before it.
  HRESULT created;

  // The thread's COM start-up failed (RPC_E_CHANGED_MODE, a thread in the
  // multithreaded apartment, does not count): nothing was created.
  bool StartupFailed() const { return FAILED(startup) && startup != RPC_E_CHANGED_MODE; }
};

// Creates an object for the NUL-terminated `clsidText` on the calling
// thread, the one way every object is made: CLSIDFromString, CoInitialize
// (never undone), CoCreateInstance of an in-process IDispatch. Sets
// `object.dispatch` (one reference, now the caller's) when it succeeded.
// The registry makes its objects with it, and pelorin-call's describer
// makes the one it looks at.
ObjectCreation CreateObject(const char16_t* clsidText, AutomationObject& object);

class ObjectRegistry {
 public:
  ObjectRegistry() = default;
  // Frees the entries and their keys only. The objects are deliberately not
  // deleted and their interfaces not released: COM may already be gone from
  // the process at unload, and the objects live until the process ends.
  ~ObjectRegistry();
  ObjectRegistry(const ObjectRegistry&) = delete;
  ObjectRegistry& operator=(const ObjectRegistry&) = delete;

  // Returns an HRESULT. Sets `object` to null for an empty text; otherwise
  // to the object kept for exactly this text, created on first request
  // (CLSIDFromString, CoInitialize, CoCreateInstance for IDispatch in
  // process). A failure of the class (text that is no class, creation
  // refused) is kept too, with a null dispatch, and never retried. A failure
  // of the calling thread's COM start-up (CoInitialize failing other than
  // with RPC_E_CHANGED_MODE) is returned, keeps nothing and leaves `object`
  // null, so that a later request can still create the object. Returns
  // E_OUTOFMEMORY when the entry's memory cannot be had; then no entry is
  // added and no object is kept.
  HRESULT GetOrCreateObject(std::u16string_view clsidText,
                            AutomationObject*& object);

  size_t Size() const { return size_; }

 private:
  // One class text and its object. The key is a NUL-terminated copy of the
  // text, from operator new[](std::nothrow), owned by the registry.
  struct Entry {
    char16_t* key;
    size_t length;  // units, the NUL not counted
    AutomationObject* object;
    std::u16string_view Key() const { return std::u16string_view(key, length); }
  };

  // The position of `text` in the sorted entries, or where it would go.
  // Keys compare as unsigned 16-bit units; no case folding or trimming.
  size_t LowerBound(std::u16string_view text) const;
  bool Holds(size_t position, std::u16string_view text) const {
    return position < size_ && entries_[position].Key() == text;
  }
  // Room for one more entry; false when it cannot be had.
  bool ReserveOneMore();

  Entry* entries_ = nullptr;  // sorted by key; from operator new[](std::nothrow)
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The module's registry, constructed at load and destroyed at unload.
ObjectRegistry& TheObjectRegistry();

// TheObjectRegistry().GetOrCreateObject(clsidText, object).
HRESULT GetOrCreateObject(std::u16string_view clsidText,
                          AutomationObject*& object);

}  // namespace pelorin
