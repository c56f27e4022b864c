// BuildArguments and ReleaseArguments: the VARIANTARGs a JSON array becomes
// for each declared type, by value and by reference, read directly.
#include "bridge/call_arguments.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/platform.h"
#include "automation/platform_recorder.h"

namespace pelorin {
namespace {


// One BuildArguments over `json` for parameters of `types`, by reference
// where `byRef` says 1.
struct Attempt {
  Attempt(const char* json, std::vector<uint32_t> types,
          std::vector<uint8_t> byRef, std::vector<uint8_t> outOnly = {}) {
    EXPECT_TRUE(params.Parse(json)) << json;
    record.paramCount = static_cast<int32_t>(types.size());
    record.requiredCount = record.paramCount;
    outOnly.resize(types.size(), 0);
    record.paramTypes = std::move(types);
    record.byRefFlags = std::move(byRef);
    record.outOnlyFlags = outOnly;
    record.invokeKind = INVOKE_FUNC;
    hr = BuildArguments(params, record, arguments);
  }
  const VARIANTARG& At(uint32_t position) { return arguments.Args()[position]; }
  // Whether `pointer` lies inside the arguments object itself, where the
  // stores of a short parameter list live.
  bool Inside(const void* pointer) const {
    const char* begin = reinterpret_cast<const char*>(&arguments);
    const char* p = static_cast<const char*>(pointer);
    return p >= begin && p < begin + sizeof arguments;
  }

  ParameterText params;
  MethodRecord record;
  CallArguments arguments;
  HRESULT hr = E_FAIL;
};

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
Expected Value(VARTYPE vt, T value) {
  Expected e{vt};
  std::memcpy(&e.bits, &value, sizeof value);
  e.size = sizeof value;
  return e;
}
Expected I1(int8_t v) { return Value(VT_I1, v); }
Expected UI1(uint8_t v) { return Value(VT_UI1, v); }
Expected I2(int16_t v) { return Value(VT_I2, v); }
Expected UI2(uint16_t v) { return Value(VT_UI2, v); }
Expected I4(int32_t v) { return Value(VT_I4, v); }
Expected UI4(uint32_t v) { return Value(VT_UI4, v); }
Expected I8(int64_t v) { return Value(VT_I8, v); }
Expected UI8(uint64_t v) { return Value(VT_UI8, v); }
Expected Int(int32_t v) { return Value(VT_INT, v); }
Expected UInt(uint32_t v) { return Value(VT_UINT, v); }
Expected R4(float v) { return Value(VT_R4, v); }
Expected R8(double v) { return Value(VT_R8, v); }
Expected Cy(int64_t units) { return Value(VT_CY, units); }
Expected Date(double v) { return Value(VT_DATE, v); }
Expected Bool(VARIANT_BOOL v) { return Value(VT_BOOL, v); }
Expected Null() { return Expected{VT_NULL}; }
Expected Text(VARTYPE vt, const char16_t* text) {
  Expected e{vt};
  e.isText = true;
  e.text = text;
  return e;
}

// Compares the value at `data` (an argument's data, or what a by-reference
// argument points to) with `e`.
void ExpectData(const Expected& e, const void* data) {
  if (e.isText) {
    const BSTR bstr = *static_cast<const BSTR*>(data);
    if (e.text == nullptr) {
      EXPECT_EQ(bstr, nullptr);
      return;
    }
    ASSERT_NE(bstr, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bstr),
                             SysStringLen(bstr)),
              e.text);
    return;
  }
  uint64_t actual = 0;
  std::memcpy(&actual, data, e.size);
  EXPECT_EQ(actual, e.bits) << "value bits";
}

std::string Array(const char* element) { return std::string("[") + element + "]"; }

struct Row {
  int line;
  VARTYPE declared;
  const char* element;
  Expected expected;
};

