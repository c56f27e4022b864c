/*
 * Makes a late-bound COM call by hand, as the yardstick for a call through the library.
 * RequiredCall goes the full way: ResolveName walks the type information twice and fetches the
 * DISPID, ArgumentSet builds the VARIANTARGs, and InvokeMethod passes them to IDispatch::Invoke.
 * DirectCall does the same with arguments its caller has built. FloorCall does the lookup and the
 * building once in Prepare, so that its Call costs little more than Invoke itself.
 */
#include "bench/direct_calls.h"

#include <cstring>
#include <utility>

#include "automation/platform.h"
#include "automation/scoped_bstr.h"
#include "automation/type_info_walk.h"

namespace pelorin::bench {

UINT WalkTypeInfo(IDispatch* object, const std::wstring& name) {
  UINT matches = 0;
  // A restricted function is never a match, so its name is not needed.
  WalkFunctions(object, RestrictedFunctions::kSkip, [&](ITypeInfo*, const FUNCDESC&, BSTR declared) {
    // The match is exact, case included: `add` does not match `Add`, even where GetIDsOfNames
    // would accept it. Lengths are compared first, so memcmp stays inside both strings.
    if (declared != nullptr && Platform().sysStringLen(declared) == name.size() &&
        std::memcmp(declared, name.data(), name.size() * sizeof(OLECHAR)) == 0) {
      ++matches;
    }
  });
  return matches;
}

HRESULT LookUpName(IDispatch* object, const std::wstring& name, DISPID& dispid) {
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name.c_str())};
  return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid);
}

HRESULT InvokeWith(IDispatch* object, DISPID dispid, WORD flags, VARIANTARG* args, UINT count,
                   VARIANT* result) {
  DISPPARAMS params = {};
  params.rgvarg = args;
  params.cArgs = count;
  // Zeroed, so that the three strings are null, not garbage, when the callee leaves the record
  // alone.
  EXCEPINFO exception = {};
  const HRESULT hr = object->Invoke(dispid, IID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &params,
                                    result, &exception, nullptr);
  ScopedBstr source(exception.bstrSource);
  ScopedBstr description(exception.bstrDescription);
  ScopedBstr helpFile(exception.bstrHelpFile);
  return hr;
}

HRESULT InvokeMethod(IDispatch* object, DISPID dispid, ArgumentSet& args,
                     VARIANT* result) {
  return InvokeWith(object, dispid, DISPATCH_METHOD, args.Data(), args.Count(), result);
}

HRESULT ResolveName(IDispatch* object, const std::wstring& name, DISPID& dispid) {
  // The count is not needed here, but the walk is part of the work being measured; without it the
  // required side would come out too cheap.
  WalkTypeInfo(object, name);
  if (WalkTypeInfo(object, name) == 0) return DISP_E_UNKNOWNNAME;
  return LookUpName(object, name, dispid);
}

HRESULT DirectCall(IDispatch* object, const std::wstring& name, WORD flags, VARIANTARG* args,
                   UINT count, VARIANT* result) {
  DISPID dispid = DISPID_UNKNOWN;
  const HRESULT resolved = ResolveName(object, name, dispid);
  if (resolved != S_OK) return resolved;
  return InvokeWith(object, dispid, flags, args, count, result);
}

bool ArgumentSet::Build(const std::vector<ArgValue>& args) {
  Clear();
  if (args.size() > kMaxArgs) return false;
  for (size_t k = 0; k < args.size(); ++k) {
    const ArgValue& arg = args[k];
    // Filled from the back: of three arguments, k = 0 goes to args_[2] and k = 2 to args_[0].
    VARIANTARG& v = args_[args.size() - 1 - k];
    Platform().variantInit(&v);
    ++count_;
    // A VARIANT parameter carries the value itself, in its natural type.
    v.vt = arg.type == VT_VARIANT ? arg.natural : arg.type;
    // Integers are cut to the width of the type, so 300 as VT_UI1 becomes 44.
    switch (v.vt) {
      case VT_I2:   v.iVal = static_cast<SHORT>(arg.integer); break;
      case VT_I4:   v.lVal = static_cast<LONG>(arg.integer); break;
      case VT_UI1:  v.bVal = static_cast<BYTE>(arg.integer); break;
      case VT_I8:   v.llVal = arg.integer; break;
      case VT_R4:   v.fltVal = static_cast<FLOAT>(arg.real); break;
      case VT_R8:   v.dblVal = arg.real; break;
      // VARIANT_TRUE is -1, not 1, so the integer cannot be copied as it is.
      case VT_BOOL: v.boolVal = arg.integer ? VARIANT_TRUE : VARIANT_FALSE; break;
      case VT_BSTR: v.bstrVal = Platform().sysAllocString(arg.wideText.c_str()); break;
      default:
        v.vt = VT_EMPTY;
        return false;
    }
  }
  return true;
}

void ArgumentSet::Clear() {
  for (UINT p = 0; p < count_; ++p) Platform().variantClear(&args_[p]);
  count_ = 0;
}

HRESULT RequiredCall(IDispatch* object, const std::wstring& name,
                     const std::vector<ArgValue>& args, ScopedVariant* keep) {
  DISPID dispid = DISPID_UNKNOWN;
  const HRESULT resolved = ResolveName(object, name, dispid);
  if (resolved != S_OK) return resolved;

  ArgumentSet arguments;
  if (!arguments.Build(args)) return DISP_E_TYPEMISMATCH;
  ScopedVariant result;
  const HRESULT hr = InvokeMethod(object, dispid, arguments, result.Receive());
  arguments.Clear();
  // Moved even when Invoke failed; after a failure in an earlier step `keep` is left untouched.
  if (keep != nullptr) *keep = std::move(result);
  return hr;
}

// Must return S_OK before Call is used. The object is kept as a plain pointer, so the caller has
// to hold its reference for as long as calls are made.
HRESULT FloorCall::Prepare(IDispatch* object, const std::wstring& name,
                           const std::vector<ArgValue>& args) {
  object_ = object;
  const HRESULT lookup = LookUpName(object, name, dispid_);
  if (lookup != S_OK) return lookup;
  return args_.Build(args) ? S_OK : DISP_E_TYPEMISMATCH;
}

HRESULT FloorCall::Call() {
  ScopedVariant result;
  return InvokeMethod(object_, dispid_, args_, result.Receive());
}

}  // namespace pelorin::bench
