// What a fake Automation object is made of and what it records: the table of
// function descriptions its type information serves, the failures it is told
// to produce, the results its Invoke hands back, and the calls it received.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <oaidl.h>

namespace pelorin::fakes {

// One node of a declared type: a VARTYPE, and for VT_USERDEFINED the
// reference to the type it names (see FakeSetup::referencedTypes).
struct TypeNode {
  TypeNode(VARTYPE type) : vt(type) {}  // NOLINT: chains are written as VARTYPEs
  VARTYPE vt;
  HREFTYPE ref = 0;
};

inline TypeNode UserDefined(HREFTYPE ref) {
  TypeNode node(VT_USERDEFINED);
  node.ref = ref;
  return node;
}

// One parameter's declared type as a chain of nodes, each VT_PTR pointing at
// the next: {VT_BSTR}, {VT_PTR, VT_BSTR}, {VT_PTR, VT_PTR, VT_I4},
// {VT_PTR, UserDefined(3)}.
using TypeChain = std::vector<TypeNode>;

// A type that a VT_USERDEFINED node names, as its type information's
// attributes describe it.
struct FakeReferencedType {
  TYPEKIND kind = TKIND_ENUM;
  WORD typeFlags = 0;
  TypeChain alias;  // TKIND_ALIAS: the type it names
};

// One function description of the fake type information. Get and put
// accessors of one property share name and memid, as they do in real type
// libraries.
struct FakeFunction {
  std::wstring name;
  MEMBERID memid = 0;
  INVOKEKIND invkind = INVOKE_FUNC;
  std::vector<TypeChain> params;
  // cParamsOpt of the description (cParams still counts all of `params`).
  SHORT optionalParams = 0;
  // wFuncFlags of the description.
  WORD funcFlags = 0;
  // wParamFlags per parameter; missing entries are 0.
  std::vector<USHORT> paramFlags;
};

// What one IDispatch::Invoke call does. The result and the exception strings
// are allocated with the real SysAllocString and remembered, so a test can
// check that the caller freed them.
struct InvokeStep {
  HRESULT hr = S_OK;
  VARTYPE resultType = VT_EMPTY;  // VT_EMPTY, VT_I4 or VT_BSTR
  LONG intValue = 0;
  const wchar_t* text = L"";  // the VT_BSTR result
  // Fills bstrSource, bstrDescription and bstrHelpFile of the EXCEPINFO.
  bool fillException = false;
};

// Behaviour a fake is built with; tests may change it between calls (for
// instance grow `functions` between the counting and the filling walk).
struct FakeSetup {
  std::vector<FakeFunction> functions;
  HRESULT getTypeInfoResult = S_OK;
  HRESULT getTypeAttrResult = S_OK;
  std::set<UINT> failingFuncDescs;         // function indices
  std::set<MEMBERID> failingDocumentation;  // memids
  // What GetRefTypeInfo serves; a reference not listed fails with
  // TYPE_E_ELEMENTNOTFOUND.
  std::map<HREFTYPE, FakeReferencedType> referencedTypes;
  // Non-zero: every name lookup fails with this, whatever the type
  // information says.
  HRESULT getIDsOfNamesResult = S_OK;
  // Steps per memid, taken one per Invoke; when none is left a call
  // succeeds with VT_EMPTY.
  std::map<MEMBERID, std::deque<InvokeStep>> invokeSteps;
  // Runs at the end of every successful GetDocumentation.
  std::function<void(MEMBERID)> afterDocumentation;
};

struct FakeCalls {
  int dispatchAddRef = 0;
  int dispatchRelease = 0;
  int getTypeInfo = 0;
  int getIDsOfNames = 0;
  int invoke = 0;
  int typeInfoAddRef = 0;
  int typeInfoRelease = 0;
  int getTypeAttr = 0;
  int releaseTypeAttr = 0;
  int getFuncDesc = 0;
  int releaseFuncDesc = 0;
  int getDocumentation = 0;
  int getRefTypeInfo = 0;

  // Every call of the dispatch and type-information methods the library
  // uses; reference counting and QueryInterface are left out.
  int Methods() const {
    return getTypeInfo + getIDsOfNames + invoke + getTypeAttr +
           releaseTypeAttr + getFuncDesc + releaseFuncDesc + getDocumentation +
           getRefTypeInfo;
  }
};

struct NameLookup {
  std::wstring name;
  LCID lcid = 0;
};

// What one IDispatch::Invoke call received.
struct InvokeCall {
  DISPID dispid = 0;
  LCID lcid = 0;
  WORD flags = 0;
  UINT cArgs = 0;
  const VARIANTARG* rgvarg = nullptr;
  // Shallow copies of the arguments: types and numbers can be read after
  // the call, the pointers in them not.
  std::vector<VARIANTARG> args;
  std::vector<DISPID> namedArgs;
  bool resultGiven = false;
  VARTYPE resultTypeOnEntry = VT_EMPTY;
  bool excepInfoZeroed = false;  // false also when none was given
  bool argErrGiven = false;
};

// Everything one fake dispatch and its type information share: the setup
// they follow and what they have recorded.
struct FakeState {
  FakeSetup setup;
  FakeCalls calls;
  // Every string handed to the caller (names, results, exception texts), in
  // order; the caller owns and must free each.
  std::vector<BSTR> handedOutStrings;
  std::vector<NameLookup> lookups;
  // The locale of every GetTypeInfo, in order.
  std::vector<LCID> typeInfoLocales;
  std::vector<InvokeCall> invocations;
};

}  // namespace pelorin::fakes