// The type table, one parameter at a time. By reference the argument has
// the same type with VT_BYREF and points to a store holding the same value;
// a VT_VARIANT parameter instead points to a VARIANT holding the form.
const Row kRows[] = {
    // The integer rule: the low bits of the stored integer, no range check.
    {__LINE__, VT_I2, "5", I2(5)},
    {__LINE__, VT_I2, "70000", I2(4464)},
    {__LINE__, VT_I2, "-32769", I2(32767)},
    {__LINE__, VT_I4, "-5", I4(-5)},
    {__LINE__, VT_I4, "4294967295", I4(-1)},
    {__LINE__, VT_I4, "4294967296", I4(0)},
    {__LINE__, VT_I4, "-0", I4(0)},
    {__LINE__, VT_I1, "200", I1(-56)},
    {__LINE__, VT_I1, "256", I1(0)},
    {__LINE__, VT_UI1, "-1", UI1(255)},
    {__LINE__, VT_UI2, "65537", UI2(1)},
    {__LINE__, VT_UI2, "-1", UI2(65535)},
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
    {__LINE__, VT_DATE, "7", Date(7.0)},
    {__LINE__, VT_DATE, "\"2023-03-15\"", Date(45000.0)},
    {__LINE__, VT_DATE, "\"2023-03-15T12:00:00\"", Date(45000.5)},
    {__LINE__, VT_DATE, "\"2023-03-15 18:00:00\"", Date(45000.75)},
    {__LINE__, VT_DATE, "\"2000-02-29\"", Date(36585.0)},
    {__LINE__, VT_DATE, "\"1899-12-30\"", Date(0.0)},
    {__LINE__, VT_DATE, "\"1899-12-29T06:00:00\"", Date(-1.25)},
    {__LINE__, VT_DATE, "\"0100-01-01\"", Date(-657434.0)},
    // Only the literal true is true.
    {__LINE__, VT_BOOL, "true", Bool(VARIANT_TRUE)},
    {__LINE__, VT_BOOL, "false", Bool(VARIANT_FALSE)},
    {__LINE__, VT_BOOL, "1", Bool(VARIANT_FALSE)},
    {__LINE__, VT_BOOL, "\"true\"", Bool(VARIANT_FALSE)},
    {__LINE__, VT_BOOL, "null", Bool(VARIANT_FALSE)},
    {__LINE__, VT_BOOL, "[true]", Bool(VARIANT_FALSE)},
    // Strings up to the first NUL, as UTF-16, in a new BSTR; the pointer
    // string types keep their type and carry a BSTR.
    {__LINE__, VT_BSTR, "\"abc\"", Text(VT_BSTR, u"abc")},
    {__LINE__, VT_BSTR, "\"\"", Text(VT_BSTR, u"")},
    {__LINE__, VT_BSTR, "\"a\\u0000b\"", Text(VT_BSTR, u"a")},
    {__LINE__, VT_BSTR, "\"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\"", Text(VT_BSTR, u"Gr\u00FC\u00DFe \u20AC")},
    {__LINE__, VT_BSTR, "\"\\uD83D\\uDE00\"", Text(VT_BSTR, u"\U0001F600")},
    {__LINE__, VT_LPSTR, "\"abc\"", Text(VT_LPSTR, u"abc")},
    {__LINE__, VT_LPWSTR, "\"\xC3\xA9\"", Text(VT_LPWSTR, u"\u00E9")},
    // VT_VARIANT: the natural form.
    {__LINE__, VT_VARIANT, "5", I4(5)},
    {__LINE__, VT_VARIANT, "-2147483648", I4(INT32_MIN)},
    // Integers beyond 32 bits as doubles while a double holds them exactly,
    // beyond 2^53 as 64-bit integers.
    {__LINE__, VT_VARIANT, "2147483648", R8(2147483648.0)},
    {__LINE__, VT_VARIANT, "-2147483649", R8(-2147483649.0)},
    {__LINE__, VT_VARIANT, "3000000000", R8(3000000000.0)},
    {__LINE__, VT_VARIANT, "9007199254740992", R8(9007199254740992.0)},
    {__LINE__, VT_VARIANT, "-9007199254740992", R8(-9007199254740992.0)},
    {__LINE__, VT_VARIANT, "9007199254740993", I8(9007199254740993)},
    {__LINE__, VT_VARIANT, "-9007199254740993", I8(-9007199254740993)},
    {__LINE__, VT_VARIANT, "-9223372036854775808", I8(INT64_MIN)},
    {__LINE__, VT_VARIANT, "9223372036854775808", UI8(9223372036854775808u)},
    {__LINE__, VT_VARIANT, "18446744073709551615", UI8(UINT64_MAX)},
    {__LINE__, VT_VARIANT, "1.5", R8(1.5)},
    {__LINE__, VT_VARIANT, "1e2", R8(100.0)},
    {__LINE__, VT_VARIANT, "18446744073709551616", R8(18446744073709551616.0)},
    {__LINE__, VT_VARIANT, "\"s\\u0000t\"", Text(VT_BSTR, u"s")},
    {__LINE__, VT_VARIANT, "true", Bool(VARIANT_TRUE)},
    {__LINE__, VT_VARIANT, "false", Bool(VARIANT_FALSE)},
    {__LINE__, VT_VARIANT, "null", Null()},
};

