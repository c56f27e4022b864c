#include "bridge/render_result.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "automation/platform.h"
#include "text/date_text.h"
#include "text/double_rounding.h"
#include "text/number_text.h"
#include "text/utf.h"

namespace pelorin {
namespace {

// The texts the library formats itself (numbers and dates) get at least
// this many bytes; every 8-, 16- and 32-bit integer text fits.
constexpr size_t kFormattedBufferSize = 16;

// Copies `text` and a NUL into a new CoTaskMemAlloc buffer of at least
// kFormattedBufferSize bytes and only then stores it in `*out`. Gives
// kStatusOutOfMemory, `*out` untouched, when the buffer cannot be had.
InvokeStatus DeliverFormattedText(const FormattedText& text, char** out) {
  const size_t size = std::max(kFormattedBufferSize, text.Size() + 1);
  void* buffer = Platform().coTaskMemAlloc(size);
  if (buffer == nullptr) return kStatusOutOfMemory;
  char* const narrow = static_cast<char*>(buffer);
  std::memcpy(narrow, text.View().data(), text.Size());
  narrow[text.Size()] = '\0';
  *out = narrow;
  return kStatusOk;
}

// From this many units on, a text is encoded into a buffer sized for the
// worst case and the rest given back, instead of being read once more to
// measure it first. The pages of the rest are never touched.
constexpr size_t kLongTextUnits = 16384;

// Encodes `wide` into a CoTaskMemAlloc buffer of exactly its size and a NUL,
// and only then stores it in `*out`.
InvokeStatus DeliverMeasured(std::u16string_view wide, char** out) {
  const size_t size = Utf8Length(wide) + 1;
  void* buffer = Platform().coTaskMemAlloc(size);
  if (buffer == nullptr) return kStatusOutOfMemory;
  char* const narrow = static_cast<char*>(buffer);
  narrow[WideToUtf8(wide, narrow)] = '\0';
  *out = narrow;
  return kStatusOk;
}

// The units of `bounded` before its first NUL, which is no later than just
// past its end, and at least kLongTextUnits of them: encoded into a buffer
// for the worst case of all of `bounded`, the NUL found as they are read,
// and the buffer shrunk to the text and its NUL (kept as it is should
// shrinking fail). When the worst case cannot be had, the text is measured
// and given its exact size.
InvokeStatus DeliverLong(std::u16string_view bounded, char** out) {
  // A text of n units fills 2n bytes of memory, so 3n + 1 cannot overflow.
  const size_t size = kMaxUtf8PerUnit * bounded.size() + 1;
  void* buffer = Platform().coTaskMemAlloc(size);
  if (buffer == nullptr) {
    return DeliverMeasured(std::u16string_view(bounded.data(), WideLength(bounded.data())), out);
  }
  char* narrow = static_cast<char*>(buffer);
  size_t units;
  const size_t length = WideToUtf8UpToNul(bounded, narrow, units);
  narrow[length] = '\0';
  if (length + 1 < size) {
    void* shrunk = Platform().coTaskMemRealloc(buffer, length + 1);
    if (shrunk != nullptr) narrow = static_cast<char*>(shrunk);
  }
  *out = narrow;
  return kStatusOk;
}

// Read up to the first NUL, not by a BSTR's length prefix: a string with an
// embedded NUL comes back cut there. The buffer the host gets holds exactly
// the text and its NUL (but see DeliverLong). Gives kStatusOutOfMemory,
// `*out` untouched, when no buffer can be had.
InvokeStatus DeliverString(const void* units, char** out) {
  const auto* text = units == nullptr ? u"" : static_cast<const char16_t*>(units);
  const std::u16string_view wide(text, WideLength(text));
  return wide.size() >= kLongTextUnits ? DeliverLong(wide, out) : DeliverMeasured(wide, out);
}

// A BSTR is read up to its first NUL like any other string, but its length
// prefix says how far that can be: the NUL a BSTR ends with. So a long one
// is read once, its NUL found while it is encoded. A BSTR of an odd number
// of bytes has half a unit before that NUL, and its text is found the
// usual way.
InvokeStatus DeliverBstr(BSTR bstr, char** out) {
  const size_t bound = bstr == nullptr ? 0 : Platform().sysStringLen(bstr);
  if (bound < kLongTextUnits || bstr[bound] != L'\0') return DeliverString(bstr, out);
  return DeliverLong(std::u16string_view(reinterpret_cast<const char16_t*>(bstr), bound), out);
}

// Texts of up to this many units are widened on the stack.
constexpr size_t kShortTextUnits = 128;

// 8-bit text in the ANSI code page, read up to its first NUL (not as 16-bit
// units, which would run past its end), widened by the code page and then
// encoded like a wide string. A null pointer gives the empty text, and text
// the code page cannot take (a failed conversion) no text. Gives
// kStatusOutOfMemory, `*out` untouched, when a buffer cannot be had.
InvokeStatus DeliverAnsiString(const char* bytes, char** out) {
  if (bytes == nullptr) return DeliverString(nullptr, out);
  const auto widen = [bytes](WCHAR* wide, int room) {
    return Platform().multiByteToWideChar(CP_ACP, 0, bytes, -1, wide, room);
  };
  const int units = widen(nullptr, 0);  // the NUL included
  if (units <= 0) return kStatusNoTextForm;
  WCHAR shortBuffer[kShortTextUnits];
  WCHAR* longBuffer = nullptr;  // owned
  WCHAR* wide = shortBuffer;
  if (static_cast<size_t>(units) > kShortTextUnits) {
    longBuffer = new (std::nothrow) WCHAR[units];
    if (longBuffer == nullptr) return kStatusOutOfMemory;
    wide = longBuffer;
  }
  const InvokeStatus status =
      widen(wide, units) == units ? DeliverString(wide, out) : kStatusNoTextForm;
  delete[] longBuffer;
  return status;
}

InvokeStatus DeliverDate(DATE date, char** out) {
  FormattedText text;
  if (!FormatDateText(date, text)) return kStatusNoTextForm;
  return DeliverFormattedText(text, out);
}

}  // namespace

InvokeStatus RenderResult(ScopedVariant result, char** out) {
  // Numbers (a float widened, a date compared, NaN included) are formatted
  // without raising an exception the host may have unmasked. The result is
  // cleared, and any object in it released, after this has ended.
  const DoubleRounding rounding;
  const VARIANT& v = *result.Get();
  // The whole 16-bit type: any flag bit (VT_BYREF, VT_ARRAY, VT_VECTOR)
  // lands in the last row. The unsigned 32- and 64-bit types are read as
  // signed on purpose: 4294967295 comes out as -1.
  switch (v.vt) {
    case VT_EMPTY:    return kStatusOk;
    case VT_I2:
    case VT_BOOL:     return DeliverFormattedText(IntegerText(v.iVal), out);
    case VT_I1:       return DeliverFormattedText(IntegerText(static_cast<int8_t>(v.cVal)), out);
    case VT_UI1:      return DeliverFormattedText(IntegerText(v.bVal), out);
    case VT_UI2:      return DeliverFormattedText(IntegerText(v.uiVal), out);
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:     return DeliverFormattedText(IntegerText(static_cast<int32_t>(v.lVal)), out);
    case VT_I8:
    case VT_UI8:      return DeliverFormattedText(IntegerText(v.llVal), out);
    case VT_R4:       return DeliverFormattedText(RealText(v.fltVal), out);
    case VT_R8:       return DeliverFormattedText(RealText(v.dblVal), out);
    case VT_CY:       return DeliverFormattedText(CurrencyText(v.cyVal.int64), out);
    case VT_DATE:     return DeliverDate(v.date, out);
    case VT_BSTR:     return DeliverBstr(v.bstrVal, out);
    case VT_LPWSTR:   return DeliverString(v.byref, out);
    case VT_LPSTR:    return DeliverAnsiString(v.pcVal, out);
    // VT_PTR points to data of unknown type, like every other type below.
    default:          return kStatusNoTextForm;
  }
}

// The rows of RenderResult's switch above, named; the bridge's tests hold
// the two to the same rendering table.
ResultForm ResultFormOf(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:    return ResultForm::kNothing;
    case VT_BOOL:     return ResultForm::kBoolean;
    case VT_I1:
    case VT_I2:
    case VT_UI1:
    case VT_UI2:
    case VT_I4:
    case VT_INT:
    case VT_I8:       return ResultForm::kDecimal;
    case VT_UI4:
    case VT_UINT:
    case VT_UI8:      return ResultForm::kSignedBits;
    case VT_R4:
    case VT_R8:       return ResultForm::kFixed;
    case VT_CY:       return ResultForm::kCurrency;
    case VT_DATE:     return ResultForm::kDate;
    case VT_BSTR:
    case VT_LPWSTR:   return ResultForm::kText;
    case VT_LPSTR:    return ResultForm::kAnsiText;
    default:          return ResultForm::kNoText;
  }
}

}  // namespace pelorin
