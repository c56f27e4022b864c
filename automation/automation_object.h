// One created Automation object and the two things done with it: finding a
// member's signatures in its type information and calling the member.
#pragma once

#include <cstdint>

#include <oaidl.h>

#include "automation/method_record.h"

namespace pelorin {

struct AutomationObject {
  // The interface obtained at creation, or null when creation failed. Set
  // once and never released: the object lives until the process ends.
  IDispatch* dispatch = nullptr;

  // Finds the function descriptions of type information 0 whose name equals
  // `name` exactly (case-sensitive, unit by unit), leaving out restricted
  // ones (FUNCFLAG_FRESTRICTED). With `count` 0 on entry it
  // only counts; otherwise `records` has room for `count` records and is
  // filled in function-index order, never beyond that capacity, and `count`
  // returns the number filled. A null `dispatch`, missing type information
  // or missing type attributes give 0. Returns S_OK, or E_OUTOFMEMORY (with
  // `count` 0) when a record's parameter lists cannot be had; every type
  // information resource is released on every path.
  HRESULT FindMethods(const OLECHAR* name, uint32_t& count,
                      MethodRecord* records) const;

  // Calls the member `name` through IDispatch::Invoke with `invokeKind` as
  // the flags and `args` in Automation order (last parameter first). A put
  // or putref passes DISPID_PROPERTYPUT as the one named argument. Returns
  // S_FALSE for a null `dispatch`, the HRESULT of a failing GetIDsOfNames,
  // otherwise that of Invoke. `result` is filled by the member; the caller initialises
  // and clears it. Strings left in the exception record are freed here.
  HRESULT CallMethod(int32_t invokeKind, const OLECHAR* name,
                     uint32_t argCount, VARIANTARG* args,
                     VARIANT* result) const;
};

// Fills `record` from one function description the way FindMethods does
// for a match (`typeInfo`, the description's own, resolves its user-defined
// types). pelorin-call's describer reads every function through it, so what
// it shows is what a call finds. False when a long parameter list's memory
// cannot be had.
bool FillMethodRecord(ITypeInfo* typeInfo, const FUNCDESC& desc, MethodRecord& record);

}  // namespace pelorin