std::string Name(const Row& row, bool byRef) {
  return "row at line " + std::to_string(row.line) + (byRef ? ", by reference" : ", by value");
}

TEST(BuildArgumentsTest, EveryRowByValue) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(Name(row, false));
    PlatformRecorder recorder(true);
    {
      Attempt a(Array(row.element).c_str(), {row.declared}, {0});
      ASSERT_EQ(a.hr, S_OK);
      ASSERT_EQ(a.arguments.Count(), 1u);
      EXPECT_EQ(a.At(0).vt, row.expected.vt);
      ExpectData(row.expected, &a.At(0).llVal);
    }
    EXPECT_EQ(recorder.Record().liveStrings, 0u);
    EXPECT_EQ(recorder.Record().liveVariants, 0u);
    EXPECT_EQ(recorder.Record().strayStringFrees, 0);
  }
}

TEST(BuildArgumentsTest, EveryRowByReference) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(Name(row, true));
    PlatformRecorder recorder(true);
    {
      Attempt a(Array(row.element).c_str(), {row.declared}, {1});
      ASSERT_EQ(a.hr, S_OK);
      const VARIANTARG& arg = a.At(0);
      ASSERT_NE(arg.byref, nullptr);
      EXPECT_TRUE(a.Inside(arg.byref)) << "points outside the attempt's stores";
      if (row.declared == VT_VARIANT) {
        ASSERT_EQ(arg.vt, VT_VARIANT | VT_BYREF);
        EXPECT_EQ(arg.pvarVal->vt, row.expected.vt);
        ExpectData(row.expected, &arg.pvarVal->llVal);
      } else {
        EXPECT_EQ(arg.vt, row.expected.vt | VT_BYREF);
        ExpectData(row.expected, arg.byref);
      }
    }
    EXPECT_EQ(recorder.Record().liveStrings, 0u);
    EXPECT_EQ(recorder.Record().liveVariants, 0u);
    EXPECT_EQ(recorder.Record().strayStringFrees, 0);
  }
}

TEST(BuildArgumentsTest, InterfacesTakeOnlyNullByValue) {
  for (VARTYPE vt : {VT_DISPATCH, VT_UNKNOWN}) {
    SCOPED_TRACE(vt);
    Attempt byValue("[null]", {vt}, {0});
    ASSERT_EQ(byValue.hr, S_OK);
    EXPECT_EQ(byValue.At(0).vt, vt);
    EXPECT_EQ(byValue.At(0).punkVal, nullptr);

    EXPECT_EQ(Attempt("[null]", {vt}, {1}).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Attempt("[0]", {vt}, {0}).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Attempt("[\"x\"]", {vt}, {0}).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Attempt("[false]", {vt}, {0}).hr, DISP_E_TYPEMISMATCH);
  }
}

struct FailRow {
  int line;
  VARTYPE declared;
  const char* element;
  HRESULT hr;
};

