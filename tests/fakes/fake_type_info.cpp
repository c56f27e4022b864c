/*
 * Serves type information from the function table and referenced types in the shared state,
 * building each description at the time of the call. A TYPEATTR or FUNCDESC lives in a handout
 * filed under its own address until the matching release call erases it, so a wrong or repeated
 * release is noticed. The same class also plays the types that VT_USERDEFINED nodes name:
 * GetRefTypeInfo makes one such instance per reference, owned by the instance that resolved it.
 * Calls outside the supported set fail the running test.
 */
#include "tests/fakes/fake_type_info.h"

#include <deque>
#include <vector>

#include <gtest/gtest.h>

namespace pelorin::fakes {
namespace {

// Fails the test and also returns an error, so the caller does not go on to use out parameters
// that were not filled.
HRESULT Unexpected(const char* method) {
  ADD_FAILURE() << "unexpected call ITypeInfo::" << method;
  return E_NOTIMPL;
}

// Returns the first entry with this memid; accessors of one property share name and memid, so
// either gives the same name. The pointer leads into setup.functions and is invalid once that
// vector grows.
const FakeFunction* FindByMemid(const FakeSetup& setup, MEMBERID memid) {
  for (const FakeFunction& function : setup.functions) {
    if (function.memid == memid) return &function;
  }
  return nullptr;
}

// Fills `type` from `chain`, the nodes below the first kept in `pointees`:
// each VT_PTR points at the node made just before it, built from the
// innermost type outwards.
void BuildType(const TypeChain& chain, TYPEDESC& type, std::deque<TYPEDESC>& pointees) {
  // The chain must have at least one node, since size() - 1 would wrap for an empty one; both
  // callers check this. For {VT_PTR, VT_PTR, VT_I4} the loop makes the VT_I4 node, then a VT_PTR
  // node pointing at it, and `type` becomes the outer VT_PTR pointing at that second node.
  TYPEDESC* pointee = nullptr;
  for (size_t level = chain.size() - 1; level > 0; --level) {
    // A deque keeps its elements in place when it grows at the end, so the pointers taken to
    // earlier nodes stay valid.
    TYPEDESC& node = pointees.emplace_back();
    node.vt = chain[level].vt;
    // hreftype and lptdesc share a union in TYPEDESC, so just the one that fits vt may be set.
    if (node.vt == VT_USERDEFINED) {
      node.hreftype = chain[level].ref;
    } else {
      node.lptdesc = pointee;
    }
    pointee = &node;
  }
  type.vt = chain[0].vt;
  if (type.vt == VT_USERDEFINED) {
    type.hreftype = chain[0].ref;
  } else {
    type.lptdesc = pointee;
  }
}

}  // namespace

// One FUNCDESC with the storage its pointers lead to; the addresses stay
// fixed until the description is given back.
struct FakeTypeInfo::FuncDescHandout {
  FUNCDESC desc = {};
  std::vector<ELEMDESC> params;
  std::deque<TYPEDESC> pointees;
};

// One TYPEATTR with the nodes of its alias type.
struct FakeTypeInfo::TypeAttrHandout {
  TYPEATTR attr = {};
  std::deque<TYPEDESC> pointees;
};

FakeTypeInfo::FakeTypeInfo(FakeState& state) : state_(state) {}

// The count starts at 0 because the instance belongs to referencedInfos_, and GetRefTypeInfo adds
// a reference for each caller.
FakeTypeInfo::FakeTypeInfo(FakeState& state, HREFTYPE ref)
    : state_(state), referenced_(true), ref_(ref), refs_(0) {}

FakeTypeInfo::~FakeTypeInfo() = default;

// Adds up what callers still hold of referenced types at any depth: references and TYPEATTRs not
// given back. One type held once with one open TYPEATTR gives 2; 0 means all was returned. This
// instance's own references and descriptions are not included.
size_t FakeTypeInfo::OutstandingReferenced() const {
  size_t outstanding = 0;
  for (const auto& [ref, info] : referencedInfos_) {
    outstanding += static_cast<size_t>(info->refs_) + info->typeAttrs_.size() +
                   info->OutstandingReferenced();
  }
  return outstanding;
}

HRESULT FakeTypeInfo::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
    *object = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG FakeTypeInfo::AddRef() {
  ++state_.calls.typeInfoAddRef;
  return ++refs_;
}

ULONG FakeTypeInfo::Release() {
  ++state_.calls.typeInfoRelease;
  if (refs_ <= 0) {
    ADD_FAILURE() << "ITypeInfo released more often than referenced";
    return 0;
  }
  return --refs_;
}

HRESULT FakeTypeInfo::GetTypeAttr(TYPEATTR** typeAttr) {
  ++state_.calls.getTypeAttr;
  if (typeAttr == nullptr) return E_INVALIDARG;
  *typeAttr = nullptr;
  // Allocated on the heap, so the address given to the caller stays the same when the handout
  // moves into the map.
  auto handout = std::make_unique<TypeAttrHandout>();
  TYPEATTR& attr = handout->attr;
  attr.memidConstructor = MEMBERID_NIL;
  attr.memidDestructor = MEMBERID_NIL;
  if (IsReferenced()) {
    // The entry must stay in the setup while this instance is in use: at() throws for a missing
    // key.
    const FakeReferencedType& type = state_.setup.referencedTypes.at(ref_);
    attr.typekind = type.kind;
    attr.wTypeFlags = type.typeFlags;
    if (type.kind == TKIND_ALIAS && !type.alias.empty()) {
      BuildType(type.alias, attr.tdescAlias, handout->pointees);
    }
  } else {
    // Applies to the object's own type information; referenced types do not follow this scripted
    // failure.
    if (state_.setup.getTypeAttrResult != S_OK) {
      return state_.setup.getTypeAttrResult;
    }
    attr.typekind = TKIND_DISPATCH;
    // The count at this moment. If the table grows afterwards, a caller walking up to this number
    // still finds valid indices.
    attr.cFuncs = static_cast<WORD>(state_.setup.functions.size());
    // The seven methods of IDispatch: three of IUnknown and four of its own.
    attr.cbSizeVft = 7 * sizeof(void*);
  }
  *typeAttr = &attr;
  typeAttrs_.emplace(&attr, std::move(handout));
  return S_OK;
}

HRESULT FakeTypeInfo::GetFuncDesc(UINT index, FUNCDESC** funcDesc) {
  ++state_.calls.getFuncDesc;
  if (IsReferenced()) {
    ADD_FAILURE() << "GetFuncDesc of a referenced type";
    return E_NOTIMPL;
  }
  if (funcDesc == nullptr) return E_INVALIDARG;
  *funcDesc = nullptr;
  // An index past the end is the caller's mistake and fails the test, while an index in
  // failingFuncDescs is a scripted failure and just returns the error.
  if (index >= state_.setup.functions.size()) {
    ADD_FAILURE() << "GetFuncDesc for index " << index << " of "
                  << state_.setup.functions.size();
    return TYPE_E_ELEMENTNOTFOUND;
  }
  if (state_.setup.failingFuncDescs.count(index) != 0) {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  const FakeFunction& function = state_.setup.functions[index];
  auto handout = std::make_unique<FuncDescHandout>();
  // Sized once before any address is taken, because lprgelemdescParam points into this vector. The
  // new elements are zeroed, so parameters without an entry in paramFlags keep 0.
  handout->params.resize(function.params.size());
  for (size_t p = 0; p < function.params.size(); ++p) {
    const TypeChain& chain = function.params[p];
    if (chain.empty()) {
      ADD_FAILURE() << "parameter " << p << " of " << function.memid
                    << " has no type";
      continue;
    }
    // All parameters put their inner nodes into the one deque of this handout, so they are freed
    // together by ReleaseFuncDesc.
    BuildType(chain, handout->params[p].tdesc, handout->pointees);
    if (p < function.paramFlags.size()) {
      handout->params[p].paramdesc.wParamFlags = function.paramFlags[p];
    }
  }
  FUNCDESC& desc = handout->desc;
  desc.memid = function.memid;
  // A function without parameters has a null array rather than a pointer to no elements.
  desc.lprgelemdescParam =
      handout->params.empty() ? nullptr : handout->params.data();
  desc.funckind = FUNC_DISPATCH;
  desc.invkind = function.invkind;
  desc.callconv = CC_STDCALL;
  desc.cParams = static_cast<SHORT>(function.params.size());
  desc.cParamsOpt = function.optionalParams;
  desc.wFuncFlags = function.funcFlags;
  desc.elemdescFunc.tdesc.vt = VT_VARIANT;
  *funcDesc = &desc;
  funcDescs_.emplace(&desc, std::move(handout));
  return S_OK;
}

HRESULT FakeTypeInfo::GetDocumentation(MEMBERID memid, BSTR* name,
                                       BSTR* docString, DWORD* helpContext,
                                       BSTR* helpFile) {
  ++state_.calls.getDocumentation;
  if (docString != nullptr || helpContext != nullptr || helpFile != nullptr) {
    ADD_FAILURE() << "GetDocumentation asked for more than the name";
    // The outputs are cleared even though the test has failed, so the caller does not read or free
    // leftover values.
    if (docString != nullptr) *docString = nullptr;
    if (helpContext != nullptr) *helpContext = 0;
    if (helpFile != nullptr) *helpFile = nullptr;
  }
  const FakeFunction* function = FindByMemid(state_.setup, memid);
  if (function == nullptr) {
    ADD_FAILURE() << "GetDocumentation for unknown memid " << memid;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  if (state_.setup.failingDocumentation.count(memid) != 0) return E_FAIL;
  if (name != nullptr) {
    *name = ::SysAllocString(function->name.c_str());
    // Recorded for the test to compare; freeing the name is up to the caller.
    state_.handedOutStrings.push_back(*name);
  }
  // Runs last because the hook may change setup.functions, after which `function` may no longer
  // point at a live entry.
  if (state_.setup.afterDocumentation) state_.setup.afterDocumentation(memid);
  return S_OK;
}

void FakeTypeInfo::ReleaseTypeAttr(TYPEATTR* typeAttr) {
  ++state_.calls.releaseTypeAttr;
  // Erasing destroys the handout with its alias nodes. A null pointer, a second release and a
  // TYPEATTR from another instance are not in this map and fail the test.
  if (typeAttrs_.erase(typeAttr) == 0) {
    ADD_FAILURE() << "ReleaseTypeAttr of a TYPEATTR not handed out";
  }
}

void FakeTypeInfo::ReleaseFuncDesc(FUNCDESC* funcDesc) {
  ++state_.calls.releaseFuncDesc;
  // Ends the life of the parameter array and type nodes as well, so nothing reached through the
  // description may be used afterwards.
  if (funcDescs_.erase(funcDesc) == 0) {
    ADD_FAILURE() << "ReleaseFuncDesc of a FUNCDESC not handed out";
  }
}

// From here on, methods that the fake does not support go through Unexpected and leave their out
// parameters alone.
HRESULT FakeTypeInfo::GetTypeComp(ITypeComp**) {
  return Unexpected("GetTypeComp");
}
HRESULT FakeTypeInfo::GetVarDesc(UINT, VARDESC**) {
  return Unexpected("GetVarDesc");
}
HRESULT FakeTypeInfo::GetNames(MEMBERID, BSTR*, UINT, UINT*) {
  return Unexpected("GetNames");
}
HRESULT FakeTypeInfo::GetRefTypeOfImplType(UINT, HREFTYPE*) {
  return Unexpected("GetRefTypeOfImplType");
}
HRESULT FakeTypeInfo::GetImplTypeFlags(UINT, INT*) {
  return Unexpected("GetImplTypeFlags");
}
HRESULT FakeTypeInfo::GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) {
  return Unexpected("GetIDsOfNames");
}
HRESULT FakeTypeInfo::Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*,
                             EXCEPINFO*, UINT*) {
  return Unexpected("Invoke");
}
HRESULT FakeTypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) {
  return Unexpected("GetDllEntry");
}
// A reference has meaning in the type information whose descriptions contain it. If a parameter is
// {VT_PTR, UserDefined(3)} and type 3 is an alias of UserDefined(5), the object's type information
// holds 3, and 5 has to be resolved through type 3 unless a parameter names it too.
bool FakeTypeInfo::Holds(HREFTYPE ref) const {
  const auto names = [ref](const TypeChain& chain) {
    for (const TypeNode& node : chain) {
      if (node.vt == VT_USERDEFINED && node.ref == ref) return true;
    }
    return false;
  };
  // Of a referenced type just the alias chain counts; an enum with an empty chain holds no
  // references.
  if (IsReferenced()) return names(state_.setup.referencedTypes.at(ref_).alias);
  for (const FakeFunction& function : state_.setup.functions) {
    for (const TypeChain& chain : function.params) {
      if (names(chain)) return true;
    }
  }
  return false;
}

