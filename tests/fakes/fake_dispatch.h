// A strict IDispatch over a FakeTypeInfo, driven by a FakeSetup.
//
// GetTypeInfo hands out the one type information; GetIDsOfNames looks names
// up in the function table (case-insensitively, as standard dispatch
// implementations do) unless told to fail; Invoke follows the scripted steps
// per memid and records what it received. GetTypeInfoCount, a wrong type
// information number or a locale other than 0 for it, a second name or a
// riid other than IID_NULL fail the running test.
#pragma once

#include <oaidl.h>

#include "tests/fakes/fake_setup.h"
#include "tests/fakes/fake_type_info.h"

namespace pelorin::fakes {

class FakeDispatch final : public IDispatch {
 public:
  explicit FakeDispatch(FakeSetup setup = {});
  ~FakeDispatch();
  FakeDispatch(const FakeDispatch&) = delete;
  FakeDispatch& operator=(const FakeDispatch&) = delete;

  // May be changed between calls.
  FakeSetup& Setup() { return state_.setup; }
  const FakeCalls& Calls() const { return state_.calls; }
  const std::vector<NameLookup>& Lookups() const { return state_.lookups; }
  const std::vector<LCID>& TypeInfoLocales() const { return state_.typeInfoLocales; }
  const std::vector<InvokeCall>& Invocations() const {
    return state_.invocations;
  }
  // Every BSTR this object and its type information handed to a caller.
  const std::vector<BSTR>& HandedOutStrings() const {
    return state_.handedOutStrings;
  }
  // 1 while only the creator holds the object.
  LONG Refs() const { return refs_; }
  const FakeTypeInfo& TypeInfo() const { return typeInfo_; }

  // IUnknown. The object is never deleted through Release: its creator
  // destroys it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid,
                                        ITypeInfo** typeInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names,
                                          UINT nameCount, LCID lcid,
                                          DISPID* dispids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID riid, LCID lcid,
                                   WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* argErr) override;

 private:
  BSTR HandOut(const wchar_t* text);

  FakeState state_;
  FakeTypeInfo typeInfo_;
  LONG refs_ = 1;
};

}  // namespace pelorin::fakes
