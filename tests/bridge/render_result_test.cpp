// RenderResult: the text and status for every result type (the rows shared
// with the end-to-end test, rendering what the fixture's MakeResult makes),
// the size of the buffer handed out, and the result cleared on every path.
#include "bridge/render_result.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "automation/platform.h"
#include "automation/platform_recorder.h"
#include "automation/scoped_bstr.h"
#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"
#include "tests/support/decode_whole.h"
#include "tests/support/result_rows.h"
#include "text/utf.h"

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

// The fixture object the results are made by, created once on this
// thread, in its apartment, and kept.
IDispatch* Maker() {
  static IDispatch* const maker = [] {
    RegisterFixtureServer();
    EXPECT_GE(CoInitialize(nullptr), 0);
    IDispatch* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kFixtureClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    return object;
  }();
  return maker;
}

// What MakeResult(vt, made) gives, asked of the fixture's IDispatch
// directly: the library plays no part in making it. The caller owns it.
VARIANT Made(VARTYPE vt, const char* made) {
  constexpr DISPID kMakeResult = 200;
  std::u16string text;
  EXPECT_TRUE(test::DecodeWhole(made, text)) << made;
  const ScopedBstr bstr(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                          static_cast<UINT>(text.size())));
  VARIANTARG args[2];
  args[0].vt = VT_BSTR;
  args[0].bstrVal = bstr.Get();
  args[1].vt = VT_I4;
  args[1].lVal = vt;
  DISPPARAMS params = {args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Maker()->Invoke(kMakeResult, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD,
                            &params, &result, nullptr, nullptr),
            S_OK)
      << "MakeResult(" << vt << ", \"" << made << "\")";
  return result;
}

void ExpectText(const test::TextResultRow& row) {
  SCOPED_TRACE("row at line " + std::to_string(row.line));
  PlatformRecorder recorder(true);
  const Rendered r = Render(recorder, Made(row.vt, row.made));
  ASSERT_EQ(r.status, kStatusOk);
  ASSERT_NE(r.out, kUntouched);
  EXPECT_STREQ(r.out, row.text);
  const std::vector<size_t> sizes = recorder.TaskAllocationSizes();
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0], row.bufferSize);
  CoTaskMemFree(r.out);
}

TEST(RenderResultTest, EveryTypeWithText) {
  for (const test::TextResultRow& row : test::kTextResultRows) ExpectText(row);
}

// 8-bit text is read in the ANSI code page, up to its first NUL; lengths
// around the buffer the library widens it in on its stack.
TEST(RenderResultTest, AnsiStringsAreReadInTheAnsiCodePage) {
  for (size_t length : test::kAnsiTextLengths) {
    const std::string text(length, 'n');
    ExpectText({__LINE__, VT_LPSTR, text.c_str(), text.c_str(), length + 1});
  }
  if (GetACP() != test::kAnsiRowsCodePage) GTEST_SKIP() << "the ANSI code page is " << GetACP();
  for (const test::TextResultRow& row : test::kAnsiTextResultRows) ExpectText(row);
}

// A long text is written into a buffer for the worst case (three bytes a
// unit) that is then shrunk to the text; when the worst case cannot be had
// it is measured and given its exact size, and when shrinking fails the
// host gets the larger buffer, with the same text. The 20,000 units of é
// take two bytes each.
TEST(RenderResultTest, LongTextsGetTheirExactSizeWhateverTheAllocatorDoes) {
  constexpr size_t kUnits = 20000;
  const std::wstring wide(kUnits, L'\u00E9');
  std::string expected;
  for (size_t i = 0; i < kUnits; ++i) expected += "\xC3\xA9";
  struct Case {
    const char* name;
    std::optional<PlatformEntry> failing;  // the entry whose first call fails
    std::vector<size_t> allocations;
    std::vector<size_t> reallocations;
    size_t bufferSize;  // what the host's buffer holds
  };
  const Case cases[] = {
      {"worst case, then shrunk", std::nullopt, {3 * kUnits + 1},
       {2 * kUnits + 1}, 2 * kUnits + 1},
      {"no worst case: measured", PlatformEntry::kCoTaskMemAlloc,
       {3 * kUnits + 1, 2 * kUnits + 1}, {}, 2 * kUnits + 1},
      {"no shrinking: kept", PlatformEntry::kCoTaskMemRealloc, {3 * kUnits + 1},
       {2 * kUnits + 1}, 3 * kUnits + 1},
  };
  Microsoft::WRL::ComPtr<IMalloc> malloc;
  ASSERT_EQ(CoGetMalloc(1, malloc.GetAddressOf()), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlatformRecorder recorder(true);
    if (c.failing) recorder.FailAt(*c.failing, 1);
    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(wide.c_str());
    const Rendered r = Render(recorder, value);
    ASSERT_EQ(r.status, kStatusOk);
    ASSERT_NE(r.out, kUntouched);
    EXPECT_TRUE(r.out == expected) << std::strlen(r.out) << " bytes";
    EXPECT_EQ(recorder.TaskAllocationSizes(), c.allocations);
    EXPECT_EQ(recorder.TaskReallocationSizes(), c.reallocations);
    EXPECT_EQ(malloc->GetSize(r.out), c.bufferSize);
    EXPECT_TRUE(recorder.IsLiveTaskBlock(r.out));
    recorder.HostFree(r.out);
    EXPECT_EQ(recorder.Record().liveTaskBlocks, 0u);
  }
}