HRESULT FakeTypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** typeInfo) {
  ++state_.calls.getRefTypeInfo;
  if (typeInfo == nullptr) return E_INVALIDARG;
  *typeInfo = nullptr;
  if (!Holds(ref)) {
    ADD_FAILURE() << "reference " << ref << " resolved in a type information that does not hold it";
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // A reference that is held but not listed is a scripted failure, so the test goes on.
  if (state_.setup.referencedTypes.count(ref) == 0) return TYPE_E_ELEMENTNOTFOUND;
  std::unique_ptr<FakeTypeInfo>& info = referencedInfos_[ref];
  // Made on the first request and reused: later calls for the same reference return the same
  // pointer. It stays in the map when its count falls to 0, which lets OutstandingReferenced read
  // it after the last Release.
  if (!info) info.reset(new FakeTypeInfo(state_, ref));
  info->AddRef();
  *typeInfo = info.get();
  return S_OK;
}
HRESULT FakeTypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) {
  return Unexpected("AddressOfMember");
}
HRESULT FakeTypeInfo::CreateInstance(IUnknown*, REFIID, PVOID*) {
  return Unexpected("CreateInstance");
}
HRESULT FakeTypeInfo::GetMops(MEMBERID, BSTR*) {
  return Unexpected("GetMops");
}
HRESULT FakeTypeInfo::GetContainingTypeLib(ITypeLib**, UINT*) {
  return Unexpected("GetContainingTypeLib");
}
void FakeTypeInfo::ReleaseVarDesc(VARDESC*) { Unexpected("ReleaseVarDesc"); }

}  // namespace pelorin::fakes
