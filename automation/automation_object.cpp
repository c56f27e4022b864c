#include "automation/automation_object.h"

#include <cstring>
#include <cwchar>

#include "automation/param_type.h"
#include "automation/platform.h"
#include "automation/scoped_bstr.h"
#include "automation/type_info_walk.h"

namespace pelorin {
namespace {

bool NameEquals(BSTR declared, const OLECHAR* name, size_t nameLength) {
  const UINT declaredLength =
      declared == nullptr ? 0 : Platform().sysStringLen(declared);
  if (declaredLength != nameLength) return false;
  return nameLength == 0 ||
         std::memcmp(declared, name, nameLength * sizeof(OLECHAR)) == 0;
}

bool MayBeLeftOut(const ELEMDESC& param) {
  return (param.paramdesc.wParamFlags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) != 0;
}

// Trailing optional parameters may be left out; so may a vararg list
// (cParamsOpt -1), which is the last parameter. A put's or putref's last
// parameter is the value assigned, which the call passes as the named
// argument DISPID_PROPERTYPUT: it is always given, even where a declaration
// flags it optional.
int32_t RequiredCount(const FUNCDESC& desc) {
  if (desc.invkind == INVOKE_PROPERTYPUT || desc.invkind == INVOKE_PROPERTYPUTREF) {
    return desc.cParams;
  }
  SHORT required = desc.cParams;
  if (desc.cParamsOpt == -1 && required > 0) --required;
  while (required > 0 && MayBeLeftOut(desc.lprgelemdescParam[required - 1])) --required;
  return required;
}

}  // namespace

bool FillMethodRecord(ITypeInfo* typeInfo, const FUNCDESC& desc, MethodRecord& record) {
  record.paramCount = desc.cParams;
  record.requiredCount = RequiredCount(desc);
  if (!record.paramTypes.assign(desc.cParams, 0) ||
      !record.byRefFlags.assign(desc.cParams, 0) ||
      !record.outOnlyFlags.assign(desc.cParams, 0)) {
    return false;
  }
  for (SHORT k = 0; k < desc.cParams; ++k) {
    const USHORT flags = desc.lprgelemdescParam[k].paramdesc.wParamFlags;
    record.outOnlyFlags[k] = (flags & PARAMFLAG_FOUT) != 0 && (flags & PARAMFLAG_FIN) == 0;
    const ParamType type = ResolveParamType(typeInfo, desc.lprgelemdescParam[k].tdesc);
    record.paramTypes[k] = type.vt;
    record.byRefFlags[k] = type.byRef ? 1 : 0;
  }
  record.invokeKind = desc.invkind;
  return true;
}

HRESULT AutomationObject::FindMethods(const OLECHAR* name, uint32_t& count,
                                      MethodRecord* records) const {
  const uint32_t capacity = records == nullptr ? 0 : count;
  const bool filling = count != 0;
  count = 0;
  if (dispatch == nullptr) return S_OK;

  const size_t nameLength = std::wcslen(name);
  uint32_t matches = 0;
  bool outOfMemory = false;
  // Restricted functions are not for callers by name, as script languages
  // treat them: among them are IUnknown's and IDispatch's own, which a
  // dual interface's dispatch view lists (a Release carried out by the
  // server would drop the registry's only reference). A name that cannot
  // be had counts as the empty name.
  WalkFunctions(dispatch, RestrictedFunctions::kSkip,
                [&](ITypeInfo* typeInfo, const FUNCDESC& desc, BSTR declared) {
                  if (outOfMemory || !NameEquals(declared, name, nameLength)) return;
                  if (!filling) {
                    ++matches;
                  } else if (matches < capacity) {
                    if (!FillMethodRecord(typeInfo, desc, records[matches])) {
                      outOfMemory = true;
                      return;
                    }
                    ++matches;
                  }
                });
  if (outOfMemory) return E_OUTOFMEMORY;
  count = matches;
  return S_OK;
}

HRESULT AutomationObject::CallMethod(int32_t invokeKind, const OLECHAR* name,
                                     uint32_t argCount, VARIANTARG* args,
                                     VARIANT* result) const {
  if (dispatch == nullptr) return S_FALSE;

  DISPID dispid = DISPID_UNKNOWN;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  const HRESULT lookup = dispatch->GetIDsOfNames(
      IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid);
  if (lookup != S_OK) return lookup;

  DISPID namedPut = DISPID_PROPERTYPUT;
  DISPPARAMS params = {};
  params.rgvarg = args;
  params.cArgs = argCount;
  if (invokeKind == INVOKE_PROPERTYPUT || invokeKind == INVOKE_PROPERTYPUTREF) {
    params.rgdispidNamedArgs = &namedPut;
    params.cNamedArgs = 1;
  }

  EXCEPINFO exception = {};
  const HRESULT hr =
      dispatch->Invoke(dispid, IID_NULL, LOCALE_SYSTEM_DEFAULT,
                       static_cast<WORD>(invokeKind), &params, result,
                       &exception, nullptr);
  // The exception's texts reach nobody; they are freed here so that failing
  // calls leak nothing.
  ScopedBstr source(exception.bstrSource);
  ScopedBstr description(exception.bstrDescription);
  ScopedBstr helpFile(exception.bstrHelpFile);
  return hr;
}

}  // namespace pelorin
