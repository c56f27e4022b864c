// Calls through the exported Invoke against the fixture server: selection of
// signatures by parameter count, properties, and the failure statuses.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/host_call.h"
#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"

namespace {

using pelorin::test::CallPelorin;
using pelorin::test::ExpectOutcome;
using pelorin::test::Outcome;
using pelorin::test::ProcessInvoke;

#define FIXTURE "|" PELORIN_FIXTURE_PROGID

class InvokeFixtureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterFixtureServer();
    ASSERT_NE(ProcessInvoke(), nullptr);
  }
  void SetUp() override { FixtureReset(); }
  uint32_t CallsReceived() const { return FixtureLastCall()->sequence; }
};

struct Row {
  const char* spec;
  const char* json;
  int32_t status;
  const char* text;  // null: *out must stay untouched
};

void ExpectRow(const Row& row) {
  SCOPED_TRACE(std::string(row.spec) + " " + (row.json ? row.json : "(null)"));
  ExpectOutcome(CallPelorin(row.spec, row.json), row.status, row.text);
}

TEST_F(InvokeFixtureTest, CallsTheSignatureWithTheArgumentCount) {
  const Row rows[] = {
      {"Add" FIXTURE, "[1,2]", 0, "3"},
      {"Negate" FIXTURE, "[5]", 0, "-5"},
      {"Describe" FIXTURE, "[7,\"ab\"]", 0, "7 ab"},
      {"Answer" FIXTURE, "{}", 0, "42"},
      {"Answer" FIXTURE, "{ }", 0, "42"},
      {"Answer" FIXTURE, "[]", 0, "42"},
      {"Answer" FIXTURE, nullptr, 0, "42"},
      {"Add|" PELORIN_FIXTURE_CLSID, "[40,2]", 0, "42"},
      // A method without a result: success, no text.
      {"DoNothing" FIXTURE, "{}", 0, nullptr},
  };
  for (const Row& row : rows) ExpectRow(row);
}

TEST_F(InvokeFixtureTest, NoSignatureWithThatCountCallsNothing) {
  const Row rows[] = {
      {"Add" FIXTURE, "[1]", DISP_E_BADPARAMCOUNT, nullptr},
      {"Add" FIXTURE, "[1,2,3]", DISP_E_BADPARAMCOUNT, nullptr},
      {"Answer" FIXTURE, "[1]", DISP_E_BADPARAMCOUNT, nullptr},
      {"Defaulted" FIXTURE, "[]", DISP_E_BADPARAMCOUNT, nullptr},
      {"Defaulted" FIXTURE, "[1,2,3,4]", DISP_E_BADPARAMCOUNT, nullptr},
      {"Value" FIXTURE, "[1,2]", DISP_E_BADPARAMCOUNT, nullptr},
  };
  for (const Row& row : rows) ExpectRow(row);
  EXPECT_EQ(CallsReceived(), 0u);
}

// Trailing parameters declared optional or with a default value may be left
// out: only the values given are passed, and the server fills in the rest.
TEST_F(InvokeFixtureTest, TrailingOptionalParametersMayBeLeftOut) {
  const struct {
    const char* json;
    const char* text;
    UINT cArgs;
  } rows[] = {
      {"[1]", "111", 1}, {"[1,2]", "103", 2}, {"[1,2,3]", "6", 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    FixtureReset();
    const Outcome outcome = CallPelorin("Defaulted" FIXTURE, row.json);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.text, row.text);
    EXPECT_EQ(CallsReceived(), 1u);
    EXPECT_EQ(FixtureLastCall()->cArgs, row.cArgs);
    EXPECT_EQ(FixtureLastCall()->args[0].integer, row.cArgs);  // the last value given
  }
  // An [optional] VARIANT left out arrives as DispInvoke's missing marker.
  const Row optional[] = {
      {"Optional" FIXTURE, "[5]", 0, "5"},
      {"Optional" FIXTURE, "[5,2]", 0, "7"},
  };
  for (const Row& row : optional) ExpectRow(row);
}

TEST_F(InvokeFixtureTest, PropertiesAreReadWithoutAndWrittenWithAValue) {
  const Row rows[] = {
      {"Value" FIXTURE, "[9]", 0, nullptr},
      {"Value" FIXTURE, "{}", 0, "9"},
      {"Slot" FIXTURE, "[3,11]", 0, nullptr},
      {"Slot" FIXTURE, "[3]", 0, "11"},
      // The getter's own failure reaches the caller as DispInvoke reports it.
      {"Slot" FIXTURE, "[8]", static_cast<int32_t>(DISP_E_EXCEPTION), nullptr},
  };
  for (const Row& row : rows) ExpectRow(row);
}

