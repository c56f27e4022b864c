#include "bridge/call_arguments.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "automation/platform.h"
#include "text/date_text.h"
#include "text/decoded_text.h"
#include "text/double_rounding.h"
#include "text/utf.h"

namespace pelorin {
namespace {

// 2^63 and 2^64, both exact as doubles.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Every integer up to this magnitude is exact as a double.
constexpr int64_t kExactInDouble = int64_t{1} << 53;

// The least magnitude that rounds to infinity in single precision: the
// largest float plus half its last unit, 2^128 - 2^103.
constexpr double kFloatOverflow = 0x1.ffffffp+127;

// Where a number written with a fraction or exponent must lie once it is
// truncated toward zero: low <= whole < high.
struct WholeRange {
  double low;
  double high;
};
// Targets narrower than 64 bits keep the low bits of any 64-bit integer,
// signed or unsigned, as they do for integers written as such.
constexpr WholeRange kAny64 = {-kTwoTo63, kTwoTo64};
constexpr WholeRange kSigned64 = {-kTwoTo63, kTwoTo63};
// -0.5 truncates to -0, which lies in it.
constexpr WholeRange kUnsigned64 = {0, kTwoTo64};

// One parameter: its JSON element and the place its argument goes.
struct Slot {
  const ParameterText& params;
  uint32_t index;  // of the element, the parameter's declaration position
  bool byRef;
  VARIANTARG& arg;
  ArgumentStore& store;

