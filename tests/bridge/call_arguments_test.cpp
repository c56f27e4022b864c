// BuildArguments and ReleaseArguments: the VARIANTARGs a JSON array becomes
// for each declared type, by value and by reference, read directly (the
// rows shared with the end-to-end test), and what is released when.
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
#include "tests/bridge/argument_attempt.h"
#include "tests/support/argument_rows.h"

namespace pelorin {
namespace {

using test::ArgumentRow;
using test::Attempt;
using test::Expected;
using test::kArgumentRows;
using test::kRefusedArgumentRows;
using test::RefusedArgumentRow;
using test::Text;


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

std::string Name(const ArgumentRow& row, bool byRef) {
  return "row at line " + std::to_string(row.line) + (byRef ? ", by reference" : ", by value");
}

TEST(BuildArgumentsTest, EveryRowByValue) {
  for (const ArgumentRow& row : kArgumentRows) {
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
  for (const ArgumentRow& row : kArgumentRows) {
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

// The failing parameter comes first, so the string for the second is built
// before the failure is found: it must be freed, and nothing left behind.
TEST(BuildArgumentsTest, FailuresReleaseWhatWasBuilt) {
  for (const RefusedArgumentRow& row : kRefusedArgumentRows) {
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

// A SysAllocString that gives null for a string with text is memory that
// could not be had: E_OUTOFMEMORY, whichever string it was, and what was
// built before it is released. The empty text may go as a null BSTR, which
// is the empty string to Automation.
TEST(BuildArgumentsTest, FailedStringAllocationBuildsNothing) {
  const std::vector<uint32_t> types = {VT_BSTR, VT_BSTR, VT_VARIANT, VT_LPWSTR};
  const std::vector<uint8_t> byRef = {0, 1, 1, 0};
  for (int failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE(::testing::Message() << "string " << failing << " of 4 failing");
    PlatformRecorder recorder(true);
    recorder.FailAt(PlatformEntry::kSysAllocString, failing);
    {
      Attempt a("[\"a\", \"b\", \"c\", \"d\"]", types, byRef);
      EXPECT_EQ(a.hr, E_OUTOFMEMORY);
      EXPECT_EQ(a.arguments.Count(), 0u);
    }
    EXPECT_EQ(recorder.Record().liveStrings, 0u);
    EXPECT_EQ(recorder.Record().liveVariants, 0u);
    EXPECT_EQ(recorder.Record().strayStringFrees, 0);
  }

  PlatformRecorder recorder(true);
  recorder.FailAlways(PlatformEntry::kSysAllocString);
  Attempt a("[\"\", \"\", \"\", \"\"]", types, byRef);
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

// Text that is not UTF-8 is E_INVALIDARG, and whatever was built before it,
// strings and VARIANT stores, is released with the arguments.
TEST(BuildArgumentsTest, BadUtf8IsRefusedAndLeavesNothing) {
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
      Attempt a(c.json, c.types, c.byRef);
      EXPECT_EQ(a.hr, E_INVALIDARG);
      EXPECT_EQ(a.arguments.Count(), 0u);
    }
    EXPECT_GE(recorder.Record().stringsMade, 1);
    EXPECT_EQ(recorder.Record().liveStrings, 0u);
    EXPECT_EQ(recorder.Record().liveVariants, 0u);
    EXPECT_EQ(recorder.Record().strayStringFrees, 0);
  }
}

// A long string goes straight into a BSTR of exactly its units, made once
// and not copied; when that BSTR cannot be had the call is out of memory,
// and a long text that is not UTF-8 is refused with its BSTR freed. 300
// bytes: 50 of é, then 25 characters of four bytes that become pairs, then
// ASCII; refused with a cut, an overlong or a stray byte at the end.
TEST(BuildArgumentsTest, LongStringsAreDecodedIntoTheirBstr) {
  std::string text;
  std::wstring units;
  for (int i = 0; i < 50; ++i) text += "\xC3\xA9", units += L'\u00E9';
  for (int i = 0; i < 25; ++i) text += "\xF0\x9F\x98\x80", units += L"\xD83D\xDE00";
  text += std::string(100, 'a');
  units += std::wstring(100, L'a');
  {
    PlatformRecorder recorder(true);
    Attempt a(("[\"" + text + "\"]").c_str(), {VT_BSTR}, {0});
    ASSERT_EQ(a.hr, S_OK);
    EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kSysAllocStringLen), 1);
    EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kSysAllocString), 0);
    const BSTR bstr = a.At(0).bstrVal;
    ASSERT_NE(bstr, nullptr);
    EXPECT_EQ(SysStringLen(bstr), units.size());
    EXPECT_TRUE(std::wstring(bstr, SysStringLen(bstr)) == units);
    EXPECT_EQ(bstr[units.size()], L'\0');
  }
  struct Refused {
    std::string tail;
    bool noMemory;  // the BSTR cannot be had
    HRESULT hr;
  };
  const Refused refused[] = {
      {"", true, E_OUTOFMEMORY},
      {"\xE2\x82", false, E_INVALIDARG},
      {"\xC0\x80", false, E_INVALIDARG},
      {"\x80", false, E_INVALIDARG},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.hr);
    PlatformRecorder recorder(true);
    if (r.noMemory) recorder.FailAlways(PlatformEntry::kSysAllocStringLen);
    {
      Attempt a(("[\"" + text + r.tail + "\"]").c_str(), {VT_BSTR}, {0});
      EXPECT_EQ(a.hr, r.hr);
      EXPECT_EQ(a.arguments.Count(), 0u);
    }
    EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kSysAllocStringLen), 1);
    EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kSysAllocString), 0);
    EXPECT_EQ(recorder.Record().liveStrings, 0u);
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
  EXPECT_EQ(Attempt("[\"\xC3\x28\"]", {VT_BSTR}, {1}, {1}).hr, E_INVALIDARG);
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