TEST_F(InvokeFixtureTest, PutPassesTheValueAsTheNamedArgument) {
  ASSERT_EQ(CallPelorin("Slot" FIXTURE, "[2,5]").status, 0);
  const FixtureCall& call = *FixtureLastCall();
  EXPECT_EQ(call.flags, DISPATCH_PROPERTYPUT);
  ASSERT_EQ(call.cArgs, 2u);
  ASSERT_EQ(call.cNamedArgs, 1u);
  EXPECT_EQ(call.namedArgs[0], DISPID_PROPERTYPUT);
  EXPECT_EQ(call.args[0].integer, 5);  // the value comes first
  EXPECT_EQ(call.args[1].integer, 2);
  EXPECT_EQ(call.lcid, static_cast<LCID>(LOCALE_SYSTEM_DEFAULT));
  EXPECT_TRUE(call.iidIsNull);
  EXPECT_FALSE(call.hasArgErr);

  ASSERT_EQ(CallPelorin("Slot" FIXTURE, "[2]").status, 0);
  EXPECT_EQ(FixtureLastCall()->flags, DISPATCH_PROPERTYGET);
  EXPECT_EQ(FixtureLastCall()->cNamedArgs, 0u);
}

// Target has a put and a putref, both with one value, in that order: the
// put is tried first, the putref when the put cannot take the value or
// fails. A failed walk reports the last call that reached the server.
TEST_F(InvokeFixtureTest, PutAndPutrefOfOneNameAreTriedInTurn) {
  const std::string nothing = std::to_string(kFixtureTargetNothing);
  const struct {
    int line;
    const char* json;
    int32_t status;
    std::vector<WORD> calls;  // the flags of each Invoke received
    std::string target;       // what the getter reads afterwards
  } rows[] = {
      {__LINE__, "[5]", 0, {DISPATCH_PROPERTYPUT}, "5"},
      // The put cannot take null; the putref is called and succeeds.
      {__LINE__, "[null]", 0, {DISPATCH_PROPERTYPUTREF}, nothing},
      {__LINE__, "[7]", 0, {DISPATCH_PROPERTYPUT}, "7"},
      // The put is called and fails; the putref cannot take -1. The put's
      // answer is the status, not the putref's mismatch.
      {__LINE__, "[-1]", DISP_E_EXCEPTION, {DISPATCH_PROPERTYPUT}, "7"},
      // Neither can take a string: nothing is called.
      {__LINE__, "[\"x\"]", DISP_E_TYPEMISMATCH, {}, "7"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line) + ": " + row.json);
    FixtureReset();
    const Outcome outcome = CallPelorin("Target" FIXTURE, row.json);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_FALSE(outcome.hasText);
    ASSERT_EQ(CallsReceived(), row.calls.size());
    if (!row.calls.empty()) {
      EXPECT_EQ(FixtureLastCall()->flags, row.calls.back());
      EXPECT_EQ(FixtureLastCall()->cNamedArgs, 1u);
    }
    // The getter's reading, which must itself succeed with a text.
    ExpectRow({"Target" FIXTURE, "[]", 0, row.target.c_str()});
  }
}

TEST_F(InvokeFixtureTest, NamesAndClassesThatAreNotThereGiveThree) {
  const Row rows[] = {
      {"NoSuchMember" FIXTURE, "[]", 3, nullptr},
      {"add" FIXTURE, "[1,2]", 3, nullptr},   // names match case-sensitively
      {"Adx" FIXTURE, "[1,2]", 3, nullptr},
      {"Ad" FIXTURE, "[1,2]", 3, nullptr},
      {"Add|" PELORIN_UNREGISTERED_CLSID, "[1,2]", 3, nullptr},
      {"Add|Pelorin.NoSuchProgId", "[1,2]", 3, nullptr},
      // IUnknown's and IDispatch's own functions are restricted in the
      // dispatch view: they are not members to call by name.
      {"Release" FIXTURE, "[]", 3, nullptr},
      {"AddRef" FIXTURE, "{}", 3, nullptr},
      {"QueryInterface" FIXTURE, "[null,null]", 3, nullptr},
      {"GetTypeInfoCount" FIXTURE, "[0]", 3, nullptr},
      {"Invoke" FIXTURE, "[0,null,0,0,null,null,null,null]", 3, nullptr},
  };
  for (const Row& row : rows) ExpectRow(row);
  EXPECT_EQ(CallsReceived(), 0u);
}

TEST_F(InvokeFixtureTest, FailuresReturnTheCallsHresult) {
  const Row rows[] = {
      {"Fail" FIXTURE, "[-2147467259]", static_cast<int32_t>(E_FAIL), nullptr},
      {"Fail" FIXTURE, "[-2147024891]", static_cast<int32_t>(E_ACCESSDENIED), nullptr},
      {"Raise" FIXTURE, "[\"src\",\"text\"]", static_cast<int32_t>(DISP_E_EXCEPTION), nullptr},
      // S_FALSE counts as a failure and is returned as it came.
      {"ReturnSFalse" FIXTURE, "{}", 1, nullptr},
  };
  for (const Row& row : rows) ExpectRow(row);
}

