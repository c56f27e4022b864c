// The process-wide map from CLSID text to the Automation object made for it.
//
// No lock guards it: the host makes one call at a time, and every call for
// one text on the thread that made the first (the object lives in that
// thread's single-threaded apartment and its pointer is used unmarshalled).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "automation/automation_object.h"

namespace pelorin {

class ObjectRegistry {
 public:
  ObjectRegistry() = default;
  // Frees the entries and their keys only. The objects are deliberately not
  // deleted and their interfaces not released: COM may already be gone from
  // the process at unload, and the objects live until the process ends.
  ~ObjectRegistry() = default;
  ObjectRegistry(const ObjectRegistry&) = delete;
  ObjectRegistry& operator=(const ObjectRegistry&) = delete;

  // Null for an empty text. Otherwise the object kept for exactly this text,
  // created on first request (CLSIDFromString, CoInitialize, CoCreateInstance
  // for IDispatch in process). A failed creation is kept too, with a null
  // dispatch, and never retried. Throws std::bad_alloc; then no entry is
  // added.
  AutomationObject* GetOrCreateObject(std::u16string_view clsidText);

  size_t Size() const { return objects_.size(); }

 private:
  // Keys compare as unsigned 16-bit units; no case folding or trimming. The
  // comparator lets a lookup take a view, so finding an existing object
  // copies nothing.
  std::map<std::u16string, AutomationObject*, std::less<>> objects_;
};

// The module's registry, constructed at load and destroyed at unload.
ObjectRegistry& TheObjectRegistry();

// TheObjectRegistry().GetOrCreateObject(clsidText).
AutomationObject* GetOrCreateObject(std::u16string_view clsidText);

}  // namespace pelorin
