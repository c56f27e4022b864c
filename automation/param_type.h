// A parameter's declared type as a call passes it, with the user-defined
// types of the type information resolved.
#pragma once

#include <oaidl.h>

namespace pelorin {

struct ParamType {
  // What the argument is built as. VT_RECORD (a record or union) and
  // VT_USERDEFINED (a reference that cannot be resolved) take no JSON value.
  VARTYPE vt;
  // Passed by reference: declared as a pointer to vt.
  bool byRef;
};

// Resolves `declared`, a parameter type in a function description of
// `owner`. A pointer is passed by reference, one level only: a pointer to a
// pointer gives VT_PTR. An enumeration is VT_I4; an alias is the type it
// names; an interface or coclass is VT_DISPATCH (VT_UNKNOWN for an interface
// that is not dispatchable), and the pointer to it is the interface pointer
// itself, passed by value. Calls ITypeInfo only; every type information and
// type attributes it obtains are released before it returns. Never throws.
ParamType ResolveParamType(ITypeInfo* owner, const TYPEDESC& declared);

}  // namespace pelorin
