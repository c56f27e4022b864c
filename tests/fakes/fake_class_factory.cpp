/*
 * Registers an in-process class object with COM and answers CreateInstance with a new FakeDispatch
 * built from a copy of the current setup. The factory owns the objects it made through created_;
 * reference counts here serve as checks and delete nothing. Register must succeed before COM can
 * find the factory, and the destructor revokes it so that COM keeps no pointer to a destroyed
 * object.
 */
#include "tests/fakes/fake_class_factory.h"

#include <cstdio>
#include <utility>

#include <gtest/gtest.h>

namespace pelorin::fakes {

CLSID TestClsid(int number) {
  CLSID clsid = {0x8C6A4F10, 0x2B7D, 0x4E55,
                 {0x9A, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
  clsid.Data4[7] = static_cast<BYTE>(number);
  return clsid;
}

std::string TestClsidText(int number) {
  char text[40];
  // The mask matches the cast to BYTE in TestClsid: 26 ends in 1A in both, 258 in 02.
  std::snprintf(text, sizeof text, "{8C6A4F10-2B7D-4E55-9A31-0000000000%02X}",
                number & 0xFF);
  return text;
}

FakeClassFactory::FakeClassFactory(const CLSID& clsid, FakeSetup setup)
    : clsid_(clsid), setup_(std::move(setup)) {}

FakeClassFactory::~FakeClassFactory() { Revoke(); }

HRESULT FakeClassFactory::Register() {
  const HRESULT hr =
      ::CoRegisterClassObject(clsid_, static_cast<IClassFactory*>(this),
                              CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                              &cookie_);
  registered_ = hr == S_OK;
  return hr;
}

void FakeClassFactory::Revoke() {
  if (!registered_) return;
  // Cleared first, so the destructor does nothing after an explicit Revoke.
  registered_ = false;
  EXPECT_EQ(::CoRevokeClassObject(cookie_), S_OK);
}

HRESULT FakeClassFactory::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG FakeClassFactory::AddRef() { return ++refs_; }

ULONG FakeClassFactory::Release() {
  if (refs_ <= 0) {
    ADD_FAILURE() << "class factory released more often than referenced";
    return 0;
  }
  return --refs_;
}

HRESULT FakeClassFactory::CreateInstance(IUnknown* outer, REFIID riid,
                                         void** object) {
  ++createInstanceCalls_;
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) {
    ADD_FAILURE() << "CreateInstance with an outer object";
    return CLASS_E_NOAGGREGATION;
  }
  // The object starts with its creator's reference and QueryInterface adds the caller's. With an
  // unsupported riid the call fails, but the object stays in created_.
  created_.push_back(std::make_unique<FakeDispatch>(setup_));
  return created_.back()->QueryInterface(riid, object);
}

HRESULT FakeClassFactory::LockServer(BOOL) { return S_OK; }

}  // namespace pelorin::fakes
