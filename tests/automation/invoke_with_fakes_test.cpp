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
#include "bridge/invoke.h"
#include "tests/automation/test_support.h"
#include "tests/fakes/fake_class_factory.h"
#include "tests/fakes/fake_dispatch.h"
#include "tests/fakes/platform_spy.h"

namespace pelorin {
namespace {

using fakes::FakeClassFactory;
using fakes::FakeDispatch;
using fakes::FakeSetup;
using fakes::InvokeStep;
using fakes::PlatformSpy;
using fakes::TestClsidText;
using testing::ExpectAllReturned;
using testing::Lower;
using testing::ProcessFactory;
using testing::Wide;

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
  AutomationObject* object = GetOrCreateObject(Wide(TestClsidText(number)));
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
  PlatformSpy spy;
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
  ExpectAllReturned(fake, spy);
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
  PlatformSpy spy;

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
  ExpectAllReturned(fake, spy);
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
  PlatformSpy spy;
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.name << " " << row.json);
    char untouched = 0;
    char* out = &untouched;
    EXPECT_EQ(CallInvoke(row.name, kClass, row.json, &out), 0);
    EXPECT_EQ(out, &untouched);
  }
  EXPECT_EQ(fake.Calls().getIDsOfNames, 0);
  EXPECT_EQ(fake.Calls().invoke, 0);
  ExpectAllReturned(fake, spy);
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
    PlatformSpy spy;
    EXPECT_EQ(Invoke(("Poll|" + upper).c_str(), "{}", &out), 0);
    EXPECT_EQ(spy.counts.Com(), 0);
    EXPECT_EQ(factory.CreateInstanceCalls(), 1);
  }
  EXPECT_EQ(Invoke(("Poll|" + Lower(upper)).c_str(), "{}", &out), 0);
  EXPECT_EQ(factory.CreateInstanceCalls(), 2);
  ASSERT_EQ(factory.Created().size(), 2u);
  EXPECT_EQ(factory.Created()[0]->Calls().invoke, 2);
  EXPECT_EQ(factory.Created()[1]->Calls().invoke, 1);
}

TEST(InvokeWithFakes, TextFirstUsedInMultithreadedApartmentNeverGetsObject) {
  constexpr int kClass = 0x24;
  FakeClassFactory& factory = ProcessFactory(kClass, Members());
  const std::string spec = "Poll|" + TestClsidText(kClass);
  int32_t fromMta = 0;
  testing::RunInMultithreadedApartment([&] {
    char* out = nullptr;
    fromMta = Invoke(spec.c_str(), "{}", &out);
  });
  EXPECT_EQ(fromMta, 3);

  char* out = nullptr;
  EXPECT_EQ(Invoke(spec.c_str(), "{}", &out), 3);
  EXPECT_EQ(factory.CreateInstanceCalls(), 0);
  AutomationObject* object = GetOrCreateObject(Wide(TestClsidText(kClass)));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->dispatch, nullptr);
}

}  // namespace
}  // namespace pelorin