// Elements that cannot be passed as their declared type. Each fails by value
// and by reference alike.
const FailRow kFailRows[] = {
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
    {__LINE__, VT_LPSTR, "[\"a\"]", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_LPWSTR, "1", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_VARIANT, "[1]", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_VARIANT, "[]", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_VARIANT, "{\"a\":1}", DISP_E_TYPEMISMATCH},
    // Date texts that are not one of the three forms, or no real day.
    {__LINE__, VT_DATE, "true", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_DATE, "\"2023-02-29\"", DISP_E_TYPEMISMATCH},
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
    {__LINE__, VT_PTR, "\"x\"", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_VOID, "1", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_HRESULT, "0", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_CARRAY, "1", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_RECORD, "1", DISP_E_TYPEMISMATCH},
    {__LINE__, VT_RECORD, "{\"x\":1}", DISP_E_TYPEMISMATCH},
    // Discovery resolves user-defined types (an enumeration comes as VT_I4);
    // one it could not resolve takes nothing.
    {__LINE__, VT_USERDEFINED, "2", DISP_E_TYPEMISMATCH},
    // Numbers beyond every 64-bit integer, and infinities.
    {__LINE__, VT_I4, "1e20", DISP_E_OVERFLOW},
    {__LINE__, VT_I4, "-1e19", DISP_E_OVERFLOW},
    {__LINE__, VT_I4, "2e308", DISP_E_OVERFLOW},
    {__LINE__, VT_I2, "-2e308", DISP_E_OVERFLOW},
    {__LINE__, VT_I8, "-9.3e18", DISP_E_OVERFLOW},
    // A fraction or exponent beyond the 64-bit range of hyper or unsigned
    // hyper would wrap.
    {__LINE__, VT_I8, "1e19", DISP_E_OVERFLOW},
    {__LINE__, VT_I8, "9223372036854775808.0", DISP_E_OVERFLOW},
    {__LINE__, VT_UI8, "-1.5", DISP_E_OVERFLOW},
    {__LINE__, VT_UI8, "1.8446744073709552e19", DISP_E_OVERFLOW},
    {__LINE__, VT_UI8, "18446744073709551616", DISP_E_OVERFLOW},
    // Finite numbers beyond single precision.
    {__LINE__, VT_R4, "1e300", DISP_E_OVERFLOW},
    {__LINE__, VT_R4, "-1e39", DISP_E_OVERFLOW},
    {__LINE__, VT_R4, "3.4028236e38", DISP_E_OVERFLOW},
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
    {__LINE__, VT_CY, "2e308", DISP_E_OVERFLOW},
};

// The failing parameter comes first, so the string for the second is built
// before the failure is found: it must be freed, and nothing left behind.
TEST(BuildArgumentsTest, FailuresReleaseWhatWasBuilt) {
  for (const FailRow& row : kFailRows) {
    for (uint8_t byRef : {0, 1}) {
      SCOPED_TRACE("row at line " + std::to_string(row.line) +
                   (byRef ? ", by reference" : ", by value"));
      PlatformRecorder recorder(true);
      {
        const std::string json = std::string("[") + row.element + ", \"built\"]";
        Attempt a(json.c_str(), {row.declared, VT_BSTR}, {byRef, byRef});
        EXPECT_EQ(a.hr, row.hr);
        EXPECT_EQ(a.arguments.Count(), 0u);
        EXPECT_EQ(recorder.Record().stringsMade, 1);
        EXPECT_EQ(recorder.Record().liveStrings, 0u);
        EXPECT_EQ(recorder.Record().liveVariants, 0u);
      }
      EXPECT_EQ(recorder.Record().strayStringFrees, 0);
    }
  }
}

TEST(BuildArgumentsTest, LastParameterComesFirst) {
  Attempt two("[1, \"s\"]", {VT_I4, VT_BSTR}, {0, 0});
  ASSERT_EQ(two.hr, S_OK);
  ASSERT_EQ(two.arguments.Count(), 2u);
  EXPECT_EQ(two.At(0).vt, VT_BSTR);
  ExpectData(Text(VT_BSTR, u"s"), &two.At(0).bstrVal);
  EXPECT_EQ(two.At(1).vt, VT_I4);
  EXPECT_EQ(two.At(1).lVal, 1);

  Attempt three("[1, 2.5, true]", {VT_I2, VT_R8, VT_BOOL}, {0, 1, 0});
  ASSERT_EQ(three.hr, S_OK);
  EXPECT_EQ(three.At(0).vt, VT_BOOL);
  EXPECT_EQ(three.At(0).boolVal, VARIANT_TRUE);
  EXPECT_EQ(three.At(1).vt, VT_R8 | VT_BYREF);
  EXPECT_EQ(*three.At(1).pdblVal, 2.5);
  EXPECT_EQ(three.At(2).vt, VT_I2);
  EXPECT_EQ(three.At(2).iVal, 1);
}

