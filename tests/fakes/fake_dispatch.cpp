/*
 * Plays the object side of late binding: a caller fetches the type information, turns a name into
 * a DISPID and invokes it, and each step is recorded in state_ before its outcome is decided. The
 * type information works on the same state_, so both follow one setup and add to one set of
 * counters and strings. Misuse is reported as a failure of the running test and still answered
 * with an error code, so the caller's own error handling runs on.
 */
#include "tests/fakes/fake_dispatch.h"

#include <cstring>
#include <cwchar>
#include <utility>

#include <gtest/gtest.h>

namespace pelorin::fakes {

// typeInfo_ keeps a reference to state_, which is declared before it and so outlives it. The setup
// can be moved in afterwards because the type information reads it at each call.
FakeDispatch::FakeDispatch(FakeSetup setup) : typeInfo_(state_) {
  state_.setup = std::move(setup);
}

FakeDispatch::~FakeDispatch() = default;

// Strings that Invoke gives away are made here, so that handedOutStrings has them all. The pointer
// is kept for comparison; the string belongs to the caller.
BSTR FakeDispatch::HandOut(const wchar_t* text) {
  BSTR bstr = ::SysAllocString(text);
  state_.handedOutStrings.push_back(bstr);
  return bstr;
}

HRESULT FakeDispatch::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  // COM itself may probe for other interfaces (marshalling); that is no
  // call of the library's, so it is not treated as unexpected.
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG FakeDispatch::AddRef() {
  ++state_.calls.dispatchAddRef;
  return ++refs_;
}

ULONG FakeDispatch::Release() {
  ++state_.calls.dispatchRelease;
  // Checked before the decrement, so a surplus Release fails the test and the count stays at 0.
  if (refs_ <= 0) {
    ADD_FAILURE() << "IDispatch released more often than referenced";
    return 0;
  }
  return --refs_;
}

HRESULT FakeDispatch::GetTypeInfoCount(UINT*) {
  ADD_FAILURE() << "unexpected call IDispatch::GetTypeInfoCount";
  return E_NOTIMPL;
}

HRESULT FakeDispatch::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) {
  ++state_.calls.getTypeInfo;
  state_.typeInfoLocales.push_back(lcid);
  // The type information's own names are the ones callers match: locale 0.
  if (lcid != 0) ADD_FAILURE() << "GetTypeInfo for locale " << lcid;
  if (typeInfo == nullptr) return E_POINTER;
  *typeInfo = nullptr;
  if (index != 0) {
    ADD_FAILURE() << "GetTypeInfo for type information " << index;
    return DISP_E_BADINDEX;
  }
  if (state_.setup.getTypeInfoResult != S_OK) {
    return state_.setup.getTypeInfoResult;
  }
  // The caller's reference, to be given back with Release on the type information. The failing
  // paths above leave the count alone and the pointer null.
  typeInfo_.AddRef();
  *typeInfo = &typeInfo_;
  return S_OK;
}

HRESULT FakeDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* names,
                                    UINT nameCount, LCID lcid,
                                    DISPID* dispids) {
  ++state_.calls.getIDsOfNames;
  if (riid != IID_NULL) ADD_FAILURE() << "GetIDsOfNames with a riid";
  if (nameCount != 1 || names == nullptr || dispids == nullptr) {
    ADD_FAILURE() << "GetIDsOfNames for " << nameCount << " names";
    return E_INVALIDARG;
  }
  // Recorded before the scripted failure, so failed lookups appear in Lookups() too. The locale is
  // noted but not judged here.
  state_.lookups.push_back({names[0], lcid});
  dispids[0] = DISPID_UNKNOWN;
  if (state_.setup.getIDsOfNamesResult != S_OK) {
    return state_.setup.getIDsOfNamesResult;
  }
  for (const FakeFunction& function : state_.setup.functions) {
    // The first match is enough: the get and put accessors of a property share their memid.
    if (_wcsicmp(function.name.c_str(), names[0]) == 0) {
      dispids[0] = function.memid;
      return S_OK;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT FakeDispatch::Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags,
                             DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* exception, UINT* argErr) {
  ++state_.calls.invoke;
  if (riid != IID_NULL) ADD_FAILURE() << "Invoke with a riid";
  if (params == nullptr) {
    ADD_FAILURE() << "Invoke without DISPPARAMS";
    return E_INVALIDARG;
  }
  InvokeCall call;
  call.dispid = dispid;
  call.lcid = lcid;
  call.flags = flags;
  call.cArgs = params->cArgs;
  call.rgvarg = params->rgvarg;
  if (params->rgvarg != nullptr) {
    // Kept in the order received, which by the DISPPARAMS convention is last argument first: a
    // call f(1, 2) shows 2 in args[0].
    call.args.assign(params->rgvarg, params->rgvarg + params->cArgs);
  }
  if (params->cNamedArgs != 0 && params->rgdispidNamedArgs != nullptr) {
    call.namedArgs.assign(params->rgdispidNamedArgs,
                          params->rgdispidNamedArgs + params->cNamedArgs);
  } else if (params->cNamedArgs != 0) {
    ADD_FAILURE() << "named arguments counted but not given";
  }
  call.resultGiven = result != nullptr;
  if (result != nullptr) call.resultTypeOnEntry = V_VT(result);
  if (exception != nullptr) {
    const EXCEPINFO zero = {};
    call.excepInfoZeroed = std::memcmp(exception, &zero, sizeof zero) == 0;
  }
  call.argErrGiven = argErr != nullptr;
  // Stored before the DISPID is checked, so a call refused below is still among the invocations.
  state_.invocations.push_back(call);

  bool known = false;
  for (const FakeFunction& function : state_.setup.functions) {
    known = known || function.memid == dispid;
  }
  if (!known) {
    ADD_FAILURE() << "Invoke of unknown DISPID " << dispid;
    return DISP_E_MEMBERNOTFOUND;
  }

  InvokeStep step;
  // A memid without a script gets an empty queue here, and the default step then returns S_OK and
  // leaves the result untouched. With two steps queued, the third call is the first to get that
  // default.
  auto& steps = state_.setup.invokeSteps[dispid];
  if (!steps.empty()) {
    step = steps.front();
    steps.pop_front();
  }
  // The result is written even for a failing call: what an object leaves
  // there is the caller's to clear.
  if (result != nullptr && step.resultType == VT_I4) {
    V_VT(result) = VT_I4;
    V_I4(result) = step.intValue;
  } else if (result != nullptr && step.resultType == VT_BSTR) {
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = HandOut(step.text);
  }
  // Independent of step.hr: a step can fail without filling the exception. The scode repeats the
  // HRESULT that is returned.
  if (step.fillException && exception != nullptr) {
    exception->bstrSource = HandOut(L"Fake.Source");
    exception->bstrDescription = HandOut(L"the fake was told to fail");
    exception->bstrHelpFile = HandOut(L"fake.hlp");
    exception->scode = step.hr;
  }
  return step.hr;
}

}  // namespace pelorin::fakes
