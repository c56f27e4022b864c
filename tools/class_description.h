// A class as Invoke sees it: created the way Invoke creates it, its members
// read from type information 0 by the library's own discovery code, each
// parameter's JSON form taken from the library's conversion table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>
#include <oaidl.h>

#include "automation/method_record.h"
#include "automation/object_registry.h"
#include "bridge/call_arguments.h"

namespace pelorin_call {

struct ParameterInfo {
  std::string name;          // from the type information; "argN" when it has none
  std::string declaredType;  // as declared: "BSTR", "VARIANT*", "FixtureColor"
  VARTYPE vt;                // the type the call converts to (discovery's)
  bool byRef;                // declared as a pointer: passed by reference
  bool outOnly;              // [out] without [in]
  bool optional;             // [optional]
  bool hasDefault;           // [defaultvalue(...)]
  std::string defaultValue;  // its value as text, when it has one
  bool vararg;               // the last parameter of a [vararg] function
  pelorin::ArgumentForm form;
  // Some JSON value can be passed for it.
  bool Passable() const;
};

struct SignatureInfo {
  MEMBERID memberId;
  bool restricted;         // not callable by name
  // What discovery read for the call: counts, types, invoke kind.
  pelorin::MethodRecord record;
  std::vector<ParameterInfo> parameters;
  std::string resultType;  // as declared ("void" for none)
  VARTYPE resultVt;        // resolved: VT_EMPTY for none, VT_VARIANT for a VARIANT
  // The numbers of values with which a call goes to this signature.
  std::vector<uint32_t> counts;
  // Earlier signatures of the member taking the same count, tried first.
  std::vector<size_t> triedAfter;
  // The number of values of the ready call text; -1 when no JSON text can
  // call it (a restricted member, or a parameter no value converts to).
  int32_t callCount = -1;
};

struct MemberInfo {
  std::string name;
  std::vector<SignatureInfo> signatures;  // in type-information order
  // Some signature is not restricted: the member can be called by name.
  bool Callable() const;
};

struct ClassInfo {
  std::string classText;
  pelorin::ObjectCreation creation{};
  bool created = false;
  // GetTypeInfo(0) and GetTypeAttr: S_OK when both were had.
  HRESULT typeInfoStatus = E_FAIL;
  std::string typeName;
  std::vector<MemberInfo> members;  // in order of their first function
};

// Creates an object of `classText` (UTF-8) on this thread the way Invoke
// does, reads every function of its type information 0, and lets the
// object go.
ClassInfo DescribeClass(const std::string& classText);

// "method", "property get", "property put", "property putref".
const char* KindWords(int32_t invokeKind);

}  // namespace pelorin_call