  JsonKind Kind() const { return params.Kind(index); }
};

// By value the argument holds `value` in `field`; by reference `stored`
// holds it and the argument, typed with VT_BYREF, points there.
template <typename T>
HRESULT Put(Slot& s, VARTYPE vt, T& field, T& stored, T value) {
  if (s.byRef) {
    stored = value;
    s.arg.byref = &stored;
    s.arg.vt = vt | VT_BYREF;
  } else {
    field = value;
    s.arg.vt = vt;
  }
  return S_OK;
}

// The integer rule: the 64 bits of the stored integer, of which the target
// keeps the low ones; no range check and no saturation. A number written
// with a fraction or exponent is truncated toward zero first; it must then
// lie within `range`, or it would wrap.
HRESULT ReadInteger(const Slot& s, const WholeRange& range, uint64_t& bits) {
  if (s.Kind() != JsonKind::kNumber) return DISP_E_TYPEMISMATCH;
  const JsonNumber number = s.params.Number(s.index);
  if (number.isInteger) {
    bits = number.bits;
    return S_OK;
  }
  const double whole = std::trunc(number.value);
  if (!(whole >= range.low && whole < range.high)) return DISP_E_OVERFLOW;
  bits = whole < 0 ? static_cast<uint64_t>(static_cast<int64_t>(whole))
                   : static_cast<uint64_t>(whole);
  return S_OK;
}

HRESULT ReadReal(const Slot& s, double& value) {
  if (s.Kind() != JsonKind::kNumber) return DISP_E_TYPEMISMATCH;
  value = s.params.Number(s.index).value;
  return S_OK;
}

// A new BSTR of the element's text up to its first NUL. A long text is
// decoded straight into a BSTR of the units it counts (Utf16Length), so that
// its units are made once and never copied; a short one is decoded on its
// own and then copied into a new BSTR. Gives E_INVALIDARG for text that is
// not UTF-8 (a short text before anything is allocated through the platform
// table, a long one with its BSTR freed again) and E_OUTOFMEMORY when a
// buffer or the BSTR cannot be had; `bstr` is then null. The empty text may
// come back as a null BSTR, which is the empty string to Automation. No unit
// of a decoded text is NUL (only a 00 byte decodes to U+0000, and the text
// ends before its first one), so both ways give the same units.
HRESULT ReadString(const Slot& s, BSTR& bstr) {
  bstr = nullptr;
  if (s.Kind() != JsonKind::kString) return DISP_E_TYPEMISMATCH;
  const std::string_view narrow = s.params.StringView(s.index);
  if (narrow.size() > DecodedText::kInlineBytes) {
    const size_t units = Utf16Length(narrow);
    if (units > UINT_MAX / sizeof(OLECHAR)) return E_OUTOFMEMORY;
    BSTR made = Platform().sysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (made == nullptr) return E_OUTOFMEMORY;
    size_t decoded = 0;
    if (!Utf8ToWide(narrow, reinterpret_cast<char16_t*>(made), decoded)) {
      Platform().sysFreeString(made);
      return E_INVALIDARG;
    }
    bstr = made;
    return S_OK;
  }
  DecodedText wide;
  switch (wide.Decode(narrow)) {
    case TextStatus::kOk:
      break;
    case TextStatus::kRefused:
      return E_INVALIDARG;
    case TextStatus::kOutOfMemory:
      return E_OUTOFMEMORY;
  }
  bstr = Platform().sysAllocString(reinterpret_cast<const OLECHAR*>(wide.Units()));
  if (bstr == nullptr && wide.Size() != 0) return E_OUTOFMEMORY;
  return S_OK;
}

template <typename T>
HRESULT PutInteger(Slot& s, VARTYPE vt, T& field, T& stored,
                   const WholeRange& range = kAny64) {
  uint64_t bits = 0;
  const HRESULT hr = ReadInteger(s, range, bits);
  if (hr != S_OK) return hr;
  return Put<T>(s, vt, field, stored, static_cast<T>(bits));
}

HRESULT PutDouble(Slot& s, DOUBLE& field, DOUBLE& stored) {
  double value = 0;
  const HRESULT hr = ReadReal(s, value);
  if (hr != S_OK) return hr;
  return Put<DOUBLE>(s, VT_R8, field, stored, value);
}

// The double rounded to single precision. A finite number beyond it
// overflows instead of arriving as infinity; an infinite one (a JSON number
// beyond double) stays infinite, as it does for a double.
HRESULT PutFloat(Slot& s, FLOAT& field, FLOAT& stored) {
  double value = 0;
  const HRESULT hr = ReadReal(s, value);
  if (hr != S_OK) return hr;
  if (std::isfinite(value) && std::fabs(value) >= kFloatOverflow) return DISP_E_OVERFLOW;
  return Put<FLOAT>(s, VT_R4, field, stored, static_cast<FLOAT>(value));
}

// Only the literal true is true; every other element, whatever its kind,
// is false.
HRESULT PutBool(Slot& s, VARIANT_BOOL& field, VARIANT_BOOL& stored) {
  const VARIANT_BOOL value =
      s.Kind() == JsonKind::kTrue ? VARIANT_TRUE : VARIANT_FALSE;
  return Put<VARIANT_BOOL>(s, VT_BOOL, field, stored, value);
}

// VT_LPSTR and VT_LPWSTR keep their declared type but carry a BSTR.
HRESULT PutString(Slot& s, VARTYPE vt, BSTR& field, BSTR& stored) {
  BSTR bstr = nullptr;
  const HRESULT hr = ReadString(s, bstr);
  if (hr != S_OK) return hr;
  return Put<BSTR>(s, vt, field, stored, bstr);
}

// `scaled` rounded to the nearest integer, ties to the even one; false
// beyond 64 bits. Worked out by a truncation and comparisons alone, which
// no rounding mode changes: the runtime's nearbyint and rint compute on the
// x87 even in the 64-bit DLL, where DoubleRounding sets only SSE's mode, so
// they would round in whatever direction the host left the x87's.
bool RoundToEven(double scaled, int64_t& rounded) {
  if (!(scaled >= -kTwoTo63 && scaled < kTwoTo63)) return false;
  int64_t whole = static_cast<int64_t>(scaled);  // toward zero
  // Exact: below 2^52 the fraction has fewer bits than `scaled`, and from
  // there on `scaled` is whole, so no step here can be a unit away.
  const double rest = scaled - static_cast<double>(whole);
  const bool odd = (whole & 1) != 0;
  if (rest > 0.5 || (rest == 0.5 && odd)) ++whole;
  if (rest < -0.5 || (rest == -0.5 && odd)) --whole;
  rounded = whole;
  return true;
}

// Units of 1/10000: an integer is scaled exactly, any other number rounded
// to nearest (ties to even); an amount beyond 64 bits overflows.
HRESULT PutCurrency(Slot& s, CY& field, CY& stored) {
  if (s.Kind() != JsonKind::kNumber) return DISP_E_TYPEMISMATCH;
  const JsonNumber number = s.params.Number(s.index);
  CY amount;
  if (number.isInteger) {
    if (!number.isInt64 ||
        __builtin_mul_overflow(static_cast<int64_t>(number.bits), int64_t{10000},
                               &amount.int64)) {
      return DISP_E_OVERFLOW;
    }
  } else if (!RoundToEven(number.value * 10000, amount.int64)) {
    return DISP_E_OVERFLOW;
  }
  return Put<CY>(s, VT_CY, field, stored, amount);
}

// The Automation date number itself, or an ISO 8601 date text.
HRESULT PutDate(Slot& s, DATE& field, DATE& stored) {
  DATE date = 0;
  switch (s.Kind()) {
    case JsonKind::kNumber:
      date = s.params.Number(s.index).value;
      break;
    case JsonKind::kString:
      if (!ParseDateText(s.params.String(s.index), date)) return DISP_E_TYPEMISMATCH;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  return Put<DATE>(s, VT_DATE, field, stored, date);
}

// The element in its natural Automation form, written into `v` (which is
// empty). Fails like ReadString, leaving `v` empty.
HRESULT PutNaturalForm(const Slot& s, VARIANT& v) {
  switch (s.Kind()) {
    case JsonKind::kNull:
      v.vt = VT_NULL;
      return S_OK;
    case JsonKind::kFalse:
    case JsonKind::kTrue:
      v.boolVal = s.Kind() == JsonKind::kTrue ? VARIANT_TRUE : VARIANT_FALSE;
      v.vt = VT_BOOL;
      return S_OK;
    case JsonKind::kString: {
      BSTR bstr = nullptr;
      const HRESULT hr = ReadString(s, bstr);
      if (hr != S_OK) return hr;
      v.bstrVal = bstr;
      v.vt = VT_BSTR;
      return S_OK;
    }
    case JsonKind::kNumber: {
      // Integers beyond 32 bits go as doubles, as scripts pass them (servers
      // written for scripts often refuse VT_I8), as long as a double holds
      // them exactly; beyond 2^53 as 64-bit integers, which keep every digit.
      const JsonNumber number = s.params.Number(s.index);
      const int64_t signedBits = static_cast<int64_t>(number.bits);
      const bool exactAsDouble =
          number.isInt64 && signedBits >= -kExactInDouble && signedBits <= kExactInDouble;
      if (number.isInt32) {
        v.lVal = static_cast<LONG>(number.bits);
        v.vt = VT_I4;
      } else if (exactAsDouble) {
        v.dblVal = static_cast<double>(signedBits);
        v.vt = VT_R8;
      } else if (number.isInt64) {
        v.llVal = static_cast<LONGLONG>(number.bits);
        v.vt = VT_I8;
      } else if (number.isInteger) {
        v.ullVal = number.bits;
        v.vt = VT_UI8;
      } else {
        v.dblVal = number.value;
        v.vt = VT_R8;
      }
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// By reference the argument points to a VARIANT store that holds the form.
// The argument is set up first, so the store is cleared on every way out.
HRESULT PutVariant(Slot& s) {
  if (!s.byRef) return PutNaturalForm(s, s.arg);
  VARIANT& stored = s.store.variant;
  Platform().variantInit(&stored);
  s.arg.pvarVal = &stored;
  s.arg.vt = VT_VARIANT | VT_BYREF;
  return PutNaturalForm(s, stored);
}

// JSON can only write a null interface pointer (and there is no store to
// point to by reference: the row has no by-reference form).
HRESULT PutNullInterface(Slot& s, VARTYPE vt) {
  if (s.Kind() != JsonKind::kNull) return DISP_E_TYPEMISMATCH;
  s.arg.punkVal = nullptr;
  s.arg.vt = vt;
  return S_OK;
}

// One row per declared type, as discovery resolved it: the JSON it takes
// and how the argument is put. Every type not listed (a pointer to a
// pointer, SAFEARRAY, DECIMAL, ERROR, a record, a user-defined type that
// could not be resolved, ...) has no form a JSON value can take.
struct ConversionRow {
  VARTYPE vt;
  ArgumentForm form;
  HRESULT (*put)(Slot& s);
};

constexpr ArgumentForm Integer(uint8_t bits, bool isSigned) {
  return {JsonForm::kInteger, bits, isSigned, true};
}
constexpr ArgumentForm Form(JsonForm json, uint8_t bits = 0) { return {json, bits, false, true}; }
constexpr ArgumentForm kNullOnly = {JsonForm::kNullInterface, 0, false, false};
constexpr ArgumentForm kNoForm = {JsonForm::kNothing, 0, false, false};

constexpr ConversionRow kConversionRows[] = {
    {VT_I2, Integer(16, true), [](Slot& s) { return PutInteger(s, VT_I2, s.arg.iVal, s.store.i2); }},
    {VT_I4, Integer(32, true), [](Slot& s) { return PutInteger(s, VT_I4, s.arg.lVal, s.store.i4); }},
    {VT_R4, Form(JsonForm::kReal, 32), [](Slot& s) { return PutFloat(s, s.arg.fltVal, s.store.r4); }},
    {VT_R8, Form(JsonForm::kReal, 64), [](Slot& s) { return PutDouble(s, s.arg.dblVal, s.store.r8); }},
    {VT_CY, Form(JsonForm::kAmount), [](Slot& s) { return PutCurrency(s, s.arg.cyVal, s.store.cy); }},
    {VT_DATE, Form(JsonForm::kDate), [](Slot& s) { return PutDate(s, s.arg.date, s.store.date); }},
    {VT_BSTR, Form(JsonForm::kString), [](Slot& s) { return PutString(s, VT_BSTR, s.arg.bstrVal, s.store.bstr); }},
    {VT_DISPATCH, kNullOnly, [](Slot& s) { return PutNullInterface(s, VT_DISPATCH); }},
    {VT_BOOL, Form(JsonForm::kTruth), [](Slot& s) { return PutBool(s, s.arg.boolVal, s.store.boolean); }},
    {VT_VARIANT, Form(JsonForm::kAnyScalar), [](Slot& s) { return PutVariant(s); }},
    {VT_UNKNOWN, kNullOnly, [](Slot& s) { return PutNullInterface(s, VT_UNKNOWN); }},
    {VT_I1, Integer(8, true), [](Slot& s) { return PutInteger(s, VT_I1, s.arg.cVal, s.store.i1); }},
    {VT_UI1, Integer(8, false), [](Slot& s) { return PutInteger(s, VT_UI1, s.arg.bVal, s.store.ui1); }},
    {VT_UI2, Integer(16, false), [](Slot& s) { return PutInteger(s, VT_UI2, s.arg.uiVal, s.store.ui2); }},
    {VT_UI4, Integer(32, false), [](Slot& s) { return PutInteger(s, VT_UI4, s.arg.ulVal, s.store.ui4); }},
    {VT_I8, Integer(64, true), [](Slot& s) { return PutInteger(s, VT_I8, s.arg.llVal, s.store.i8, kSigned64); }},
    {VT_UI8, Integer(64, false), [](Slot& s) { return PutInteger(s, VT_UI8, s.arg.ullVal, s.store.ui8, kUnsigned64); }},
    {VT_INT, Integer(32, true), [](Slot& s) { return PutInteger(s, VT_INT, s.arg.intVal, s.store.intValue); }},
    {VT_UINT, Integer(32, false), [](Slot& s) { return PutInteger(s, VT_UINT, s.arg.uintVal, s.store.uintValue); }},
    {VT_LPSTR, Form(JsonForm::kString), [](Slot& s) { return PutString(s, VT_LPSTR, s.arg.bstrVal, s.store.bstr); }},
    {VT_LPWSTR, Form(JsonForm::kString), [](Slot& s) { return PutString(s, VT_LPWSTR, s.arg.bstrVal, s.store.bstr); }},
};

// The rows by VARTYPE, for the types up to VT_LPWSTR (31), the highest row.
constexpr size_t kIndexedTypes = 32;
struct RowIndex {
  int8_t row[kIndexedTypes];
};
constexpr RowIndex MakeRowIndex() {
  RowIndex index = {};
  for (int8_t& r : index.row) r = -1;
  for (size_t r = 0; r < sizeof kConversionRows / sizeof *kConversionRows; ++r) {
    index.row[kConversionRows[r].vt] = static_cast<int8_t>(r);
  }
  return index;
}
constexpr RowIndex kRowIndex = MakeRowIndex();

const ConversionRow* RowOf(VARTYPE vt) {
  if (vt >= kIndexedTypes || kRowIndex.row[vt] < 0) return nullptr;
  return &kConversionRows[kRowIndex.row[vt]];
}

HRESULT Convert(VARTYPE vt, Slot& s) {
  const ConversionRow* row = RowOf(vt);
  if (row == nullptr || (s.byRef && !row->form.byRefForm)) return DISP_E_TYPEMISMATCH;
  return row->put(s);
}

void FreeBstr(BSTR& bstr) {
  if (bstr != nullptr) Platform().sysFreeString(bstr);
  bstr = nullptr;
}

// Empties the store a by-reference argument points to: a null BSTR, an
// empty VARIANT, or zero. The argument keeps its type and pointer.
void EmptyStore(const VARIANTARG& arg, ArgumentStore& store) {
  switch (arg.vt) {
    case VT_BSTR | VT_BYREF:
    case VT_LPSTR | VT_BYREF:
    case VT_LPWSTR | VT_BYREF:
      FreeBstr(store.bstr);
      break;
    case VT_VARIANT | VT_BYREF:
      Platform().variantClear(&store.variant);
      break;
    default:
      std::memset(&store, 0, sizeof store);
      break;
  }
}

// Frees what the argument at one position owns, directly or through its
// store. VariantClear knows neither VT_LPSTR nor VT_LPWSTR as BSTR holders
// (it refuses them, leaving them as they are), so their BSTRs are freed here.
void ReleasePosition(VARIANTARG& arg, ArgumentStore& store) {
  switch (arg.vt) {
    case VT_LPSTR:
    case VT_LPWSTR:
      FreeBstr(arg.bstrVal);
      arg.vt = VT_EMPTY;
      break;
    case VT_BSTR | VT_BYREF:
    case VT_LPSTR | VT_BYREF:
    case VT_LPWSTR | VT_BYREF:
      FreeBstr(store.bstr);
      arg.vt = VT_EMPTY;
      break;
    case VT_VARIANT | VT_BYREF:
      Platform().variantClear(&store.variant);
      break;
    default:
      break;
  }
  Platform().variantClear(&arg);
}

}  // namespace

ArgumentForm ArgumentFormOf(VARTYPE vt) {
  const ConversionRow* row = RowOf(vt);
  return row == nullptr ? kNoForm : row->form;
}

CallArguments::CallArguments() = default;

CallArguments::~CallArguments() { ReleaseArguments(*this); }

VARIANTARG* CallArguments::Args() { return args_.data(); }

uint32_t CallArguments::Count() const { return count_; }

// Zeroed, as the arguments must be before VariantInit.
bool CallArguments::Allocate(uint32_t count) {
  return args_.assign(count, VARIANTARG{}) && stores_.assign(count, ArgumentStore{});
}

HRESULT BuildArguments(const ParameterText& params, const MethodRecord& record,
                       CallArguments& arguments, uint32_t* failedParameter) {
  ReleaseArguments(arguments);
  // The values given are the first n parameters; any left out are trailing
  // optional ones, which the server fills in.
  const uint32_t n = params.Count();
  if (record.requiredCount < 0 || record.paramCount < record.requiredCount ||
      n < static_cast<uint32_t>(record.requiredCount) ||
      n > static_cast<uint32_t>(record.paramCount) || record.paramTypes.size() < n ||
      record.byRefFlags.size() < n || record.outOnlyFlags.size() < n) {
    return DISP_E_BADPARAMCOUNT;
  }

  if (!arguments.Allocate(n)) return E_OUTOFMEMORY;
  for (uint32_t p = 0; p < n; ++p) Platform().variantInit(&arguments.args_[p]);
  arguments.count_ = n;

  // The conversions (to single precision, to currency, from date texts)
  // round as IEEE doubles do, in every host.
  const DoubleRounding rounding;
  // Position p holds parameter n-1-p: the last one given comes first.
  for (uint32_t p = 0; p < n; ++p) {
    const uint32_t k = n - 1 - p;
    const bool byRef = record.byRefFlags[k] == 1;
    Slot slot{params, k, byRef, arguments.args_[p], arguments.stores_[p]};
    const HRESULT hr =
        Convert(static_cast<VARTYPE>(record.paramTypes[k] & 0xFFFF), slot);
    if (hr != S_OK) {
      ReleaseArguments(arguments);
      if (failedParameter != nullptr) *failedParameter = k;
      return hr;
    }
    // The callee of an [out]-only parameter overwrites the slot without
    // freeing what is there, so it gets an empty one: whatever the value
    // became would leak. The value was converted all the same, so one that
    // cannot be passed fails the attempt as it would for [in, out].
    if (byRef && record.outOnlyFlags[k] == 1) {
      EmptyStore(arguments.args_[p], arguments.stores_[p]);
    }
  }
  return S_OK;
}

void ReleaseArguments(CallArguments& arguments) {
  for (uint32_t p = arguments.count_; p-- > 0;) {
    ReleasePosition(arguments.args_[p], arguments.stores_[p]);
  }
  arguments.count_ = 0;
}

}  // namespace pelorin