// A long BSTR is read once, its length prefix bounding the search for the
// NUL; the text still ends at its first NUL wherever that is, and a BSTR of
// an odd number of bytes keeps the half unit before its NUL, as a short one
// does. The 20,000 units cycle through ASCII, é and a pair.
TEST(RenderResultTest, LongBstrsEndAtTheirFirstNul) {
  constexpr size_t kUnits = 20000;
  const std::wstring cycle = L"ab\u00E9\xD83D\xDE00" L"c";
  std::wstring wide;
  while (wide.size() < kUnits) wide += cycle.substr(0, kUnits - wide.size());
  struct Case {
    const char* name;
    size_t nul;    // where a NUL replaces a unit; kUnits: none
    size_t bytes;  // the BSTR's byte length
  };
  const Case cases[] = {
      {"no NUL", kUnits, 2 * kUnits},
      {"a NUL first", 0, 2 * kUnits},
      {"a NUL in the middle", kUnits / 2 + 3, 2 * kUnits},
      {"a NUL splitting a pair", 3 * 6 + 4, 2 * kUnits},
      {"a NUL last", kUnits - 1, 2 * kUnits},
      {"an odd number of bytes", kUnits, 2 * kUnits - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring units = wide;
    if (c.nul < kUnits) units[c.nul] = L'\0';
    // What is read: the units up to the first NUL (the half unit of an odd
    // length included, with the zero byte that follows it).
    std::wstring read = units.substr(0, std::wcslen(units.c_str()));
    if (c.bytes % 2 != 0) read.back() = static_cast<wchar_t>(read.back() & 0xFF);
    std::string expected(3 * read.size(), '\0');
    expected.resize(WideToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(read.data()), read.size()),
        expected.data()));
    PlatformRecorder recorder(true);
    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(units.data()),
                                          static_cast<UINT>(c.bytes));
    const Rendered r = Render(recorder, value);
    ASSERT_EQ(r.status, kStatusOk);
    ASSERT_NE(r.out, kUntouched);
    EXPECT_TRUE(r.out == expected) << std::strlen(r.out) << " bytes, not " << expected.size();
    recorder.HostFree(r.out);
    EXPECT_EQ(recorder.Record().liveTaskBlocks, 0u);
  }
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

void ExpectNoText(const VARIANT& value, InvokeStatus status) {
  PlatformRecorder recorder(true);
  const Rendered r = Render(recorder, value);
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.out, kUntouched);
  EXPECT_TRUE(recorder.TaskAllocationSizes().empty());
}

TEST(RenderResultTest, TypesWithoutTextLeaveOutAlone) {
  for (const test::NoTextResultRow& row : test::kNoTextResultRows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    ExpectNoText(Made(row.vt, row.made), row.status);
  }
  // A by-reference result whose pointer is null is not read.
  ExpectNoText(Make(VT_BSTR | VT_BYREF, static_cast<BSTR*>(nullptr)), kStatusNoTextForm);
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

// No buffer: E_OUTOFMEMORY, *out is untouched and the result is cleared all
// the same.
TEST(RenderResultTest, FailedAllocationGivesOutOfMemoryAndLeavesOutAlone) {
  for (const VARIANT& value :
       {Make(VT_I4, int32_t{1}), Make(VT_R8, 1e300), Make(VT_DATE, 1.0)}) {
    PlatformRecorder recorder(true);
    recorder.FailAlways(PlatformEntry::kCoTaskMemAlloc);
    ScopedVariant result;
    result.Reset(value);
    const size_t first = recorder.EventCount();
    char* out = kUntouched;
    EXPECT_EQ(RenderResult(std::move(result), &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, kUntouched);
    EXPECT_TRUE(ClearedSince(recorder, first, value.vt));
  }

  PlatformRecorder recorder(true);
  recorder.FailAlways(PlatformEntry::kCoTaskMemAlloc);
  ScopedVariant result;
  result.Reset(Make(VT_BSTR, Platform().sysAllocString(L"text")));
  const size_t first = recorder.EventCount();
  char* out = kUntouched;
  EXPECT_EQ(RenderResult(std::move(result), &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, kUntouched);
  EXPECT_TRUE(ClearedSince(recorder, first, VT_BSTR));
  EXPECT_EQ(recorder.Record().liveStrings, 0u);
}

}  // namespace
}  // namespace pelorin
