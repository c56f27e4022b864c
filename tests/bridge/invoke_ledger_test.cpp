// Every BSTR and VARIANT the library makes during a whole call is freed, and
// a result buffer is only handed out when it could be had: Invoke linked in,
// with the platform recorder in front of the library, against real servers
// (the fixture and Wine's dictionary).
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pelorin.h"
#include "automation/platform_recorder.h"
#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"

namespace pelorin {
namespace {

#define FIXTURE "|" PELORIN_FIXTURE_PROGID

char kUntouched[] = "untouched";

struct Call {
  int line;
  const char* spec;
  const char* json;
  int32_t status;
  int stringsMade;  // BSTRs made for the arguments
};

// The servers copy what they keep and leave our arguments alone, so every
// string the recorder saw made must have been freed by the library by the time
// Invoke returns.
const Call kCalls[] = {
    // Success, by value and by reference (Add takes two VARIANT*).
    {__LINE__, "Describe" FIXTURE, "[7, \"ab\"]", 0, 1},
    {__LINE__, "Eight" FIXTURE, "[1, \"two\", 3.5, true, 5, 6.5, \"seven\", 8]", 0, 2},
    {__LINE__, "EchoVariant" FIXTURE, "[\"x\"]", 0, 1},
    {__LINE__, "Add|Scripting.Dictionary", "[\"k\", \"v\"]", 0, 2},
    // The call fails: an exception with the strings still ours to free.
    {__LINE__, "Raise" FIXTURE, "[\"source\", \"description\"]", DISP_E_EXCEPTION, 2},
    {__LINE__, "Add|Scripting.Dictionary", "[\"k\", \"again\"]", DISP_E_EXCEPTION, 2},
    // A mismatch found after a string was built: nothing is called.
    {__LINE__, "Describe" FIXTURE, "[\"7\", \"ab\"]", DISP_E_TYPEMISMATCH, 1},
    {__LINE__, "Eight" FIXTURE, "[[1], \"two\", 3.5, true, 5, 6.5, \"seven\", 8]",
     DISP_E_TYPEMISMATCH, 2},
    // Text that is not UTF-8, after other strings were built.
    {__LINE__, "Eight" FIXTURE, "[1, \"\xFF\", 3.5, true, 5, 6.5, \"seven\", 8]", E_INVALIDARG, 1},
    {__LINE__, "Add|Scripting.Dictionary", "[\"\xC3\x28\", \"v\"]", E_INVALIDARG, 1},
};

class InvokeLedgerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterFixtureServer(); }
};

TEST_F(InvokeLedgerTest, EveryStringAndVariantIsFreed) {
  for (const Call& call : kCalls) {
    SCOPED_TRACE("call at line " + std::to_string(call.line) + ": " + call.spec);
    PlatformRecorder recorder(true);
    char* out = kUntouched;
    EXPECT_EQ(Invoke(call.spec, call.json, &out), call.status);
    if (out != kUntouched) CoTaskMemFree(out);
    EXPECT_EQ(recorder.Record().stringsMade, call.stringsMade);
    EXPECT_EQ(recorder.Record().liveStrings, 0u);
    EXPECT_EQ(recorder.Record().liveVariants, 0u);
    // strayStringFrees counts the member names the type information handed out,
    // which the library frees too; a string freed twice shows in the unit
    // tests of the arguments.
  }
}

// Without a result buffer the call reports E_OUTOFMEMORY, leaves *out as it
// was and still releases the result the server returned.
TEST_F(InvokeLedgerTest, NoResultBufferLeavesOutAlone) {
  const struct {
    const char* spec;
    const char* json;
  } calls[] = {{"Describe" FIXTURE, "[7, \"ab\"]"}, {"Add" FIXTURE, "[1, 2]"}};
  for (const auto& call : calls) {
    SCOPED_TRACE(call.spec);
    PlatformRecorder recorder(true);
    recorder.FailAlways(PlatformEntry::kCoTaskMemAlloc);
    char* out = kUntouched;
    EXPECT_EQ(Invoke(call.spec, call.json, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(recorder.TaskAllocationSizes().size(), 1u);
    EXPECT_EQ(recorder.Record().liveStrings, 0u);
    EXPECT_EQ(recorder.Record().liveVariants, 0u);
  }
}

// The ...Ref members and TakeOut write new values through the references
// they are given, strings among them, which become the library's: the call
// succeeds, nothing comes back to the host, and the strings the member wrote
// are the last ones the library frees, as it releases the arguments.
TEST_F(InvokeLedgerTest, ValuesWrittenThroughReferencesAreDropped) {
  const struct {
    const char* spec;
    const char* json;
    size_t written;  // strings the member writes
  } calls[] = {
      {"TakeI4Ref" FIXTURE, "[1]", 0},
      {"TakeBstrRef" FIXTURE, "[\"mine\"]", 1},
      {"TakeVariantRef" FIXTURE, "[\"mine\"]", 1},
      {"TakeVariantRef" FIXTURE, "[5]", 1},
      {"TakeOut" FIXTURE, "[\"mine\", \"mine too\", 5]", 2},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(std::string(call.spec) + " " + call.json);
    FixtureReset();
    PlatformRecorder recorder(true);
    char* out = kUntouched;
    EXPECT_EQ(Invoke(call.spec, call.json, &out), 0);
    EXPECT_EQ(out, kUntouched) << "a value written through a reference came back";
    const FixtureCall& received = *FixtureLastCall();
    ASSERT_EQ(received.sequence, 1u);
    std::vector<const void*> written;
    for (UINT k = 0; k < received.cArgs; ++k) {
      if (received.args[k].written != nullptr) written.push_back(received.args[k].written);
    }
    ASSERT_EQ(written.size(), call.written);
    std::vector<const void*> released = recorder.ReleasedStrings();
    ASSERT_GE(released.size(), written.size());
    released.erase(released.begin(), released.end() - static_cast<std::ptrdiff_t>(written.size()));
    std::sort(written.begin(), written.end());
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, written) << "the strings the member wrote were not freed";
  }
}

// A string with text that cannot be allocated is memory that cannot be had:
// E_OUTOFMEMORY, the member not called (it would have had a null string and
// answered as for the empty one), *out untouched, nothing kept. The empty
// text may go as a null BSTR, which is the empty string to Automation.
TEST_F(InvokeLedgerTest, StringsThatCannotBeAllocatedCallNothing) {
  const struct {
    int line;
    const char* json;
    int32_t status;
    const char* text;  // of a call that is made
  } rows[] = {
      {__LINE__, "[7, \"ab\"]", E_OUTOFMEMORY, nullptr},
      {__LINE__, "[7, \"\"]", 0, "7 "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "line " << row.line);
    FixtureReset();
    PlatformRecorder recorder(true);
    recorder.FailAlways(PlatformEntry::kSysAllocString);
    char* out = kUntouched;
    ASSERT_EQ(Invoke("Describe" FIXTURE, row.json, &out), row.status);
    EXPECT_EQ(FixtureCountersNow()->invokeCalls, row.text != nullptr ? 1 : 0);
    if (row.text == nullptr) {
      EXPECT_EQ(out, kUntouched);
    } else {
      EXPECT_STREQ(out, row.text);
      CoTaskMemFree(out);
    }
    EXPECT_EQ(recorder.Record().liveStrings, 0u);
    EXPECT_EQ(recorder.Record().liveVariants, 0u);
  }
}

}  // namespace
}  // namespace pelorin
