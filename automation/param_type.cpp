#include "automation/param_type.h"

#include <wrl/client.h>

#include "automation/type_info_owners.h"

namespace pelorin {
namespace {

using Microsoft::WRL::ComPtr;

// Aliases of aliases and pointers to pointers are followed this deep; type
// information whose aliases name each other in a circle ends here.
constexpr int kMaxDepth = 16;

// What a type comes to: its Automation type and the number of pointer
// levels above it. An interface carries its own pointer, so IFoo* comes to
// (VT_DISPATCH, 0) just as VT_DISPATCH itself does, and IFoo to -1.
struct Resolved {
  VARTYPE vt;
  int pointers;
};

constexpr Resolved kUnresolved = {VT_USERDEFINED, 0};

Resolved Resolve(ITypeInfo* context, const TYPEDESC& type, int depth);

// The type `ref` names in `context`, whose type information also resolves
// the references inside an alias.
Resolved ResolveReference(ITypeInfo* context, HREFTYPE ref, int depth) {
  ComPtr<ITypeInfo> referenced;
  if (context->GetRefTypeInfo(ref, referenced.GetAddressOf()) != S_OK ||
      referenced == nullptr) {
    return kUnresolved;
  }
  TypeAttrOwner attributes(referenced.Get());
  if (referenced->GetTypeAttr(attributes.Receive()) != S_OK ||
      attributes.Get() == nullptr) {
    return kUnresolved;
  }
  switch (attributes->typekind) {
    case TKIND_ENUM:
      return {VT_I4, 0};
    case TKIND_ALIAS:
      return Resolve(referenced.Get(), attributes->tdescAlias, depth + 1);
    case TKIND_DISPATCH:
    case TKIND_COCLASS:
      return {VT_DISPATCH, -1};
    case TKIND_INTERFACE: {
      const bool dispatchable = (attributes->wTypeFlags & TYPEFLAG_FDISPATCHABLE) != 0;
      return {static_cast<VARTYPE>(dispatchable ? VT_DISPATCH : VT_UNKNOWN), -1};
    }
    case TKIND_RECORD:
    case TKIND_UNION:
      return {VT_RECORD, 0};
    default:
      return kUnresolved;
  }
}

Resolved Resolve(ITypeInfo* context, const TYPEDESC& type, int depth) {
  if (depth > kMaxDepth) return kUnresolved;
  switch (type.vt) {
    case VT_PTR: {
      if (type.lptdesc == nullptr) return {VT_PTR, 0};
      Resolved pointee = Resolve(context, *type.lptdesc, depth + 1);
      ++pointee.pointers;
      return pointee;
    }
    case VT_USERDEFINED:
      return ResolveReference(context, type.hreftype, depth);
    default:
      return {type.vt, 0};
  }
}

}  // namespace

ParamType ResolveParamType(ITypeInfo* owner, const TYPEDESC& declared) {
  const Resolved resolved = Resolve(owner, declared, 0);
  if (resolved.pointers < 0) return {VT_USERDEFINED, false};  // an interface by value
  if (resolved.pointers == 0) return {resolved.vt, false};
  if (resolved.pointers == 1) return {resolved.vt, true};
  return {VT_PTR, true};
}

}  // namespace pelorin
