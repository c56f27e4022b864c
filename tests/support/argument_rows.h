// The argument table: what each JSON value becomes for each declared
// parameter type, and the values no parameter of that type takes. The unit
// test builds each row with the linked-in BuildArguments, by value and by
// reference; the end-to-end test passes it through the exported Invoke to
// the fixture's TakeX and TakeXRef members and reads what arrived. Both read
// these rows.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace pelorin::test {

// What an argument holds: its type and the bytes of its value, or its text
// when it carries a BSTR.
struct Expected {
  VARTYPE vt;
  uint64_t bits = 0;
  size_t size = 0;
  bool isText = false;
  const char16_t* text = nullptr;  // null: a null BSTR
};

template <typename T>
inline Expected Value(VARTYPE vt, T value) {
  Expected e{vt};
  std::memcpy(&e.bits, &value, sizeof value);
  e.size = sizeof value;
  return e;
}
inline Expected I1(int8_t v) { return Value(VT_I1, v); }
inline Expected UI1(uint8_t v) { return Value(VT_UI1, v); }
inline Expected I2(int16_t v) { return Value(VT_I2, v); }
inline Expected UI2(uint16_t v) { return Value(VT_UI2, v); }
inline Expected I4(int32_t v) { return Value(VT_I4, v); }
inline Expected UI4(uint32_t v) { return Value(VT_UI4, v); }
inline Expected I8(int64_t v) { return Value(VT_I8, v); }
inline Expected UI8(uint64_t v) { return Value(VT_UI8, v); }
inline Expected Int(int32_t v) { return Value(VT_INT, v); }
inline Expected UInt(uint32_t v) { return Value(VT_UINT, v); }
inline Expected R4(float v) { return Value(VT_R4, v); }
inline Expected R8(double v) { return Value(VT_R8, v); }
inline Expected Cy(int64_t units) { return Value(VT_CY, units); }
inline Expected Date(double v) { return Value(VT_DATE, v); }
inline Expected Bool(VARIANT_BOOL v) { return Value(VT_BOOL, v); }
inline Expected Null() { return Expected{VT_NULL}; }
inline Expected Text(VARTYPE vt, const char16_t* text) {
  Expected e{vt};
  e.isText = true;
  e.text = text;
  return e;
}

struct ArgumentRow {
  int line;
  VARTYPE declared;
  const char* element;
  Expected expected;
};

