#include "automation/object_registry.h"

#include <memory>

#include "automation/platform.h"

namespace pelorin {
namespace {

// Creates the object for `clsid` on the calling thread. Returns the HRESULT
// of the thread's COM start-up when that failed (nothing was tried), else
// S_OK, with `object.dispatch` set when CoCreateInstance succeeded.
//
// CoInitialize puts a thread that is in no apartment into a single-threaded
// one and is never undone: the object must outlive this call. A thread that
// already joined the multithreaded apartment gets RPC_E_CHANGED_MODE, and
// CoCreateInstance works from there (for a class that wants a
// single-threaded apartment, COM creates it in one of its own and hands back
// a proxy).
HRESULT CreateObject(const CLSID& clsid, AutomationObject& object) {
  const HRESULT started = Platform().coInitialize(nullptr);
  if (FAILED(started) && started != RPC_E_CHANGED_MODE) return started;
  IDispatch* dispatch = nullptr;
  if (Platform().coCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IDispatch,
                                  reinterpret_cast<void**>(&dispatch)) == S_OK) {
    object.dispatch = dispatch;
  }
  return S_OK;
}

// Constructed at load as a static of the module and destroyed at unload.
ObjectRegistry g_registry;

}  // namespace

HRESULT ObjectRegistry::GetOrCreateObject(std::u16string_view clsidText,
                                          AutomationObject*& object) {
  object = nullptr;
  if (clsidText.empty()) return S_OK;
  auto found = objects_.lower_bound(clsidText);
  if (found != objects_.end() && found->first == clsidText) {
    object = found->second;
    return S_OK;
  }

  // Everything the entry needs is allocated before the COM object exists,
  // so a failed allocation leaves no created object behind. The map node
  // (key included) is made in a map of its own and taken out as a node
  // handle: inserting it later allocates nothing.
  auto created = std::make_unique<AutomationObject>();
  Map spare;
  Map::node_type node =
      spare.extract(spare.emplace(std::u16string(clsidText), nullptr).first);

  // For text it does not accept, CLSIDFromString leaves the all-zero CLSID
  // and creation fails below; its status is therefore not consulted. The
  // key is the NUL-terminated copy of the text.
  CLSID clsid = {};
  Platform().clsidFromString(
      reinterpret_cast<LPCOLESTR>(node.key().c_str()), &clsid);
  const HRESULT started = CreateObject(clsid, *created);
  if (FAILED(started)) return started;

  // A call that re-entered during the creation may have published the same
  // text meanwhile. Its entry stays, and the object made here, which nobody
  // has seen, is released.
  found = objects_.lower_bound(clsidText);
  if (found != objects_.end() && found->first == clsidText) {
    if (created->dispatch != nullptr) created->dispatch->Release();
    object = found->second;
    return S_OK;
  }
  node.mapped() = created.release();  // kept until the process ends
  object = objects_.insert(found, std::move(node))->second;
  return S_OK;
}

ObjectRegistry& TheObjectRegistry() { return g_registry; }

HRESULT GetOrCreateObject(std::u16string_view clsidText,
                          AutomationObject*& object) {
  return g_registry.GetOrCreateObject(clsidText, object);
}

}  // namespace pelorin
