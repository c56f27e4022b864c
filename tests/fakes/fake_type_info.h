// A strict ITypeInfo serving the function table of a FakeSetup.
//
// It answers only what method discovery may ask (type attributes, function
// descriptions, names, referenced types); any other call, a description
// index or memid it does not have, or a token given back that it never
// handed out fails the running test. A referenced type is served by another
// FakeTypeInfo, made on first request and kept by the one asked, which
// answers only for its type attributes and the types its alias refers to.
// Reference counts and handed-out tokens are tracked so a test can see that
// everything came back.
#pragma once

#include <map>
#include <memory>

#include <oaidl.h>

#include "tests/fakes/fake_setup.h"

namespace pelorin::fakes {

class FakeTypeInfo final : public ITypeInfo {
 public:
  // `state` belongs to the owning fake dispatch and outlives this object.
  explicit FakeTypeInfo(FakeState& state);
  ~FakeTypeInfo();
  FakeTypeInfo(const FakeTypeInfo&) = delete;
  FakeTypeInfo& operator=(const FakeTypeInfo&) = delete;

  // 1 while only the owning dispatch holds it.
  LONG Refs() const { return refs_; }
  size_t OutstandingTypeAttrs() const { return typeAttrs_.size(); }
  size_t OutstandingFuncDescs() const { return funcDescs_.size(); }
  // References and type attributes of referenced types not given back,
  // counted through every level of references.
  size_t OutstandingReferenced() const;

  // IUnknown. The object is never deleted through Release: its owner
  // destroys it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // What method discovery uses.
  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** typeAttr) override;
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** funcDesc) override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name,
                                             BSTR* docString,
                                             DWORD* helpContext,
                                             BSTR* helpFile) override;
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* typeAttr) override;
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* funcDesc) override;

  // Unexpected: each fails the test.
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override;
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC**) override;
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID, BSTR*, UINT, UINT*) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, HREFTYPE*) override;
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*,
                                   VARIANT*, EXCEPINFO*, UINT*) override;
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*,
                                        WORD*) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND,
                                            PVOID*) override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID*) override;
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR*) override;
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib**, UINT*) override;
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override;

 private:
  struct FuncDescHandout;
  struct TypeAttrHandout;

  // The type information of referenced type `ref`, held by nobody yet.
  FakeTypeInfo(FakeState& state, HREFTYPE ref);
  bool IsReferenced() const { return referenced_; }
  // Whether `ref` is a reference this type information holds (in its
  // function table, or in its alias). As in a type library, a reference
  // means something only to the type information that holds it.
  bool Holds(HREFTYPE ref) const;

  FakeState& state_;
  const bool referenced_ = false;
  const HREFTYPE ref_ = 0;
  LONG refs_ = 1;
  std::map<const TYPEATTR*, std::unique_ptr<TypeAttrHandout>> typeAttrs_;
  std::map<const FUNCDESC*, std::unique_ptr<FuncDescHandout>> funcDescs_;
  std::map<HREFTYPE, std::unique_ptr<FakeTypeInfo>> referencedInfos_;
};

}  // namespace pelorin::fakes
