/*
 * Builds the description of a class from a live object: DescribeClass creates one, walks the
 * functions of its type information and gathers them by name into members, each with its
 * signatures in the order of the walk. ReadSignature turns one function into a signature with
 * names, types and defaults as text. WorkOutCounts runs after the walk, because which signature a
 * count of values reaches depends on the others of the same name. Failures to create the object or
 * read its type information are recorded in the ClassInfo, while a signature that cannot be
 * recorded ends in an exception.
 */
#include "class_description.h"

#include <cstdio>
#include <new>

#include <wrl/client.h>

#include "automation/automation_object.h"
#include "automation/param_type.h"
#include "automation/scoped_bstr.h"
#include "automation/type_info_walk.h"
#include "bridge/signature_choice.h"
#include "console_text.h"

namespace pelorin_call {
namespace {

using Microsoft::WRL::ComPtr;

// The length comes from the BSTR itself, so a NUL inside the text does not cut the copy short.
std::string Narrow(BSTR text) {
  if (text == nullptr) return std::string();
  return Utf16ToUtf8(std::wstring(text, SysStringLen(text)));
}

// The IDL spelling of an Automation base type.
const char* BaseTypeName(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:    return "void";
    case VT_VOID:     return "void";
    case VT_HRESULT:  return "HRESULT";
    case VT_I2:       return "short";
    case VT_I4:       return "long";
    case VT_R4:       return "float";
    case VT_R8:       return "double";
    case VT_CY:       return "CURRENCY";
    case VT_DATE:     return "DATE";
    case VT_BSTR:     return "BSTR";
    case VT_DISPATCH: return "IDispatch*";
    case VT_ERROR:    return "SCODE";
    case VT_BOOL:     return "VARIANT_BOOL";
    case VT_VARIANT:  return "VARIANT";
    case VT_UNKNOWN:  return "IUnknown*";
    case VT_DECIMAL:  return "DECIMAL";
    case VT_I1:       return "char";
    case VT_UI1:      return "unsigned char";
    case VT_UI2:      return "unsigned short";
    case VT_UI4:      return "unsigned long";
    case VT_I8:       return "hyper";
    case VT_UI8:      return "unsigned hyper";
    case VT_INT:      return "int";
    case VT_UINT:     return "unsigned int";
    case VT_LPSTR:    return "LPSTR";
    case VT_LPWSTR:   return "LPWSTR";
    case VT_RECORD:   return "record";
    // Null tells TypeText to write the type's number instead.
    default:          return nullptr;
  }
}

// The name of the type `ref` refers to in `owner`.
std::string ReferenceName(ITypeInfo* owner, HREFTYPE ref) {
  ComPtr<ITypeInfo> referenced;
  if (owner->GetRefTypeInfo(ref, referenced.GetAddressOf()) != S_OK || referenced == nullptr) {
    return "(unresolved type)";
  }
  pelorin::ScopedBstr name;
  // MEMBERID_NIL asks for the name of the type itself, not of one of its members.
  referenced->GetDocumentation(MEMBERID_NIL, name.Receive(), nullptr, nullptr, nullptr);
  return name.Get() == nullptr ? "(unnamed type)" : Narrow(name.Get());
}

// Works from the outside in, adding its own part around the text of the inner type: a VT_PTR to a
// VT_SAFEARRAY of VT_VARIANT becomes "SAFEARRAY(VARIANT)*".
std::string TypeText(ITypeInfo* owner, const TYPEDESC& type, int depth = 0) {
  // Bounds the recursion for descriptors that nest too deeply: levels 0 to 16 are written out, and
  // the next becomes "...".
  if (depth > 16) return "...";
  switch (type.vt) {
    case VT_PTR:
      if (type.lptdesc == nullptr) return "void*";
      return TypeText(owner, *type.lptdesc, depth + 1) + "*";
    case VT_SAFEARRAY:
      if (type.lptdesc == nullptr) return "SAFEARRAY";
      return "SAFEARRAY(" + TypeText(owner, *type.lptdesc, depth + 1) + ")";
    case VT_CARRAY:
      if (type.lpadesc == nullptr) return "array";
      return TypeText(owner, type.lpadesc->tdescElem, depth + 1) + "[]";
    case VT_USERDEFINED:
      return ReferenceName(owner, type.hreftype);
    default: {
      const char* name = BaseTypeName(type.vt);
      if (name != nullptr) return name;
      char text[32];
      std::snprintf(text, sizeof text, "VARTYPE %u", static_cast<unsigned>(type.vt));
      return text;
    }
  }
}

// A default value as IDL writes it.
std::string ValueText(const VARIANT& value) {
  char text[64];
  switch (value.vt) {
    case VT_I1: std::snprintf(text, sizeof text, "%d", value.cVal); return text;
    case VT_UI1: std::snprintf(text, sizeof text, "%u", value.bVal); return text;
    case VT_I2: std::snprintf(text, sizeof text, "%d", value.iVal); return text;
    case VT_UI2: std::snprintf(text, sizeof text, "%u", value.uiVal); return text;
    case VT_I4:
    case VT_INT: std::snprintf(text, sizeof text, "%ld", static_cast<long>(value.lVal)); return text;
    case VT_UI4:
    case VT_UINT: std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value.ulVal)); return text;
    case VT_I8: std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value.llVal)); return text;
    case VT_UI8: std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value.ullVal)); return text;
    // %g keeps six significant digits, so a default of 0.1234567 shows as 0.123457.
    case VT_R4: std::snprintf(text, sizeof text, "%g", value.fltVal); return text;
    case VT_R8: std::snprintf(text, sizeof text, "%g", value.dblVal); return text;
    case VT_BOOL: return value.boolVal ? "true" : "false";
    case VT_BSTR: return "\"" + Narrow(value.bstrVal) + "\"";
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    default: std::snprintf(text, sizeof text, "(a value of VARTYPE %u)", value.vt); return text;
  }
}

