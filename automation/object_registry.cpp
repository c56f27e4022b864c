#include "automation/object_registry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "automation/platform.h"

namespace pelorin {
namespace {

// An entry's parts until the registry takes them: on every way out that
// does not publish them, released here, the object's interface included.
struct PendingEntry {
  AutomationObject* object = nullptr;
  char16_t* key = nullptr;

  ~PendingEntry() {
    if (object != nullptr && object->dispatch != nullptr) object->dispatch->Release();
    delete object;
    delete[] key;
  }
  // The registry owns both from now on.
  void Publish() {
    object = nullptr;
    key = nullptr;
  }
};

// Constructed at load as a static of the module and destroyed at unload.
ObjectRegistry g_registry;

}  // namespace

// CoInitialize puts a thread that is in no apartment into a single-threaded
// one and is never undone: the object must outlive this call. A thread that
// already joined the multithreaded apartment gets RPC_E_CHANGED_MODE, and
// CoCreateInstance works from there (for a class that wants a
// single-threaded apartment, COM creates it in one of its own and hands back
// a proxy). For text CLSIDFromString does not accept, the CLSID stays all
// zeros and CoCreateInstance fails.
ObjectCreation CreateObject(const char16_t* clsidText, AutomationObject& object) {
  ObjectCreation steps = {E_FAIL, E_FAIL, E_ABORT};
  CLSID clsid = {};
  steps.classText =
      Platform().clsidFromString(reinterpret_cast<LPCOLESTR>(clsidText), &clsid);
  steps.startup = Platform().coInitialize(nullptr);
  if (steps.StartupFailed()) return steps;
  IDispatch* dispatch = nullptr;
  steps.created = Platform().coCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IDispatch,
                                              reinterpret_cast<void**>(&dispatch));
  if (steps.created == S_OK) object.dispatch = dispatch;
  return steps;
}

ObjectRegistry::~ObjectRegistry() {
  for (size_t i = 0; i < size_; ++i) delete[] entries_[i].key;
  delete[] entries_;
}

size_t ObjectRegistry::LowerBound(std::u16string_view text) const {
  const Entry* const found =
      std::lower_bound(entries_, entries_ + size_, text,
                       [](const Entry& entry, std::u16string_view t) { return entry.Key() < t; });
  return static_cast<size_t>(found - entries_);
}

bool ObjectRegistry::ReserveOneMore() {
  if (size_ < capacity_) return true;
  const size_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
  Entry* const block = new (std::nothrow) Entry[capacity];
  if (block == nullptr) return false;
  std::copy(entries_, entries_ + size_, block);
  delete[] entries_;
  entries_ = block;
  capacity_ = capacity;
  return true;
}

HRESULT ObjectRegistry::GetOrCreateObject(std::u16string_view clsidText,
                                          AutomationObject*& object) {
  object = nullptr;
  if (clsidText.empty()) return S_OK;
  size_t position = LowerBound(clsidText);
  if (Holds(position, clsidText)) {
    object = entries_[position].object;
    return S_OK;
  }

  // Everything the entry needs is had before the COM object exists, so a
  // failed allocation leaves no created object behind: the object, the
  // NUL-terminated copy of the text, and room in the entries.
  PendingEntry pending;
  pending.object = new (std::nothrow) AutomationObject();
  pending.key = new (std::nothrow) char16_t[clsidText.size() + 1];
  if (pending.object == nullptr || pending.key == nullptr || !ReserveOneMore()) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(pending.key, clsidText.data(), clsidText.size() * sizeof(char16_t));
  pending.key[clsidText.size()] = u'\0';

  // A failure of the class is kept with the entry; one of the thread's COM
  // start-up is returned and keeps nothing.
  const ObjectCreation steps = CreateObject(pending.key, *pending.object);
  if (steps.StartupFailed()) return steps.startup;

  // A call that re-entered during the creation may have published the same
  // text meanwhile. Its entry stays, and the object made here, which nobody
  // has seen, is released. Such a call may also have taken the room
  // reserved above; then the object made here is released too when no more
  // can be had.
  position = LowerBound(clsidText);
  if (Holds(position, clsidText)) {
    object = entries_[position].object;
    return S_OK;
  }
  if (!ReserveOneMore()) return E_OUTOFMEMORY;
  std::copy_backward(entries_ + position, entries_ + size_, entries_ + size_ + 1);
  // Kept until the process ends.
  entries_[position] = Entry{pending.key, clsidText.size(), pending.object};
  ++size_;
  object = pending.object;
  pending.Publish();
  return S_OK;
}

ObjectRegistry& TheObjectRegistry() { return g_registry; }

HRESULT GetOrCreateObject(std::u16string_view clsidText,
                          AutomationObject*& object) {
  return g_registry.GetOrCreateObject(clsidText, object);
}

}  // namespace pelorin
