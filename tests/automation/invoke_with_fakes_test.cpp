// Whole calls through Invoke into fake objects created by CLSID through the
// process-wide registry: the choice among signatures of one parameter count,
// the statuses, and the reuse of objects. Each test has a class of its own,
// since the registry keeps every object until the process ends.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/object_registry.h"
#include "pelorin.h"
#include "tests/automation/allocation_failure.h"
#include "tests/automation/test_support.h"
#include "tests/fakes/fake_class_factory.h"
#include "tests/fakes/fake_dispatch.h"
#include "automation/platform_recorder.h"

namespace pelorin {
namespace {

using fakes::FakeClassFactory;
using fakes::FakeDispatch;
using fakes::FakeSetup;
using fakes::InvokeStep;
using fakes::TestClsidText;
using test::ExpectAllReturned;
using test::Lower;
using test::ProcessFactory;
using test::Wide;

constexpr MEMBERID kAdd = 1;
constexpr MEMBERID kValue = 2;
constexpr MEMBERID kReset = 9;
constexpr MEMBERID kResetAlso = 10;
constexpr MEMBERID kPoll = 11;

// Two signatures of Reset without parameters, a method and a getter;
// GetIDsOfNames resolves the name to the first one's DISPID, so both
// attempts invoke that DISPID, each with its own record's invoke kind.
FakeSetup Members() {
  FakeSetup setup;
  setup.functions = {
      {L"Add", kAdd, INVOKE_FUNC, {{VT_I4}, {VT_I4}}},
      {L"Value", kValue, INVOKE_PROPERTYGET, {}},
      {L"Value", kValue, INVOKE_PROPERTYPUT, {{VT_I4}}},
      {L"Reset", kReset, INVOKE_FUNC, {}},
      {L"Reset", kResetAlso, INVOKE_PROPERTYGET, {}},
      {L"Poll", kPoll, INVOKE_FUNC, {}},
  };
  return setup;
}

InvokeStep Step(HRESULT hr) {
  InvokeStep step;
  step.hr = hr;
  return step;
}

// The object the process-wide registry made for test class `number`.
FakeDispatch& ProcessObject(int number, FakeSetup setup) {
  FakeClassFactory& factory = ProcessFactory(number, std::move(setup));
  AutomationObject* object = nullptr;
  EXPECT_EQ(GetOrCreateObject(Wide(TestClsidText(number)), object), S_OK);
  EXPECT_EQ(factory.CreateInstanceCalls(), 1);
  if (object == nullptr || factory.Created().empty() ||
      object->dispatch != factory.Created()[0].get()) {
    ADD_FAILURE() << "no fake object for test class " << number;
    static FakeDispatch none;
    return none;
  }
  return *factory.Created()[0];
}

int32_t CallInvoke(const std::string& name, int number, const char* json,
                   char** out) {
  return Invoke((name + "|" + TestClsidText(number)).c_str(), json, out);
}

TEST(InvokeWithFakes, SignaturesOfOneCountAreTriedInOrder) {
  constexpr int kClass = 0x20;
  FakeDispatch& fake = ProcessObject(kClass, Members());
  InvokeStep failsLeavingText = Step(E_FAIL);
  failsLeavingText.resultType = VT_BSTR;
  failsLeavingText.text = L"left by a failed call";
  InvokeStep raises = Step(DISP_E_EXCEPTION);
  raises.fillException = true;
  InvokeStep answers = Step(S_OK);
  answers.resultType = VT_I4;
  answers.intValue = 42;
  const struct {
    const char* label;
    const char* name;
    MEMBERID memid;
    std::vector<InvokeStep> steps;
    int32_t status;
    const char* text;  // null: *out untouched
    std::vector<WORD> flags;
  } rows[] = {
      {"first fails, second succeeds", "Reset", kReset,
       {failsLeavingText, answers}, 0, "42",
       {INVOKE_FUNC, INVOKE_PROPERTYGET}},
      {"both fail: the second's HRESULT", "Reset", kReset,
       {Step(DISP_E_TYPEMISMATCH), raises}, DISP_E_EXCEPTION, nullptr,
       {INVOKE_FUNC, INVOKE_PROPERTYGET}},
      {"first succeeds: the second is not tried", "Reset", kReset,
       {Step(S_OK)}, 0, nullptr, {INVOKE_FUNC}},
      {"S_FALSE from the only record is a failure", "Poll", kPoll,
       {Step(S_FALSE)}, 1, nullptr, {INVOKE_FUNC}},
  };
  PlatformRecorder recorder(true);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    fake.Setup().invokeSteps[row.memid].assign(row.steps.begin(),
                                               row.steps.end());
    const size_t before = fake.Invocations().size();
    char untouched = 0;
    char* out = &untouched;
    EXPECT_EQ(CallInvoke(row.name, kClass, "{}", &out), row.status);
    if (row.text == nullptr) {
      EXPECT_EQ(out, &untouched);
    } else if (out != &untouched) {
      EXPECT_STREQ(out, row.text);
      ::CoTaskMemFree(out);
    } else {
      ADD_FAILURE() << "no result text";
    }

    std::vector<WORD> flags;
    for (size_t i = before; i < fake.Invocations().size(); ++i) {
      const auto& call = fake.Invocations()[i];
      EXPECT_EQ(call.dispid, row.memid);
      EXPECT_EQ(call.cArgs, 0u);
      EXPECT_EQ(call.resultTypeOnEntry, VT_EMPTY);
      flags.push_back(call.flags);
    }
    EXPECT_EQ(flags, row.flags);
  }
  ExpectAllReturned(fake, recorder);
}

// Calls keep a few signatures and short parameter lists in place and take
// heap blocks beyond that; both kinds of call behave alike.
TEST(InvokeWithFakes, ManySignaturesAndLongParameterListsAreCalledAlike) {
  constexpr int kClass = 0x25;
  constexpr MEMBERID kRetry = 20;
  constexpr int kRetries = 6;
  constexpr MEMBERID kWide = 30;
  FakeSetup setup;
  for (int i = 0; i < kRetries; ++i) {
    setup.functions.push_back({L"Retry", kRetry + i, INVOKE_FUNC, {}});
  }
  setup.functions.push_back(
      {L"Wide", kWide, INVOKE_FUNC, std::vector<fakes::TypeChain>(10, {VT_I4})});
  FakeDispatch& fake = ProcessObject(kClass, setup);
  PlatformRecorder recorder(true);

  // Every attempt goes to the DISPID the name resolves to, the first one's.
  InvokeStep answers = Step(S_OK);
  answers.resultType = VT_I4;
  answers.intValue = 6;
  std::deque<InvokeStep>& steps = fake.Setup().invokeSteps[kRetry];
  for (int i = 1; i < kRetries; ++i) steps.push_back(Step(E_FAIL));
  steps.push_back(answers);
  char* out = nullptr;
  ASSERT_EQ(CallInvoke("Retry", kClass, "{}", &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "6");
  ::CoTaskMemFree(out);
  EXPECT_EQ(fake.Invocations().size(), static_cast<size_t>(kRetries));

  for (int i = 0; i < kRetries; ++i) steps.push_back(Step(E_FAIL - i));
  out = nullptr;
  EXPECT_EQ(CallInvoke("Retry", kClass, "{}", &out), E_FAIL - (kRetries - 1));
  EXPECT_EQ(out, nullptr);

  const size_t before = fake.Invocations().size();
  EXPECT_EQ(CallInvoke("Wide", kClass, "[1,2,3,4,5,6,7,8,9,10]", &out), 0);
  ASSERT_EQ(fake.Invocations().size(), before + 1);
  EXPECT_EQ(fake.Invocations().back().cArgs, 10u);
  EXPECT_EQ(CallInvoke("Wide", kClass, "[1,2,3,4,5,6,7,8,9,\"x\"]", &out),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(fake.Invocations().size(), before + 1);

  // The records of more signatures than are kept in place take one block,
  // between the counting walk and the filling one: when it cannot be had,
  // the call gives E_OUTOFMEMORY and calls nothing. The failure is armed as
  // the counting walk reads the last function's name.
  const std::string spec = "Retry|" + TestClsidText(kClass);
  int documented = 0;
  fake.Setup().afterDocumentation = [&](MEMBERID memid) {
    if (memid == kWide && ++documented == 1) test::FailAllocationAfter(0);
  };
  out = nullptr;
  EXPECT_EQ(Invoke(spec.c_str(), "{}", &out), E_OUTOFMEMORY);
  EXPECT_FALSE(test::AllocationFailurePending());
  test::FailAllocationAfter(-1);
  fake.Setup().afterDocumentation = nullptr;
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(fake.Invocations().size(), before + 1);
  ExpectAllReturned(fake, recorder);
}

TEST(InvokeWithFakes, NoSignatureWithTheArgumentCountCallsNothing) {
  constexpr int kClass = 0x21;
  FakeDispatch& fake = ProcessObject(kClass, Members());
  const struct {
    const char* name;
    const char* json;
  } rows[] = {
      {"Add", "{}"}, {"Add", "[1]"}, {"Add", "[1,2,3]"}, {"Value", "[1,2]"},
  };
  PlatformRecorder recorder(true);
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.name << " " << row.json);
    char untouched = 0;
    char* out = &untouched;
    EXPECT_EQ(CallInvoke(row.name, kClass, row.json, &out), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(out, &untouched);
  }
  EXPECT_EQ(fake.Calls().getIDsOfNames, 0);
  EXPECT_EQ(fake.Calls().invoke, 0);
  ExpectAllReturned(fake, recorder);
}

constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kOpt = PARAMFLAG_FOPT;
constexpr USHORT kDefault = PARAMFLAG_FHASDEFAULT;

// Signatures that take the values with all their parameters come first;
// only when there is none, those that leave out trailing optional ones, in
// type-information order. Only the values given are passed.
TEST(InvokeWithFakes, TrailingOptionalParametersMayBeLeftOut) {
  constexpr int kClass = 0x26;
  constexpr MEMBERID kOpen = 40;
  constexpr MEMBERID kLevel = 50;
  constexpr MEMBERID kFormat = 60;
  FakeSetup setup;
  setup.functions = {
      {L"Open", kOpen, INVOKE_FUNC, {{VT_I4}, {VT_I4}, {VT_BOOL}}, 0, 0,
       {kIn, kIn | kOpt | kDefault, kIn | kOpt}},
      {L"Open", kOpen + 1, INVOKE_FUNC, {{VT_R8}, {VT_R8}}},
      {L"Open", kOpen + 2, INVOKE_FUNC, {{VT_I4}, {VT_I4}, {VT_I4}, {VT_I4}}, 0, 0,
       {kIn, kIn | kOpt, kIn | kOpt, kIn | kOpt}},
      // A put whose value is flagged optional still needs it.
      {L"Level", kLevel, INVOKE_PROPERTYPUT, {{VT_I4}, {VT_I4}}, 0, 0,
       {kIn | kOpt, kIn | kOpt}},
      {L"Format", kFormat, INVOKE_FUNC, {{VT_I4}, {VT_SAFEARRAY}}, -1},
  };
  FakeDispatch& fake = ProcessObject(kClass, setup);
  PlatformRecorder recorder(true);
  const struct {
    int line;
    const char* name;
    const char* json;
    std::vector<HRESULT> steps;
    int32_t status;
    // Per attempt, the types that arrived, position 0 first.
    std::vector<std::vector<VARTYPE>> arrived;
  } rows[] = {
      {__LINE__, "Open", "[1]", {}, 0, {{VT_I4}}},
      // The first and the third can take one value: the third is tried
      // when the first fails, and its answer is the status.
      {__LINE__, "Open", "[1]", {E_FAIL, E_ACCESSDENIED}, E_ACCESSDENIED, {{VT_I4}, {VT_I4}}},
      {__LINE__, "Open", "[true]", {}, DISP_E_TYPEMISMATCH, {}},
      // Two values: the second takes them with all its parameters, so no
      // other is tried, even when it fails or cannot take them.
      {__LINE__, "Open", "[1,2]", {E_FAIL}, E_FAIL, {{VT_R8, VT_R8}}},
      {__LINE__, "Open", "[1,true]", {}, DISP_E_TYPEMISMATCH, {}},
      {__LINE__, "Open", "[1,2,true]", {}, 0, {{VT_BOOL, VT_I4, VT_I4}}},
      {__LINE__, "Open", "[1,2,3]", {E_FAIL}, E_FAIL, {{VT_BOOL, VT_I4, VT_I4}}},
      {__LINE__, "Open", "[1,2,3,4]", {}, 0, {{VT_I4, VT_I4, VT_I4, VT_I4}}},
      {__LINE__, "Open", "[]", {}, DISP_E_BADPARAMCOUNT, {}},
      {__LINE__, "Open", "[1,2,3,4,5]", {}, DISP_E_BADPARAMCOUNT, {}},
      {__LINE__, "Level", "[5]", {}, DISP_E_BADPARAMCOUNT, {}},
      {__LINE__, "Level", "[1,5]", {}, 0, {{VT_I4, VT_I4}}},
      {__LINE__, "Format", "[7]", {}, 0, {{VT_I4}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    std::deque<InvokeStep>& steps = fake.Setup().invokeSteps[kOpen];
    steps.clear();
    for (HRESULT hr : row.steps) steps.push_back(Step(hr));
    const size_t before = fake.Invocations().size();
    char untouched = 0;
    char* out = &untouched;
    EXPECT_EQ(CallInvoke(row.name, kClass, row.json, &out), row.status);
    EXPECT_EQ(out, &untouched);
    std::vector<std::vector<VARTYPE>> arrived;
    for (size_t i = before; i < fake.Invocations().size(); ++i) {
      const auto& call = fake.Invocations()[i];
      std::vector<VARTYPE> types;
      for (const VARIANTARG& arg : call.args) types.push_back(arg.vt);
      EXPECT_EQ(call.cArgs, types.size());
      arrived.push_back(types);
    }
    EXPECT_EQ(arrived, row.arrived);
  }
  // The put passes its value, the last value given, as the named argument.
  const auto& put = fake.Invocations()[fake.Invocations().size() - 2];
  EXPECT_EQ(put.flags, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(put.namedArgs, std::vector<DISPID>{DISPID_PROPERTYPUT});
  EXPECT_EQ(put.args[0].lVal, 5);
  ExpectAllReturned(fake, recorder);
}

// A failed walk reports the answer of the last attempt that reached the
// server; only when none did, the mismatch found while building.
TEST(InvokeWithFakes, FailedWalkReportsTheLastCallThatReachedTheServer) {
  constexpr int kClass = 0x27;
  constexpr MEMBERID kTarget = 70;
  FakeSetup setup;
  setup.functions = {
      {L"Target", kTarget, INVOKE_PROPERTYPUT, {{VT_I4}}},
      {L"Target", kTarget, INVOKE_PROPERTYPUTREF, {{VT_DISPATCH}}},
  };
  FakeDispatch& fake = ProcessObject(kClass, setup);
  PlatformRecorder recorder(true);
  const struct {
    int line;
    const char* json;
    std::vector<HRESULT> steps;
    int32_t status;
    std::vector<WORD> flags;
  } rows[] = {
      // The put is called and fails; the putref cannot take 5.
      {__LINE__, "[5]", {DISP_E_EXCEPTION}, DISP_E_EXCEPTION, {DISPATCH_PROPERTYPUT}},
      {__LINE__, "[5]", {}, 0, {DISPATCH_PROPERTYPUT}},
      // The put cannot take null; the putref is called.
      {__LINE__, "[null]", {}, 0, {DISPATCH_PROPERTYPUTREF}},
      {__LINE__, "[null]", {E_FAIL}, E_FAIL, {DISPATCH_PROPERTYPUTREF}},
      // Neither can take the value: the last mismatch.
      {__LINE__, "[\"x\"]", {}, DISP_E_TYPEMISMATCH, {}},
      {__LINE__, "[1e300]", {}, DISP_E_TYPEMISMATCH, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    std::deque<InvokeStep>& steps = fake.Setup().invokeSteps[kTarget];
    steps.clear();
    for (HRESULT hr : row.steps) steps.push_back(Step(hr));
    const size_t before = fake.Invocations().size();
    char* out = nullptr;
    EXPECT_EQ(CallInvoke("Target", kClass, row.json, &out), row.status);
    std::vector<WORD> flags;
    for (size_t i = before; i < fake.Invocations().size(); ++i) {
      flags.push_back(fake.Invocations()[i].flags);
    }
    EXPECT_EQ(flags, row.flags);
  }
  ExpectAllReturned(fake, recorder);
}

TEST(InvokeWithFakes, NameLookupThatDisagreesGivesItsHresult) {
  constexpr int kClass = 0x22;
  FakeSetup setup = Members();
  setup.getIDsOfNamesResult = DISP_E_UNKNOWNNAME;
  FakeDispatch& fake = ProcessObject(kClass, setup);
  char* out = nullptr;
  EXPECT_EQ(CallInvoke("Poll", kClass, "{}", &out), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(fake.Calls().getIDsOfNames, 1);
  EXPECT_EQ(fake.Calls().invoke, 0);
}

TEST(InvokeWithFakes, ObjectsAreKeptPerExactText) {
  constexpr int kClass = 0x23;
  FakeClassFactory& factory = ProcessFactory(kClass, Members());
  const std::string upper = TestClsidText(kClass);
  char* out = nullptr;
  ASSERT_EQ(Invoke(("Poll|" + upper).c_str(), "{}", &out), 0);
  EXPECT_EQ(factory.CreateInstanceCalls(), 1);
  {
    PlatformRecorder recorder(true);
    EXPECT_EQ(Invoke(("Poll|" + upper).c_str(), "{}", &out), 0);
    EXPECT_EQ(recorder.Record().ComCalls(), 0);
    EXPECT_EQ(factory.CreateInstanceCalls(), 1);
  }
  EXPECT_EQ(Invoke(("Poll|" + Lower(upper)).c_str(), "{}", &out), 0);
  EXPECT_EQ(factory.CreateInstanceCalls(), 2);
  ASSERT_EQ(factory.Created().size(), 2u);
  EXPECT_EQ(factory.Created()[0]->Calls().invoke, 2);
  EXPECT_EQ(factory.Created()[1]->Calls().invoke, 1);
}

// A thread whose COM start-up fails gets that HRESULT as the status, with
// *out untouched. Nothing is kept: the next call creates the object.
TEST(InvokeWithFakes, ThreadStartUpFailureIsTheStatusAndNotKept) {
  constexpr int kClass = 0x24;
  FakeClassFactory& factory = ProcessFactory(kClass, Members());
  factory.Setup().invokeSteps[kPoll] = {Step(S_OK)};
  char untouched = 0;
  char* out = &untouched;
  {
    PlatformRecorder recorder(true);
    recorder.FailAlways(PlatformEntry::kCoInitialize, E_OUTOFMEMORY);
    EXPECT_EQ(CallInvoke("Poll", kClass, "{}", &out), E_OUTOFMEMORY);
    EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kCoCreateInstance), 0);
  }
  EXPECT_EQ(out, &untouched);
  EXPECT_EQ(factory.CreateInstanceCalls(), 0);

  EXPECT_EQ(CallInvoke("Poll", kClass, "{}", &out), 0);
  EXPECT_EQ(factory.CreateInstanceCalls(), 1);
  ASSERT_EQ(factory.Created().size(), 1u);
  EXPECT_EQ(factory.Created()[0]->Calls().invoke, 1);
}

}  // namespace
}  // namespace pelorin