// The result type as the call's result arrives: nothing for a function
// without one, the VARIANT itself, or discovery's resolution of the type.
VARTYPE ResultVt(ITypeInfo* owner, const TYPEDESC& declared) {
  if (declared.vt == VT_VOID || declared.vt == VT_HRESULT) return VT_EMPTY;
  if (declared.vt == VT_VARIANT) return VT_VARIANT;
  const pelorin::ParamType type = pelorin::ResolveParamType(owner, declared);
  // A result that arrives by reference is reported as VT_PTR, whatever type it resolves to.
  return type.byRef ? static_cast<VARTYPE>(VT_PTR) : type.vt;
}

// When `ok` comes back false the signature is only partly filled and must be dropped; the loop
// below reads the record's arrays, so it runs only after the record is filled.
SignatureInfo ReadSignature(ITypeInfo* owner, const FUNCDESC& desc, bool& ok) {
  SignatureInfo signature;
  signature.memberId = desc.memid;
  signature.restricted = (desc.wFuncFlags & FUNCFLAG_FRESTRICTED) != 0;
  ok = pelorin::FillMethodRecord(owner, desc, signature.record);
  if (!ok) return signature;

  // Names: the function's first, then its parameters'.
  const UINT room = static_cast<UINT>(desc.cParams) + 1;
  std::vector<BSTR> names(room, nullptr);
  UINT got = 0;
  // Names that are not delivered do not fail the signature: their slots stay null, and the loop
  // makes up names for them.
  owner->GetNames(desc.memid, names.data(), room, &got);
  for (SHORT k = 0; k < desc.cParams; ++k) {
    const ELEMDESC& element = desc.lprgelemdescParam[k];
    const USHORT flags = element.paramdesc.wParamFlags;
    ParameterInfo parameter;
    const UINT slot = static_cast<UINT>(k) + 1;
    // A put's or putref's value has no name of its own in type information.
    const bool assigned = k == desc.cParams - 1 && (desc.invkind == INVOKE_PROPERTYPUT ||
                                                    desc.invkind == INVOKE_PROPERTYPUTREF);
    // Slot 0 is the function's own name. With two parameters and `got` 2, the first is read from
    // slot 1, while the second finds slot 2 out of range and becomes "value" in a property put and
    // "arg2" in a method.
    if (slot < got && names[slot] != nullptr) {
      parameter.name = Narrow(names[slot]);
    } else {
      parameter.name = assigned ? "value" : "arg" + std::to_string(k + 1);
    }
    parameter.declaredType = TypeText(owner, element.tdesc);
    parameter.vt = static_cast<VARTYPE>(signature.record.paramTypes[k] & 0xFFFF);
    parameter.byRef = signature.record.byRefFlags[k] == 1;
    parameter.outOnly = signature.record.outOnlyFlags[k] == 1;
    parameter.optional = (flags & PARAMFLAG_FOPT) != 0;
    parameter.hasDefault = (flags & PARAMFLAG_FHASDEFAULT) != 0;
    // Without the extended description, hasDefault stays true and defaultValue stays empty.
    if (parameter.hasDefault && element.paramdesc.pparamdescex != nullptr) {
      parameter.defaultValue = ValueText(element.paramdesc.pparamdescex->varDefaultValue);
    }
    // A cParamsOpt of -1 is how type information marks a last parameter that takes any number of
    // further values.
    parameter.vararg = desc.cParamsOpt == -1 && k == desc.cParams - 1;
    parameter.form = pelorin::ArgumentFormOf(parameter.vt);
    signature.parameters.push_back(parameter);
  }
  // The strings GetNames hands out belong to the caller. They are freed once the loop has copied
  // them; SysFreeString ignores the null slots.
  for (BSTR name : names) SysFreeString(name);
  signature.resultType = TypeText(owner, desc.elemdescFunc.tdesc);
  signature.resultVt = ResultVt(owner, desc.elemdescFunc.tdesc);
  return signature;
}