// The type table, one parameter at a time. By reference the argument has
// the same type with VT_BYREF and points to a store holding the same value;
// a VT_VARIANT parameter instead points to a VARIANT holding the form.
inline const ArgumentRow kArgumentRows[] = {
    // The integer rule: the low bits of the stored integer, no range check.
    {__LINE__, VT_I2, "5", I2(5)},
    {__LINE__, VT_I2, "70000", I2(4464)},
    {__LINE__, VT_I2, "-32769", I2(32767)},
    {__LINE__, VT_I4, "-5", I4(-5)},
    {__LINE__, VT_I4, "5", I4(5)},
    {__LINE__, VT_I4, "4294967295", I4(-1)},
    {__LINE__, VT_I4, "4294967296", I4(0)},
    {__LINE__, VT_I4, "-0", I4(0)},
    {__LINE__, VT_I1, "200", I1(-56)},
    {__LINE__, VT_I1, "256", I1(0)},
    {__LINE__, VT_I1, "-1", I1(-1)},
    {__LINE__, VT_UI1, "-1", UI1(255)},
    {__LINE__, VT_UI1, "256", UI1(0)},
    {__LINE__, VT_UI2, "65537", UI2(1)},
    {__LINE__, VT_UI2, "-1", UI2(65535)},
    {__LINE__, VT_UI2, "-2", UI2(65534)},
    {__LINE__, VT_UI4, "-1", UI4(4294967295u)},
    {__LINE__, VT_UI4, "4294967295", UI4(4294967295u)},
    {__LINE__, VT_INT, "-7", Int(-7)},
    {__LINE__, VT_INT, "4294967295", Int(-1)},
    {__LINE__, VT_UINT, "-1", UInt(4294967295u)},
    {__LINE__, VT_UINT, "3000000000", UInt(3000000000u)},
    // 64-bit integers exactly, not through a double.
    {__LINE__, VT_I8, "9007199254740993", I8(9007199254740993)},
    {__LINE__, VT_I8, "-9223372036854775808", I8(INT64_MIN)},
    {__LINE__, VT_I8, "18446744073709551615", I8(-1)},
    {__LINE__, VT_UI8, "18446744073709551615", UI8(UINT64_MAX)},
    {__LINE__, VT_UI8, "-1", UI8(UINT64_MAX)},
    // A fraction or exponent: truncated toward zero, then the low bits.
    {__LINE__, VT_I2, "2.9", I2(2)},
    {__LINE__, VT_I2, "-2.9", I2(-2)},
    {__LINE__, VT_I4, "1e2", I4(100)},
    {__LINE__, VT_I4, "1.5e10", I4(2115098112)},
    {__LINE__, VT_I4, "-0.99", I4(0)},
    {__LINE__, VT_I8, "-9223372036854775808.0", I8(INT64_MIN)},
    {__LINE__, VT_I8, "9223372036854774784.0", I8(9223372036854774784)},
    {__LINE__, VT_I8, "-2.5", I8(-2)},
    {__LINE__, VT_UI8, "1e19", UI8(10000000000000000000u)},
    {__LINE__, VT_UI8, "18446744073709549568.0", UI8(18446744073709549568u)},
    {__LINE__, VT_UI8, "-0.5", UI8(0)},
    // Narrower targets keep the low bits of any 64-bit integer.
    {__LINE__, VT_I4, "1.5e19", I4(-824442880)},
    // Floating point from the number as a double.
    {__LINE__, VT_R4, "2.9", R4(2.9f)},
    {__LINE__, VT_R4, "16777217", R4(16777216.0f)},
    {__LINE__, VT_R4, "-0.5", R4(-0.5f)},
    // Up to the largest float, and what rounds to it; an infinite number
    // (beyond double) stays infinite.
    {__LINE__, VT_R4, "3.4028235e38", R4(std::numeric_limits<float>::max())},
    {__LINE__, VT_R4, "-3.4028235e38", R4(-std::numeric_limits<float>::max())},
    // The largest double below the largest float plus half its last unit
    // (2^128 - 2^103), in its shortest text and exactly.
    {__LINE__, VT_R4, "3.4028235677973362e38", R4(std::numeric_limits<float>::max())},
    {__LINE__, VT_R4, "-3.4028235677973362e38", R4(-std::numeric_limits<float>::max())},
    {__LINE__, VT_R4, "340282356779733623858607532500980858880",
     R4(std::numeric_limits<float>::max())},
    {__LINE__, VT_R4, "1e-50", R4(0.0f)},
    {__LINE__, VT_R4, "2e308", R4(std::numeric_limits<float>::infinity())},
    {__LINE__, VT_R8, "3", R8(3.0)},
    {__LINE__, VT_R8, "0.1", R8(0.1)},
    {__LINE__, VT_R8, "9007199254740993", R8(9007199254740992.0)},
    {__LINE__, VT_R8, "18446744073709551615", R8(18446744073709551616.0)},
    {__LINE__, VT_R8, "2e308", R8(std::numeric_limits<double>::infinity())},
    {__LINE__, VT_R8, "1e-400", R8(0.0)},
    // Currency: units of 1/10000, integers exact, other numbers rounded.
    {__LINE__, VT_CY, "12.34", Cy(123400)},
    {__LINE__, VT_CY, "-12.34", Cy(-123400)},
    {__LINE__, VT_CY, "1", Cy(10000)},
    {__LINE__, VT_CY, "-1", Cy(-10000)},
    {__LINE__, VT_CY, "1.5", Cy(15000)},
    {__LINE__, VT_CY, "1.23456", Cy(12346)},
    {__LINE__, VT_CY, "-1.23454", Cy(-12345)},
    {__LINE__, VT_CY, "922337203685477", Cy(9223372036854770000)},
    {__LINE__, VT_CY, "-922337203685477", Cy(-9223372036854770000)},
    // The most negative amount: -922337203685477.5808 reads as the nearest
    // double, -922337203685477.625, on both architectures, which scales to
    // -2^63; so does -922337203685477.6.
    {__LINE__, VT_CY, "-922337203685477.5808", Cy(INT64_MIN)},
    {__LINE__, VT_CY, "-922337203685477.6", Cy(INT64_MIN)},
    // Dates: the day number itself, or ISO 8601 text.
    {__LINE__, VT_DATE, "45000.5", Date(45000.5)},
    {__LINE__, VT_DATE, "-1.25", Date(-1.25)},
    {__LINE__, VT_DATE, "45000.25", Date(45000.25)},
    {__LINE__, VT_DATE, "7", Date(7.0)},
    {__LINE__, VT_DATE, "\"2023-03-15\"", Date(45000.0)},
    {__LINE__, VT_DATE, "\"2023-03-15T12:00:00\"", Date(45000.5)},
    {__LINE__, VT_DATE, "\"2023-03-15 18:00:00\"", Date(45000.75)},
    {__LINE__, VT_DATE, "\"2000-02-29\"", Date(36585.0)},
    {__LINE__, VT_DATE, "\"1899-12-30\"", Date(0.0)},
    {__LINE__, VT_DATE, "\"1899-12-29T06:00:00\"", Date(-1.25)},
    {__LINE__, VT_DATE, "\"1899-12-29 06:00:00\"", Date(-1.25)},
    {__LINE__, VT_DATE, "\"0100-01-01\"", Date(-657434.0)},
    // Only the literal true is true.
    {__LINE__, VT_BOOL, "true", Bool(VARIANT_TRUE)},
    {__LINE__, VT_BOOL, "false", Bool(VARIANT_FALSE)},
    {__LINE__, VT_BOOL, "1", Bool(VARIANT_FALSE)},
    {__LINE__, VT_BOOL, "0", Bool(VARIANT_FALSE)},
    {__LINE__, VT_BOOL, "\"true\"", Bool(VARIANT_FALSE)},
    {__LINE__, VT_BOOL, "null", Bool(VARIANT_FALSE)},
    {__LINE__, VT_BOOL, "[true]", Bool(VARIANT_FALSE)},
    // Strings up to the first NUL, as UTF-16, in a new BSTR; the pointer
    // string types keep their type and carry a BSTR.
    {__LINE__, VT_BSTR, "\"abc\"", Text(VT_BSTR, u"abc")},
    {__LINE__, VT_BSTR, "\"\"", Text(VT_BSTR, u"")},
    {__LINE__, VT_BSTR, "\"a\\u0000b\"", Text(VT_BSTR, u"a")},
    {__LINE__, VT_BSTR, "\"x\\u0000y\"", Text(VT_BSTR, u"x")},
    {__LINE__, VT_BSTR, "\"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\"", Text(VT_BSTR, u"Gr\u00FC\u00DFe \u20AC")},
    {__LINE__, VT_BSTR, "\"\\uD83D\\uDE00\"", Text(VT_BSTR, u"\U0001F600")},
    {__LINE__, VT_BSTR, "\"Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \\uD83D\\uDE00\"",
     Text(VT_BSTR, u"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600")},
    {__LINE__, VT_LPSTR, "\"abc\"", Text(VT_LPSTR, u"abc")},
    {__LINE__, VT_LPWSTR, "\"\xC3\xA9\"", Text(VT_LPWSTR, u"\u00E9")},
    // VT_VARIANT: the natural form.
    {__LINE__, VT_VARIANT, "5", I4(5)},
    {__LINE__, VT_VARIANT, "-2147483648", I4(INT32_MIN)},
    // Integers beyond 32 bits as doubles while a double holds them exactly,
    // beyond 2^53 as 64-bit integers.
    {__LINE__, VT_VARIANT, "2147483648", R8(2147483648.0)},
    {__LINE__, VT_VARIANT, "-2147483649", R8(-2147483649.0)},
    {__LINE__, VT_VARIANT, "-4294967296", R8(-4294967296.0)},
    {__LINE__, VT_VARIANT, "3000000000", R8(3000000000.0)},
    {__LINE__, VT_VARIANT, "9007199254740992", R8(9007199254740992.0)},
    {__LINE__, VT_VARIANT, "-9007199254740992", R8(-9007199254740992.0)},
    {__LINE__, VT_VARIANT, "9007199254740993", I8(9007199254740993)},
    {__LINE__, VT_VARIANT, "-9007199254740993", I8(-9007199254740993)},
    {__LINE__, VT_VARIANT, "-9223372036854775808", I8(INT64_MIN)},
    {__LINE__, VT_VARIANT, "9223372036854775808", UI8(9223372036854775808u)},
    {__LINE__, VT_VARIANT, "18446744073709551615", UI8(UINT64_MAX)},
    {__LINE__, VT_VARIANT, "1.5", R8(1.5)},
    {__LINE__, VT_VARIANT, "0.5", R8(0.5)},
    {__LINE__, VT_VARIANT, "1e2", R8(100.0)},
    {__LINE__, VT_VARIANT, "18446744073709551616", R8(18446744073709551616.0)},
    {__LINE__, VT_VARIANT, "\"s\\u0000t\"", Text(VT_BSTR, u"s")},
    {__LINE__, VT_VARIANT, "\"s\"", Text(VT_BSTR, u"s")},
    {__LINE__, VT_VARIANT, "true", Bool(VARIANT_TRUE)},
    {__LINE__, VT_VARIANT, "false", Bool(VARIANT_FALSE)},
    {__LINE__, VT_VARIANT, "null", Null()},
};

