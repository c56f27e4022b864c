// RenderResult: the text and status for every result type, the size of the
// buffer handed out, and the result cleared on every path.
#include "bridge/render_result.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "automation/platform.h"
#include "automation/platform_recorder.h"

namespace pelorin {
namespace {


char kUntouched[] = "untouched";

template <typename T>
VARIANT Make(VARTYPE vt, T value) {
  VARIANT v;
  std::memset(&v, 0, sizeof v);
  v.vt = vt;
  std::memcpy(&v.llVal, &value, sizeof value);
  return v;
}

struct Rendered {
  InvokeStatus status;
  char* out;
};

// Whether the recorder (which logs) saw a VARIANT holding `vt` cleared
// after its event `first`.
bool ClearedSince(const PlatformRecorder& recorder, size_t first, VARTYPE vt) {
  for (size_t i = first; i < recorder.EventCount(); ++i) {
    const PlatformEvent& event = recorder.Events()[i];
    if (event.entry == PlatformEntry::kVariantClear && event.vt == vt) return true;
  }
  return false;
}

// Renders `value`, which RenderResult then owns, and checks that the result
// was cleared (types VariantClear refuses, such as VT_PTR, are still handed
// to it).
Rendered Render(const PlatformRecorder& recorder, const VARIANT& value) {
  ScopedVariant result;
  result.Reset(value);
  const size_t first = recorder.EventCount();
  char* out = kUntouched;
  const InvokeStatus status = RenderResult(std::move(result), &out);
  EXPECT_TRUE(ClearedSince(recorder, first, value.vt)) << "result not cleared";
  return {status, out};
}

struct TextRow {
  int line;
  VARIANT value;
  const char* text;
  size_t bufferSize;  // what CoTaskMemAlloc is asked for
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const TextRow kTextRows[] = {
    {__LINE__, Make(VT_I2, int16_t{-5}), "-5", 16},
    {__LINE__, Make(VT_I2, int16_t{-32768}), "-32768", 16},
    {__LINE__, Make(VT_BOOL, VARIANT_TRUE), "-1", 16},
    {__LINE__, Make(VT_BOOL, VARIANT_FALSE), "0", 16},
    {__LINE__, Make(VT_I1, '\xC8'), "-56", 16},
    {__LINE__, Make(VT_UI1, uint8_t{200}), "200", 16},
    {__LINE__, Make(VT_UI2, uint16_t{65535}), "65535", 16},
    {__LINE__, Make(VT_I4, int32_t{-5}), "-5", 16},
    {__LINE__, Make(VT_I4, INT32_MIN), "-2147483648", 16},
    {__LINE__, Make(VT_UI4, uint32_t{4294967295u}), "-1", 16},
    {__LINE__, Make(VT_UI4, uint32_t{2147483648u}), "-2147483648", 16},
    {__LINE__, Make(VT_INT, int32_t{123}), "123", 16},
    {__LINE__, Make(VT_UINT, uint32_t{3000000000u}), "-1294967296", 16},
    // 64-bit integers in full; the buffer grows from 16 characters on.
    {__LINE__, Make(VT_I8, int64_t{123456789012345}), "123456789012345", 16},
    {__LINE__, Make(VT_I8, int64_t{-12345678901234}), "-12345678901234", 16},
    {__LINE__, Make(VT_I8, int64_t{1234567890123456}), "1234567890123456", 17},
    {__LINE__, Make(VT_I8, INT64_MIN), "-9223372036854775808", 21},
    {__LINE__, Make(VT_UI8, UINT64_MAX), "-1", 16},
    {__LINE__, Make(VT_UI8, uint64_t{9223372036854775808u}), "-9223372036854775808", 21},
    // Floating point: fixed, six decimals.
    {__LINE__, Make(VT_R4, 2.5f), "2.500000", 16},
    {__LINE__, Make(VT_R4, 2.9f), "2.900000", 16},
    {__LINE__, Make(VT_R4, 16777216.0f), "16777216.000000", 16},
    {__LINE__, Make(VT_R8, 0.1234567), "0.123457", 16},
    {__LINE__, Make(VT_R8, 99999999.0), "99999999.000000", 16},
    {__LINE__, Make(VT_R8, 1e8), "100000000.000000", 17},
    {__LINE__, Make(VT_R8, -9999999.0), "-9999999.000000", 16},
    {__LINE__, Make(VT_R8, -1e7), "-10000000.000000", 17},
    {__LINE__, Make(VT_R8, -0.0), "-0.000000", 16},
    {__LINE__, Make(VT_R8, 0.0000004), "0.000000", 16},
    {__LINE__, Make(VT_R8, 1e22), "10000000000000000000000.000000", 31},
    {__LINE__, Make(VT_R8, kInf), "inf", 16},
    {__LINE__, Make(VT_R8, -kInf), "-inf", 16},
    {__LINE__, Make(VT_R8, kNaN), "nan", 16},
    {__LINE__, Make(VT_R8, -kNaN), "nan", 16},
    {__LINE__, Make(VT_R4, static_cast<float>(kNaN)), "nan", 16},
    // Currency: exact, four fraction digits.
    {__LINE__, Make(VT_CY, int64_t{-123400}), "-12.3400", 16},
    {__LINE__, Make(VT_CY, int64_t{0}), "0.0000", 16},
    {__LINE__, Make(VT_CY, int64_t{-5}), "-0.0005", 16},
    {__LINE__, Make(VT_CY, int64_t{10000}), "1.0000", 16},
    {__LINE__, Make(VT_CY, INT64_MAX), "922337203685477.5807", 21},
    {__LINE__, Make(VT_CY, INT64_MIN), "-922337203685477.5808", 22},
    // Dates, to the nearest second; before 1899-12-30 the fraction still
    // counts forward from the day's midnight.
    {__LINE__, Make(VT_DATE, 0.0), "1899-12-30T00:00:00", 20},
    {__LINE__, Make(VT_DATE, 45000.5), "2023-03-15T12:00:00", 20},
    {__LINE__, Make(VT_DATE, 36585.75), "2000-02-29T18:00:00", 20},
    {__LINE__, Make(VT_DATE, 60.0), "1900-02-28T00:00:00", 20},
    {__LINE__, Make(VT_DATE, 61.0), "1900-03-01T00:00:00", 20},
    {__LINE__, Make(VT_DATE, -1.25), "1899-12-29T06:00:00", 20},
    {__LINE__, Make(VT_DATE, -0.5), "1899-12-30T12:00:00", 20},
    {__LINE__, Make(VT_DATE, -1.0), "1899-12-29T00:00:00", 20},
    {__LINE__, Make(VT_DATE, -1.999999), "1899-12-30T00:00:00", 20},
    {__LINE__, Make(VT_DATE, 0.999999), "1899-12-31T00:00:00", 20},
    {__LINE__, Make(VT_DATE, 1.0 + 1.4 / 86400), "1899-12-31T00:00:01", 20},
    {__LINE__, Make(VT_DATE, 1.0 + 1.6 / 86400), "1899-12-31T00:00:02", 20},
    {__LINE__, Make(VT_DATE, -657434.0), "0100-01-01T00:00:00", 20},
    {__LINE__, Make(VT_DATE, -657434.99998), "0100-01-01T23:59:58", 20},
    {__LINE__, Make(VT_DATE, 2958465.99998), "9999-12-31T23:59:58", 20},
};

TEST(RenderResultTest, EveryTypeWithText) {
  for (const TextRow& row : kTextRows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    PlatformRecorder recorder(true);
    const Rendered r = Render(recorder, row.value);
    ASSERT_EQ(r.status, kStatusOk);
    ASSERT_NE(r.out, kUntouched);
    EXPECT_STREQ(r.out, row.text);
    ASSERT_EQ(recorder.TaskAllocationSizes().size(), 1u);
    EXPECT_EQ(recorder.TaskAllocationSizes()[0], row.bufferSize);
    CoTaskMemFree(r.out);
  }
}

struct StringRow {
  int line;
  const char16_t* units;  // null: a null string
  size_t length;          // units in the BSTR, embedded NULs included
  const char* text;
};

const StringRow kStringRows[] = {
    {__LINE__, u"abc", 3, "abc"},
    {__LINE__, u"", 0, ""},
    {__LINE__, nullptr, 0, ""},
    {__LINE__, u"ab\0cd", 5, "ab"},
    {__LINE__, u"\u00E9\u20AC\U0001F600", 4, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {__LINE__, u"\xDE00\xD83D", 2, "\xED\xB8\x80\xED\xA0\xBD"},
    {__LINE__, u"0123456789abcdefg", 17, "0123456789abcdefg"},
};

// Strings get exactly their UTF-8 length plus one, no 16-byte minimum.
TEST(RenderResultTest, StringsToTheFirstNul) {
  for (const StringRow& row : kStringRows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    PlatformRecorder recorder(true);
    VARIANT value = Make(VT_BSTR, static_cast<BSTR>(nullptr));
    if (row.units != nullptr) {
      value.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(row.units),
                                        static_cast<UINT>(row.length));
    }
    const Rendered r = Render(recorder, value);
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_STREQ(r.out, row.text);
    ASSERT_EQ(recorder.TaskAllocationSizes().size(), 1u);
    EXPECT_EQ(recorder.TaskAllocationSizes()[0], std::strlen(row.text) + 1);
    CoTaskMemFree(r.out);
  }
}

// The pointer types carry wide text too, not owned by the result.
TEST(RenderResultTest, WideStringPointersReadAsWideText) {
  static const wchar_t kText[] = L"wide \u00E9";
  for (VARTYPE vt : {VT_BSTR, VT_LPWSTR}) {
    SCOPED_TRACE(vt);
    PlatformRecorder recorder(true);
    // A BSTR of that text, or a pointer to the static text, which
    // VariantClear leaves alone.
    const VARIANT value = vt == VT_BSTR ? Make(vt, Platform().sysAllocString(kText))
                                        : Make(vt, static_cast<const void*>(kText));
    const Rendered r = Render(recorder, value);
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_STREQ(r.out, "wide \xC3\xA9");
    CoTaskMemFree(r.out);
  }
}

// VT_LPSTR is 8-bit text in the ANSI code page, read up to its first NUL:
// text that ends at an odd byte, with more bytes after its NUL, comes back
// without them.
TEST(RenderResultTest, AnsiStringsReadAsBytesUpToTheirNul) {
  const struct {
    int line;
    const char* bytes;  // null: a null pointer
    const char* text;
  } rows[] = {
      {__LINE__, "abc\0PAST THE END\0\0", "abc"},
      {__LINE__, "", ""},
      {__LINE__, nullptr, ""},
      {__LINE__, "0123456789abcdefghij", "0123456789abcdefghij"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    PlatformRecorder recorder(true);
    const Rendered r = Render(recorder, Make(VT_LPSTR, row.bytes));
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_STREQ(r.out, row.text);
    ASSERT_EQ(recorder.TaskAllocationSizes().size(), 1u);
    EXPECT_EQ(recorder.TaskAllocationSizes()[0], std::strlen(row.text) + 1);
    CoTaskMemFree(r.out);
  }
  // Around the 128 units the library widens on its stack (the NUL
  // included), and far longer.
  for (size_t length : {126, 127, 128, 129, 1000}) {
    SCOPED_TRACE(::testing::Message() << length << " bytes");
    const std::string text(length, 'n');
    PlatformRecorder recorder(true);
    const Rendered r = Render(recorder, Make(VT_LPSTR, text.c_str()));
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_EQ(std::string(r.out), text);
    CoTaskMemFree(r.out);
  }
}

// Bytes beyond ASCII are read in the ANSI code page: Windows-1252 in the
// test prefix, as in western Windows installations.
TEST(RenderResultTest, AnsiStringsAreReadInTheAnsiCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
  PlatformRecorder recorder(true);
  const Rendered r = Render(recorder, Make(VT_LPSTR, "Gr\xFC\xDF" "e \x80 \xE9t\xE9"));
  ASSERT_EQ(r.status, kStatusOk);
  EXPECT_STREQ(r.out, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xC3\xA9t\xC3\xA9");
  CoTaskMemFree(r.out);
}

// Counts its references and fails on anything else.
class CountedDispatch : public IDispatch {
 public:
  ULONG references = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    ADD_FAILURE() << "QueryInterface";
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID,
                                          DISPID*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*,
                                   VARIANT*, EXCEPINFO*, UINT*) override {
    return Unexpected();
  }

 private:
  HRESULT Unexpected() {
    ADD_FAILURE() << "unexpected call";
    return E_NOTIMPL;
  }
};

struct NoTextRow {
  int line;
  VARIANT value;
  InvokeStatus status;
};

LONG g_byRefTarget = 5;

const NoTextRow kNoTextRows[] = {
    {__LINE__, Make(VT_EMPTY, 0), kStatusOk},
    {__LINE__, Make(VT_NULL, 0), kStatusNoTextForm},
    {__LINE__, Make(VT_ERROR, int32_t{DISP_E_PARAMNOTFOUND}), kStatusNoTextForm},
    {__LINE__, Make(VT_DISPATCH, static_cast<IDispatch*>(nullptr)), kStatusNoTextForm},
    {__LINE__, Make(VT_UNKNOWN, static_cast<IUnknown*>(nullptr)), kStatusNoTextForm},
    {__LINE__, Make(VT_I4 | VT_BYREF, &g_byRefTarget), kStatusNoTextForm},
    {__LINE__, Make(VT_BSTR | VT_BYREF, static_cast<BSTR*>(nullptr)), kStatusNoTextForm},
    {__LINE__, Make(VT_VOID, 0), kStatusNoTextForm},
    {__LINE__, Make(VT_HRESULT, 0), kStatusNoTextForm},
    {__LINE__, Make(VT_RECORD, 0), kStatusNoTextForm},
    // A pointer to data of unknown type.
    {__LINE__, Make(VT_PTR, static_cast<const void*>(L"text")), kStatusNoTextForm},
    {__LINE__, Make(VT_PTR, static_cast<const void*>(nullptr)), kStatusNoTextForm},
    // Dates outside the years 100 to 9999 have no text.
    {__LINE__, Make(VT_DATE, -657435.0), kStatusNoTextForm},
    {__LINE__, Make(VT_DATE, 2958466.0), kStatusNoTextForm},
    {__LINE__, Make(VT_DATE, 2958465.999999), kStatusNoTextForm},
    {__LINE__, Make(VT_DATE, 1e300), kStatusNoTextForm},
    {__LINE__, Make(VT_DATE, kNaN), kStatusNoTextForm},
    {__LINE__, Make(VT_DATE, -kInf), kStatusNoTextForm},
};

TEST(RenderResultTest, TypesWithoutTextLeaveOutAlone) {
  for (const NoTextRow& row : kNoTextRows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    PlatformRecorder recorder(true);
    const Rendered r = Render(recorder, row.value);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, kUntouched);
    EXPECT_TRUE(recorder.TaskAllocationSizes().empty());
  }
}

// Clearing the result is what releases a returned interface or array.
TEST(RenderResultTest, ReturnedInterfaceIsReleased) {
  CountedDispatch dispatch;
  PlatformRecorder recorder(true);
  dispatch.AddRef();  // the result's reference
  const Rendered asDispatch = Render(recorder, Make(VT_DISPATCH, static_cast<IDispatch*>(&dispatch)));
  EXPECT_EQ(asDispatch.status, kStatusNoTextForm);
  EXPECT_EQ(dispatch.references, 1u);

  dispatch.AddRef();
  const Rendered asUnknown = Render(recorder, Make(VT_UNKNOWN, static_cast<IUnknown*>(&dispatch)));
  EXPECT_EQ(asUnknown.status, kStatusNoTextForm);
  EXPECT_EQ(dispatch.references, 1u);

  SAFEARRAY* array = SafeArrayCreateVector(VT_DISPATCH, 0, 1);
  ASSERT_NE(array, nullptr);
  LONG index = 0;
  ASSERT_EQ(SafeArrayPutElement(array, &index, &dispatch), S_OK);
  EXPECT_EQ(dispatch.references, 2u);
  const Rendered asArray = Render(recorder, Make(VT_ARRAY | VT_DISPATCH, array));
  EXPECT_EQ(asArray.status, kStatusNoTextForm);
  EXPECT_EQ(dispatch.references, 1u) << "array not destroyed";
}

TEST(RenderResultTest, StringResultIsFreed) {
  PlatformRecorder recorder(true);
  const Rendered r = Render(recorder, Make(VT_BSTR, Platform().sysAllocString(L"text")));
  EXPECT_EQ(r.status, kStatusOk);
  EXPECT_EQ(recorder.Record().liveStrings, 0u);
  EXPECT_EQ(recorder.Record().liveVariants, 0u);
  CoTaskMemFree(r.out);
}

// No buffer: the exception reaches the caller, *out is untouched and the
// result is cleared all the same.
TEST(RenderResultTest, FailedAllocationThrowsAndLeavesOutAlone) {
  for (const VARIANT& value :
       {Make(VT_I4, int32_t{1}), Make(VT_R8, 1e300), Make(VT_DATE, 1.0)}) {
    PlatformRecorder recorder(true);
    recorder.FailAlways(PlatformEntry::kCoTaskMemAlloc);
    ScopedVariant result;
    result.Reset(value);
    const size_t first = recorder.EventCount();
    char* out = kUntouched;
    EXPECT_THROW(RenderResult(std::move(result), &out), std::bad_alloc);
    EXPECT_EQ(out, kUntouched);
    EXPECT_TRUE(ClearedSince(recorder, first, value.vt));
  }

  PlatformRecorder recorder(true);
  recorder.FailAlways(PlatformEntry::kCoTaskMemAlloc);
  ScopedVariant result;
  result.Reset(Make(VT_BSTR, Platform().sysAllocString(L"text")));
  const size_t first = recorder.EventCount();
  char* out = kUntouched;
  EXPECT_THROW(RenderResult(std::move(result), &out), std::bad_alloc);
  EXPECT_EQ(out, kUntouched);
  EXPECT_TRUE(ClearedSince(recorder, first, VT_BSTR));
  EXPECT_EQ(recorder.Record().liveStrings, 0u);
}

}  // namespace
}  // namespace pelorin