TEST_F(InvokeFixtureTest, OneObjectPerClassTextForTheLifeOfTheModule) {
  // A text of its own, so that earlier tests have not created it yet.
  const std::string spec = "Value|" + std::string("{9613b569-b0fd-45aa-a228-2444a03e200e}");
  const LONG before = FixtureCountersNow()->createInstanceCalls;
  ASSERT_EQ(CallPelorin(spec.c_str(), "[21]").status, 0);
  // The same object kept the value.
  ExpectRow({spec.c_str(), "{}", 0, "21"});
  EXPECT_EQ(FixtureCountersNow()->createInstanceCalls, before + 1);

  // The upper-case text of the same class has an object of its own.
  const Outcome other = CallPelorin("Value|" PELORIN_FIXTURE_CLSID, "{}");
  EXPECT_EQ(other.status, 0);
  EXPECT_TRUE(other.hasText);
  EXPECT_NE(other.text, "21");
}

// A character written in more bytes than it needs, in the call text or in
// a string argument, at the start, in the middle or at the end: the text is
// not UTF-8, and nothing is created or called. Written the short way, each
// would have made a different call: an overlong bar splits the name from
// the class, an overlong NUL cuts the name or the string, an overlong dot or
// slash passes a host's byte-level check of a path.
TEST_F(InvokeFixtureTest, OverlongFormsAreRefusedBeforeAnythingIsCalled) {
  const char* const kOverlong[] = {
      "\xC0\x80",                  // NUL
      "\xC0\xAE",                  // .
      "\xC0\xAF",                  // /
      "\xC1\x9C",                  // backslash
      "\xC1\xBC",                  // |
      "\xE0\x80\xAE",              // . in three bytes
      "\xE0\x9F\xBF",              // U+07FF in three bytes
      "\xF0\x80\x81\xBC",          // | in four bytes
      "\xF0\x8F\xBF\xBF",          // U+FFFF in four bytes
      "\xF8\x80\x80\x81\xBC",      // | in five bytes
      "\xFC\x80\x80\x80\x81\xBC",  // | in six bytes
  };
  // The shortest forms of such characters are called.
  ExpectRow({"Answer" FIXTURE, "[]", 0, "42"});
  ExpectRow({"EchoString" FIXTURE, "[\"C:\\\\dir..\\\\file.txt\"]", 0, "C:\\dir..\\file.txt"});
  for (const char* form : kOverlong) {
    const std::string f = form;
    const std::string specs[] = {
        f + "Answer" FIXTURE,                 // at the start
        "Answer" + f + PELORIN_FIXTURE_PROGID,  // in place of the bar
        "Answer" + f + "xyz" FIXTURE,           // inside the name
        "Answer" FIXTURE + f,                   // at the end, in the class text
    };
    const std::pair<const char*, std::string> arguments[] = {
        {"EchoString" FIXTURE, "[\"" + f + "abc\"]"},
        {"EchoString" FIXTURE, "[\"C:\\\\dir" + f + f + "\\\\file.txt\"]"},
        {"TakeBstrRef" FIXTURE, "[\"abc" + f + "\"]"},
        {"Describe" FIXTURE, "[7, \"x" + f + "y\"]"},
        {"EchoVariant" FIXTURE, "[\"" + f + "\"]"},
    };
    for (const std::string& spec : specs) {
      SCOPED_TRACE(::testing::PrintToString(spec));
      FixtureReset();
      ExpectOutcome(CallPelorin(spec, "[]"), E_INVALIDARG, nullptr);
      const FixtureCounters& counters = *FixtureCountersNow();
      EXPECT_EQ(counters.classObjectRequests, 0);
      EXPECT_EQ(counters.createInstanceCalls, 0);
      EXPECT_EQ(counters.getIDsOfNamesCalls, 0);
      EXPECT_EQ(counters.invokeCalls, 0);
    }
    // The object exists (made above); its member is neither looked up nor
    // called.
    for (const auto& [spec, json] : arguments) {
      SCOPED_TRACE(std::string(spec) + " " + ::testing::PrintToString(json));
      FixtureReset();
      ExpectOutcome(CallPelorin(spec, json), E_INVALIDARG, nullptr);
      EXPECT_EQ(FixtureCountersNow()->getIDsOfNamesCalls, 0);
      EXPECT_EQ(FixtureCountersNow()->invokeCalls, 0);
    }
  }
}

TEST_F(InvokeFixtureTest, ABuiltInServerIsReached) {
  const Outcome outcome = CallPelorin("BuildPath|Scripting.FileSystemObject",
                                          "[\"C:\\\\dir\",\"file.txt\"]");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.text, "C:\\dir\\file.txt");
}

}  // namespace
