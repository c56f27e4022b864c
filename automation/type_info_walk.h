// A walk over the function descriptions of an object's type information,
// the way method discovery reads them. The benchmark's direct calls and the
// tests that list an object's members walk it the same way.
#pragma once

#include <oaidl.h>
#include <wrl/client.h>

#include "automation/scoped_bstr.h"
#include "automation/type_info_owners.h"

namespace pelorin {

enum class RestrictedFunctions { kSkip, kVisit };

// Calls visit(typeInfo, desc, name) for every function description of type
// information 0 of `dispatch` (asked for in locale 0, the names' own), in
// index order. `typeInfo` resolves the references in `desc`; `name` is the
// function's name from GetDocumentation, null when it gives none. With kSkip
// a restricted function (FUNCFLAG_FRESTRICTED) is passed over before its
// name is read. A description that cannot be had is passed over too.
// Returns false, having visited nothing, when the type information or its
// attributes cannot be had. The description and the name are valid during
// the visit only; everything the walk obtains is released on every way out
// (in the test programs, which keep exceptions, an exception thrown by
// `visit` included).
template <typename Visit>
bool WalkFunctions(IDispatch* dispatch, RestrictedFunctions restricted, Visit&& visit) {
  Microsoft::WRL::ComPtr<ITypeInfo> typeInfo;
  if (dispatch->GetTypeInfo(0, 0, typeInfo.GetAddressOf()) != S_OK || typeInfo == nullptr) {
    return false;
  }
  TypeAttrOwner attributes(typeInfo.Get());
  if (typeInfo->GetTypeAttr(attributes.Receive()) != S_OK || attributes.Get() == nullptr) {
    return false;
  }
  FuncDescOwner desc(typeInfo.Get());
  ScopedBstr name;
  for (UINT index = 0; index < attributes->cFuncs; ++index) {
    if (typeInfo->GetFuncDesc(index, desc.Receive()) != S_OK || desc.Get() == nullptr) {
      continue;
    }
    if (restricted == RestrictedFunctions::kSkip &&
        (desc->wFuncFlags & FUNCFLAG_FRESTRICTED) != 0) {
      continue;
    }
    typeInfo->GetDocumentation(desc->memid, name.Receive(), nullptr, nullptr, nullptr);
    visit(typeInfo.Get(), *desc.Get(), name.Get());
  }
  return true;
}

}  // namespace pelorin