// By value and by reference mixed in an order that does not read the same
// reversed: each position takes its own parameter's type and flag.
TEST(BuildArgumentsTest, MixedSignaturesTakeEachParametersOwnFlag) {
  for (uint8_t first : {0, 1}) {
    SCOPED_TRACE(first ? "(long* a, BSTR b)" : "(long a, BSTR* b)");
    Attempt a("[5, \"x\"]", {VT_I4, VT_BSTR}, {first, static_cast<uint8_t>(1 - first)});
    ASSERT_EQ(a.hr, S_OK);
    ASSERT_EQ(a.arguments.Count(), 2u);
    if (first) {
      EXPECT_EQ(a.At(0).vt, VT_BSTR);
      ExpectData(Text(VT_BSTR, u"x"), &a.At(0).bstrVal);
      ASSERT_EQ(a.At(1).vt, VT_I4 | VT_BYREF);
      EXPECT_EQ(*a.At(1).plVal, 5);
    } else {
      ASSERT_EQ(a.At(0).vt, VT_BSTR | VT_BYREF);
      ExpectData(Text(VT_BSTR, u"x"), a.At(0).pbstrVal);
      EXPECT_EQ(a.At(1).vt, VT_I4);
      EXPECT_EQ(a.At(1).lVal, 5);
    }
  }
}

TEST(BuildArgumentsTest, ManyParametersByReferenceEachHaveTheirOwnStore) {
  const uint32_t n = 12;  // more than fit inside the arguments object
  std::string json = "[";
  for (uint32_t k = 0; k < n; ++k) json += (k ? "," : "") + std::to_string(k * 10);
  json += "]";
  PlatformRecorder recorder(true);
  {
    Attempt a(json.c_str(), std::vector<uint32_t>(n, VT_I4),
              std::vector<uint8_t>(n, 1));
    ASSERT_EQ(a.hr, S_OK);
    ASSERT_EQ(a.arguments.Count(), n);
    for (uint32_t p = 0; p < n; ++p) {
      ASSERT_EQ(a.At(p).vt, VT_I4 | VT_BYREF);
      EXPECT_EQ(*a.At(p).plVal, static_cast<LONG>((n - 1 - p) * 10)) << "position " << p;
      for (uint32_t q = 0; q < p; ++q) EXPECT_NE(a.At(p).plVal, a.At(q).plVal);
    }
  }
  EXPECT_EQ(recorder.Record().liveVariants, 0u);
}

TEST(BuildArgumentsTest, NoParameters) {
  for (const char* json : {"{}", "[]"}) {
    Attempt a(json, {}, {});
    EXPECT_EQ(a.hr, S_OK) << json;
    EXPECT_EQ(a.arguments.Count(), 0u);
  }
}