struct RefusedArgumentRow {
  int line;
  VARTYPE declared;
  const char* element;
  HRESULT hr;
};

// Elements that cannot be passed as their declared type. Each fails by value
// and by reference alike.
inline const RefusedArgumentRow kRefusedArgumentRows[] = {
    // Misfit kinds are never read as another kind.
    {__LINE__, VT_I4, "\"5\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_I4, "true", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_I4, "null", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_I4, "[1]", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_I4, "{\"a\":1}", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_I2, "false", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_UI8, "\"1\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_INT, "null", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_R4, "\"1\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_R8, "true", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_CY, "\"1\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_CY, "null", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_BSTR, "5", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_BSTR, "null", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_BSTR, "true", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_BSTR, "[\"x\"]", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_LPSTR, "[\"a\"]", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_LPWSTR, "1", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_VARIANT, "[1]", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_VARIANT, "[]", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_VARIANT, "{\"a\":1}", DISP_E_TYPEMISMATCH},
    // Date texts that are not one of the three forms, or no real day.
    {__LINE__, VT_DATE, "true", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"2023-02-29\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"2023-02-30\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"1900-02-29\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"2023-13-01\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"2023-00-10\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"2023-1-1\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"2023-01-01T24:00:00\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"2023-01-01T12:60:00\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"2023-01-01X12:00:00\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"2023-01-01T12:00\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"2023-01-01T12:00:00Z\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"0099-12-31\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"\"", DISP_E_TYPEMISMATCH},
    // Types no JSON value can take.
    {__LINE__, VT_EMPTY, "1", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_NULL, "null", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_ERROR, "0", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DECIMAL, "1", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_SAFEARRAY, "[1]", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_SAFEARRAY, "null", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_PTR, "\"x\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_PTR, "1", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_VOID, "1", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_HRESULT, "0", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_CARRAY, "1", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_RECORD, "1", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_RECORD, "{\"x\":1}", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_RECORD, "{\"x\":1,\"y\":2}", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_RECORD, "null", DISP_E_TYPEMISMATCH},
    // An interface takes only null, and only by value.
    {__LINE__, VT_DISPATCH, "0", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_UNKNOWN, "false", DISP_E_TYPEMISMATCH},
    // Discovery resolves user-defined types (an enumeration comes as VT_I4);
    // one it could not resolve takes nothing.
    {__LINE__, VT_USERDEFINED, "2", DISP_E_TYPEMISMATCH},
    // Numbers beyond every 64-bit integer, and infinities.
    {__LINE__, VT_I4, "1e20", DISP_E_OVERFLOW},
    {__LINE__, VT_I4, "-1e19", DISP_E_OVERFLOW},
    {__LINE__, VT_I4, "2e308", DISP_E_OVERFLOW},
    {__LINE__, VT_I2, "-2e308", DISP_E_OVERFLOW},
    {__LINE__, VT_I8, "-9.3e18", DISP_E_OVERFLOW},
    {__LINE__, VT_UI8, "-1e19", DISP_E_OVERFLOW},
    // A fraction or exponent beyond the 64-bit range of hyper or unsigned
    // hyper would wrap.
    {__LINE__, VT_I8, "1e19", DISP_E_OVERFLOW},
    {__LINE__, VT_I8, "9223372036854775808.0", DISP_E_OVERFLOW},
    {__LINE__, VT_UI8, "-1.5", DISP_E_OVERFLOW},
    {__LINE__, VT_UI8, "1.8446744073709552e19", DISP_E_OVERFLOW},
    {__LINE__, VT_UI8, "18446744073709551616", DISP_E_OVERFLOW},
    {__LINE__, VT_UI8, "2e19", DISP_E_OVERFLOW},
    // Finite numbers beyond single precision.
    {__LINE__, VT_R4, "1e300", DISP_E_OVERFLOW},
    {__LINE__, VT_R4, "-1e39", DISP_E_OVERFLOW},
    {__LINE__, VT_R4, "3.4028236e38", DISP_E_OVERFLOW},
    // 2^128 - 2^103 itself, which single precision rounds (to even) to
    // infinity; in its shortest text and exactly.
    {__LINE__, VT_R4, "3.4028235677973366e38", DISP_E_OVERFLOW},
    {__LINE__, VT_R4, "-3.4028235677973366e38", DISP_E_OVERFLOW},
    {__LINE__, VT_R4, "340282356779733661637539395458142568448", DISP_E_OVERFLOW},
    {__LINE__, VT_CY, "922337203685478", DISP_E_OVERFLOW},
    // One unit beyond the largest amount. (A fraction goes through a double,
    // which holds 922337203685477.5807 as the same number: it overflows too.)
    {__LINE__, VT_CY, "922337203685477.5808", DISP_E_OVERFLOW},
    {__LINE__, VT_CY, "922337203685477.5807", DISP_E_OVERFLOW},
    // One step beyond the most negative amount: ...477.75.
    {__LINE__, VT_CY, "-922337203685477.7", DISP_E_OVERFLOW},
    {__LINE__, VT_CY, "-922337203685477.8", DISP_E_OVERFLOW},
    {__LINE__, VT_CY, "9223372036854775807", DISP_E_OVERFLOW},
    {__LINE__, VT_CY, "18446744073709551615", DISP_E_OVERFLOW},
    {__LINE__, VT_CY, "1e15", DISP_E_OVERFLOW},
    {__LINE__, VT_CY, "-1e300", DISP_E_OVERFLOW},
    {__LINE__, VT_CY, "1e300", DISP_E_OVERFLOW},
    {__LINE__, VT_CY, "2e308", DISP_E_OVERFLOW},
};

}  // namespace pelorin::test