// Which counts of values reach each signature, which signatures are tried
// before it with the same count, and the count of its ready call text: the
// most values it is reached with whose parameters all take JSON.
void WorkOutCounts(MemberInfo& member) {
  std::vector<pelorin::MethodRecord> records;  // the callable ones, as FindMethods finds them
  // Leads from an index in `records` back to one in member.signatures, as the two differ once a
  // restricted signature is skipped: if signature 0 of three is restricted, positions is {1, 2}
  // and record 0 is signature 1.
  std::vector<size_t> positions;
  for (size_t i = 0; i < member.signatures.size(); ++i) {
    if (member.signatures[i].restricted) continue;
    records.push_back(member.signatures[i].record);
    positions.push_back(i);
  }
  const uint32_t size = static_cast<uint32_t>(records.size());
  for (uint32_t r = 0; r < size; ++r) {
    SignatureInfo& signature = member.signatures[positions[r]];
    const pelorin::MethodRecord& record = records[r];
    for (int32_t count = record.requiredCount; count <= record.paramCount; ++count) {
      const uint32_t c = static_cast<uint32_t>(count);
      // Asked of all callable records together, so the answer for a count is the same for each
      // signature compared below.
      const bool leavingOut = pelorin::LeavesOut(records.data(), size, c);
      if (!pelorin::Takes(record, c, leavingOut)) continue;
      signature.counts.push_back(c);
      for (uint32_t e = 0; e < r; ++e) {
        // Earlier records are tried first. One that takes several of the same counts, say 1 and 2,
        // would turn up once for each, so it is listed only the first time.
        if (pelorin::Takes(records[e], c, leavingOut)) {
          bool listed = false;
          for (size_t p : signature.triedAfter) listed = listed || p == positions[e];
          if (!listed) signature.triedAfter.push_back(positions[e]);
        }
      }
    }
    // Counts were added in rising order, so going backwards finds the largest passable one first.
    // With counts 1, 2 and 3 and a third parameter that takes no JSON, 3 fails and callCount
    // becomes 2. A count of 0 has no parameter to fail. When no count passes, callCount is left as
    // it was.
    for (size_t i = signature.counts.size(); i-- > 0;) {
      const uint32_t c = signature.counts[i];
      bool passable = true;
      for (uint32_t k = 0; k < c; ++k) passable = passable && signature.parameters[k].Passable();
      if (passable) {
        signature.callCount = static_cast<int32_t>(c);
        break;
      }
    }
  }
}

}  // namespace

