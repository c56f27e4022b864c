// One declared signature of a member, as read from its type information.
#pragma once

#include <cstdint>

#include "automation/small_vector.h"

namespace pelorin {

// Parameter lists up to this long are kept inside the record.
constexpr size_t kInlineParams = 8;

struct MethodRecord {
  // cParams of the function description, optional parameters included.
  int32_t paramCount = 0;
  // How many leading parameters a call must give: paramCount less the
  // trailing ones that may be left out (flagged optional or with a default
  // value, and a vararg list). A put's or putref's value, its last
  // parameter, is never left out, so for those it is paramCount.
  int32_t requiredCount = 0;
  // Per parameter in declaration order: its VARTYPE in the low 16 bits, as
  // ResolveParamType gives it: a parameter declared as a pointer holds the
  // type pointed to (one level: a pointer to a pointer gives VT_PTR), and
  // user-defined types are resolved (an enumeration is VT_I4, an alias the
  // type it names, an interface VT_DISPATCH or VT_UNKNOWN, a record or union
  // VT_RECORD).
  SmallVector<uint32_t, kInlineParams> paramTypes;
  // Per parameter: 1 where it is declared as a pointer (passed by reference).
  SmallVector<uint8_t, kInlineParams> byRefFlags;
  // Per parameter: 1 where it is [out] without [in]. The callee writes such
  // a parameter without reading, or freeing, what its slot held.
  SmallVector<uint8_t, kInlineParams> outOnlyFlags;
  // invkind of the function description: INVOKE_FUNC, INVOKE_PROPERTYGET,
  // INVOKE_PROPERTYPUT or INVOKE_PROPERTYPUTREF.
  int32_t invokeKind = 0;
};

// The records of one name: one, or a few for a property's accessors, live
// inside the list; only a longer one takes a heap block.
constexpr size_t kInlineRecords = 4;
using MethodRecords = SmallVector<MethodRecord, kInlineRecords>;

}  // namespace pelorin
