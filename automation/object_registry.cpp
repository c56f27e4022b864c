#include "automation/object_registry.h"

#include <memory>

#include "automation/platform.h"

namespace pelorin {
namespace {

// Creates the object in a single-threaded apartment joined by the calling
// thread. CoInitialize is never undone: the object must outlive this call.
void CreateObject(const CLSID& clsid, AutomationObject& object) {
  // A thread already in the multithreaded apartment gets RPC_E_CHANGED_MODE
  // here; such a text then never has an object.
  if (FAILED(Platform().coInitialize(nullptr))) return;
  IDispatch* dispatch = nullptr;
  if (Platform().coCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IDispatch,
                                  reinterpret_cast<void**>(&dispatch)) == S_OK) {
    object.dispatch = dispatch;
  }
}

// Constructed at load as a static of the module and destroyed at unload.
ObjectRegistry g_registry;

}  // namespace

AutomationObject* ObjectRegistry::GetOrCreateObject(
    std::u16string_view clsidText) {
  if (clsidText.empty()) return nullptr;
  auto found = objects_.lower_bound(clsidText);
  if (found != objects_.end() && found->first == clsidText) {
    return found->second;
  }

  // Make room for the entry first, so that a failed allocation leaves no
  // created object behind and no entry.
  auto object = std::make_unique<AutomationObject>();
  auto entry = objects_.emplace_hint(found, std::u16string(clsidText), nullptr);

  // For text it does not accept, CLSIDFromString leaves the all-zero CLSID
  // and creation fails below; its status is therefore not consulted. The
  // key is the NUL-terminated copy of the text.
  CLSID clsid = {};
  Platform().clsidFromString(
      reinterpret_cast<LPCOLESTR>(entry->first.c_str()), &clsid);
  CreateObject(clsid, *object);
  entry->second = object.release();  // kept until the process ends
  return entry->second;
}

ObjectRegistry& TheObjectRegistry() { return g_registry; }

AutomationObject* GetOrCreateObject(std::u16string_view clsidText) {
  return g_registry.GetOrCreateObject(clsidText);
}

}  // namespace pelorin