TEST(BuildArgumentsTest, ArrayAndRecordOfDifferentLengthBuildNothing) {
  PlatformRecorder recorder(true);
  Attempt a("[\"a\", \"b\"]", {VT_BSTR}, {0});
  EXPECT_EQ(a.hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(a.arguments.Count(), 0u);
  EXPECT_EQ(recorder.Record().stringsMade, 0);
}

// A failed SysAllocString does not stop the call: the argument carries a
// null BSTR.
TEST(BuildArgumentsTest, FailedStringAllocationGivesNullStrings) {
  PlatformRecorder recorder(true);
  recorder.FailAlways(PlatformEntry::kSysAllocString);
  Attempt a("[\"a\", \"b\", \"c\", \"d\"]", {VT_BSTR, VT_BSTR, VT_VARIANT, VT_LPWSTR},
            {0, 1, 1, 0});
  ASSERT_EQ(a.hr, S_OK);
  EXPECT_EQ(a.At(0).vt, VT_LPWSTR);
  EXPECT_EQ(a.At(0).bstrVal, nullptr);
  EXPECT_EQ(a.At(1).vt, VT_VARIANT | VT_BYREF);
  EXPECT_EQ(a.At(1).pvarVal->vt, VT_BSTR);
  EXPECT_EQ(a.At(1).pvarVal->bstrVal, nullptr);
  EXPECT_EQ(a.At(2).vt, VT_BSTR | VT_BYREF);
  EXPECT_EQ(*a.At(2).pbstrVal, nullptr);
  EXPECT_EQ(a.At(3).vt, VT_BSTR);
  EXPECT_EQ(a.At(3).bstrVal, nullptr);
}

// Text that is not UTF-8 throws, and whatever was built before it, strings
// and VARIANT stores, is released with the arguments.
TEST(BuildArgumentsTest, BadUtf8ThrowsAndLeavesNothing) {
  struct Case {
    const char* json;
    std::vector<uint32_t> types;
    std::vector<uint8_t> byRef;
  };
  const Case cases[] = {
      {"[\"\xC3\x28\", \"ok\", \"ok\"]", {VT_BSTR, VT_VARIANT, VT_BSTR}, {0, 1, 1}},
      {"[\"ok\", \"\xC3\x28\", \"ok\"]", {VT_BSTR, VT_VARIANT, VT_LPSTR}, {0, 1, 0}},
      {"[\"\xE2\x82\", \"ok\"]", {VT_VARIANT, VT_VARIANT}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    PlatformRecorder recorder(true);
    {
      ParameterText params;
      ASSERT_TRUE(params.Parse(c.json));
      MethodRecord record;
      record.paramCount = static_cast<int32_t>(c.types.size());
      record.requiredCount = record.paramCount;
      record.paramTypes = c.types;
      record.byRefFlags = c.byRef;
      record.outOnlyFlags.assign(c.types.size(), 0);
      CallArguments arguments;
      EXPECT_THROW(BuildArguments(params, record, arguments), std::range_error);
      EXPECT_GE(recorder.Record().stringsMade, 1);
    }
    EXPECT_EQ(recorder.Record().liveStrings, 0u);
    EXPECT_EQ(recorder.Record().liveVariants, 0u);
    EXPECT_EQ(recorder.Record().strayStringFrees, 0);
  }
}

// Every BSTR is freed once: by-value BSTRs through VariantClear, the pointer
// string types and every by-reference string directly, VARIANT stores
// cleared. A second release frees nothing more.
TEST(BuildArgumentsTest, ReleaseFreesEveryStringOnce) {
  PlatformRecorder recorder(true);
  {
    Attempt a("[\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\"]",
              {VT_BSTR, VT_BSTR, VT_LPSTR, VT_LPSTR, VT_LPWSTR, VT_LPWSTR,
               VT_VARIANT, VT_VARIANT},
              {0, 1, 0, 1, 0, 1, 0, 1});
    ASSERT_EQ(a.hr, S_OK);
    EXPECT_EQ(recorder.Record().stringsMade, 8);
    ReleaseArguments(a.arguments);
    EXPECT_EQ(recorder.Record().stringsFreed, 8);
    EXPECT_EQ(recorder.Record().liveVariants, 0u);
    ReleaseArguments(a.arguments);
    EXPECT_EQ(a.arguments.Count(), 0u);
  }
  EXPECT_EQ(recorder.Record().stringsFreed, 8);
  EXPECT_EQ(recorder.Record().strayStringFrees, 0);
}

// What a method writes through a by-reference argument is dropped, and the
// strings it put in place of ours are the ones freed.
TEST(BuildArgumentsTest, ReleaseFreesWhatTheMethodLeftInTheStores) {
  PlatformRecorder recorder(true);
  Attempt a("[\"a\", \"b\"]", {VT_BSTR, VT_VARIANT}, {1, 1});
  ASSERT_EQ(a.hr, S_OK);
  VARIANTARG* args = a.arguments.Args();
  // As an [in, out] method does: free the caller's value, leave a new one.
  Platform().sysFreeString(*args[1].pbstrVal);
  *args[1].pbstrVal = Platform().sysAllocString(L"changed");
  Platform().variantClear(args[0].pvarVal);
  args[0].pvarVal->vt = VT_BSTR;
  args[0].pvarVal->bstrVal = Platform().sysAllocString(L"changed too");
  ReleaseArguments(a.arguments);
  EXPECT_EQ(recorder.Record().stringsMade, 4);
  EXPECT_EQ(recorder.Record().liveStrings, 0u);
  EXPECT_EQ(recorder.Record().strayStringFrees, 0);
}

// An [out]-only parameter by reference gets an empty slot; its value is
// still converted, so one that does not fit fails as it would otherwise.
TEST(BuildArgumentsTest, OutOnlyParametersGetEmptySlots) {
  PlatformRecorder recorder(true);
  {
    Attempt a("[\"a\", \"b\", 5, 1.5, true, \"c\", 7]",
              {VT_BSTR, VT_VARIANT, VT_I4, VT_CY, VT_BOOL, VT_LPWSTR, VT_I4},
              {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1});
    ASSERT_EQ(a.hr, S_OK);
    EXPECT_EQ(recorder.Record().stringsMade, 3);
    EXPECT_EQ(recorder.Record().liveStrings, 0u) << "a converted string was kept";
    // By value (which no declaration makes [out]) the value stays.
    EXPECT_EQ(a.At(0).vt, VT_I4);
    EXPECT_EQ(a.At(0).lVal, 7);
    EXPECT_EQ(a.At(1).vt, VT_LPWSTR | VT_BYREF);
    EXPECT_EQ(*a.At(1).pbstrVal, nullptr);
    EXPECT_EQ(a.At(2).vt, VT_BOOL | VT_BYREF);
    EXPECT_EQ(*a.At(2).pboolVal, VARIANT_FALSE);
    EXPECT_EQ(a.At(3).vt, VT_CY | VT_BYREF);
    EXPECT_EQ(a.At(3).pcyVal->int64, 0);
    EXPECT_EQ(a.At(4).vt, VT_I4 | VT_BYREF);
    EXPECT_EQ(*a.At(4).plVal, 0);
    EXPECT_EQ(a.At(5).vt, VT_VARIANT | VT_BYREF);
    EXPECT_EQ(a.At(5).pvarVal->vt, VT_EMPTY);
    EXPECT_EQ(a.At(6).vt, VT_BSTR | VT_BYREF);
    EXPECT_EQ(*a.At(6).pbstrVal, nullptr);
    // What a callee writes there is freed with the arguments.
    *a.At(6).pbstrVal = Platform().sysAllocString(L"written");
    a.At(5).pvarVal->vt = VT_BSTR;
    a.At(5).pvarVal->bstrVal = Platform().sysAllocString(L"written too");
  }
  EXPECT_EQ(recorder.Record().stringsMade, 5);
  EXPECT_EQ(recorder.Record().liveStrings, 0u);
  EXPECT_EQ(recorder.Record().strayStringFrees, 0);

  EXPECT_EQ(Attempt("[5]", {VT_BSTR}, {1}, {1}).hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Attempt("[\"x\"]", {VT_I4}, {1}, {1}).hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Attempt("[1e300]", {VT_I4}, {1}, {1}).hr, DISP_E_OVERFLOW);
  ParameterText params;
  ASSERT_TRUE(params.Parse("[\"\xC3\x28\"]"));
  MethodRecord record;
  record.paramCount = record.requiredCount = 1;
  record.paramTypes = {VT_BSTR};
  record.byRefFlags = {1};
  record.outOnlyFlags = {1};
  CallArguments arguments;
  EXPECT_THROW(BuildArguments(params, record, arguments), std::range_error);
}

// A second BuildArguments on the same object first releases the first set.
TEST(BuildArgumentsTest, RebuildingReleasesTheEarlierSet) {
  PlatformRecorder recorder(true);
  Attempt a("[\"a\"]", {VT_BSTR}, {1});
  ASSERT_EQ(a.hr, S_OK);
  ASSERT_EQ(BuildArguments(a.params, a.record, a.arguments), S_OK);
  EXPECT_EQ(recorder.Record().stringsMade, 2);
  EXPECT_EQ(recorder.Record().liveStrings, 1u);
}

}  // namespace
}  // namespace pelorin