// A parameter by reference needs more than a JSON form: the form must also exist by reference.
bool ParameterInfo::Passable() const {
  return form.json != pelorin::JsonForm::kNothing && (!byRef || form.byRefForm);
}

bool MemberInfo::Callable() const {
  for (const SignatureInfo& signature : signatures) {
    if (!signature.restricted) return true;
  }
  return false;
}

const char* KindWords(int32_t invokeKind) {
  switch (invokeKind) {
    case INVOKE_FUNC:           return "method";
    case INVOKE_PROPERTYGET:    return "property get";
    case INVOKE_PROPERTYPUT:    return "property put";
    case INVOKE_PROPERTYPUTREF: return "property putref";
    default:                    return "unknown kind";
  }
}

ClassInfo DescribeClass(const std::string& classText) {
  ClassInfo info;
  info.classText = classText;
  const std::wstring wide = Utf8ToUtf16(classText);
  pelorin::AutomationObject object;
  // wchar_t is 16 bits wide on Windows, so the units of `wide` can be passed as char16_t.
  info.creation =
      pelorin::CreateObject(reinterpret_cast<const char16_t*>(wide.c_str()), object);
  // The describer's own object, released when the description is done.
  ComPtr<IDispatch> dispatch;
  // Attach takes over the reference without adding one, so each way out below, early return or
  // exception, gives it up exactly once.
  dispatch.Attach(object.dispatch);
  info.created = dispatch != nullptr;
  if (!info.created) return info;

  ComPtr<ITypeInfo> typeInfo;
  info.typeInfoStatus = dispatch->GetTypeInfo(0, 0, typeInfo.GetAddressOf());
  // Success without a pointer is turned into a failure, so the status alone tells whether typeInfo
  // can be used.
  if (info.typeInfoStatus == S_OK && typeInfo == nullptr) info.typeInfoStatus = E_POINTER;
  if (info.typeInfoStatus != S_OK) return info;
  pelorin::ScopedBstr typeName;
  typeInfo->GetDocumentation(MEMBERID_NIL, typeName.Receive(), nullptr, nullptr, nullptr);
  info.typeName = Narrow(typeName.Get());

  bool complete = true;
  // Restricted functions are visited too, so that a caller can tell a restricted member from one
  // that does not exist.
  const bool walked = pelorin::WalkFunctions(
      dispatch.Get(), pelorin::RestrictedFunctions::kVisit,
      [&](ITypeInfo* owner, const FUNCDESC& desc, BSTR declared) {
        bool ok = true;
        SignatureInfo signature = ReadSignature(owner, desc, ok);
        if (!ok) {
          complete = false;
          return;
        }
        const std::string name = Narrow(declared);
        MemberInfo* member = nullptr;
        // Names are compared exactly, with case. The get and the put of one property share a name
        // and so become two signatures of one member.
        for (MemberInfo& m : info.members) {
          if (m.name == name) member = &m;
        }
        if (member == nullptr) {
          info.members.push_back(MemberInfo{name, {}});
          // Adding a member may move the others, so this pointer is good only until the next
          // push_back; each visit looks its member up afresh.
          member = &info.members.back();
        }
        member->signatures.push_back(std::move(signature));
      });
  // Members found before the walk failed are kept, and their counts are still worked out.
  if (!walked) info.typeInfoStatus = E_FAIL;
  // Thrown only here, after WalkFunctions has returned, and not from inside its callback.
  if (!complete) throw std::bad_alloc();
  // Must run once for each member, as it appends to the signatures' counts.
  for (MemberInfo& member : info.members) WorkOutCounts(member);
  return info;
}

}  // namespace pelorin_call
