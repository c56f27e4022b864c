// The late-bound call against the strict fake dispatch: what reaches
// GetIDsOfNames and Invoke for each invoke kind, and what comes back.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/automation_object.h"
#include "automation/scoped_variant.h"
#include "tests/automation/test_support.h"
#include "tests/fakes/fake_dispatch.h"
#include "automation/platform_recorder.h"

namespace pelorin {
namespace {

using fakes::FakeDispatch;
using fakes::FakeSetup;
using fakes::InvokeCall;
using fakes::InvokeStep;
using test::ExpectAllReturned;

// The ids the fake's member table holds, so a call's dispid shows which member the name was
// resolved to.
constexpr MEMBERID kAdd = 1;
constexpr MEMBERID kValue = 2;
constexpr MEMBERID kPicture = 7;

// Value appears twice under one id, once to read and once to write, so its name and id alone don't
// tell the two apart: only the invoke kind does.
FakeSetup Members() {
  FakeSetup setup;
  setup.functions = {
      {L"Add", kAdd, INVOKE_FUNC, {{VT_I4}, {VT_I4}}},
      {L"Value", kValue, INVOKE_PROPERTYGET, {}},
      {L"Value", kValue, INVOKE_PROPERTYPUT, {{VT_I4}}},
      {L"Picture", kPicture, INVOKE_PROPERTYPUTREF, {{VT_DISPATCH}}},
  };
  return setup;
}

// GoogleTest builds a new fixture for each test, so the fake's call counts start afresh and each
// test can check exact totals.
class CallMethodTest : public ::testing::Test {
 protected:
  CallMethodTest() : fake_(Members()) {
    object_.dispatch = &fake_;
    for (VARIANTARG& arg : args_) {
      V_VT(&arg) = VT_I4;
      V_I4(&arg) = 5;
    }
  }
  // The result is reset first, so that whatever it still holds is given back before the fake and
  // the recorder are checked.
  void TearDown() override {
    result_.Reset();
    ExpectAllReturned(fake_, recorder_);
  }

  // Declared before object_ and so destroyed after it: the pointer object_ holds never outlives
  // the fake.
  FakeDispatch fake_;
  AutomationObject object_;
  VARIANTARG args_[2];
  ScopedVariant result_;
  PlatformRecorder recorder_{true};
};

// Kinds 4 and 8 name their first argument DISPID_PROPERTYPUT; 1 and 2 name
// none, whatever the argument count. The kind is the flags word unchanged.
TEST_F(CallMethodTest, InvokeKindDecidesFlagsAndNamedArgument) {
  // Some counts differ from the declared signatures on purpose: Add takes two values but is also
  // called with none. CallMethod is expected to pass the count on as given.
  const struct {
    int32_t kind;
    const wchar_t* name;
    MEMBERID memid;
    uint32_t argCount;
    std::vector<DISPID> named;
  } rows[] = {
      {INVOKE_FUNC, L"Add", kAdd, 2, {}},
      {INVOKE_FUNC, L"Add", kAdd, 0, {}},
      {INVOKE_PROPERTYGET, L"Value", kValue, 0, {}},
      {INVOKE_PROPERTYGET, L"Value", kValue, 1, {}},
      {INVOKE_PROPERTYPUT, L"Value", kValue, 1, {DISPID_PROPERTYPUT}},
      {INVOKE_PROPERTYPUT, L"Value", kValue, 2, {DISPID_PROPERTYPUT}},
      {INVOKE_PROPERTYPUTREF, L"Picture", kPicture, 1, {DISPID_PROPERTYPUT}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "kind " << row.kind << ", " << row.argCount << " args");
    EXPECT_EQ(object_.CallMethod(row.kind, row.name, row.argCount, args_,
                                 result_.Receive()),
              S_OK);
    // An ASSERT leaves the test here, since back() on an empty list would be undefined.
    ASSERT_FALSE(fake_.Lookups().empty());
    EXPECT_EQ(fake_.Lookups().back().name, row.name);
    EXPECT_EQ(fake_.Lookups().back().lcid, LCID{LOCALE_SYSTEM_DEFAULT});
    ASSERT_FALSE(fake_.Invocations().empty());
    const InvokeCall& call = fake_.Invocations().back();
    EXPECT_EQ(call.dispid, row.memid);
    EXPECT_EQ(call.flags, row.kind);
    EXPECT_EQ(call.lcid, LCID{LOCALE_SYSTEM_DEFAULT});
    EXPECT_EQ(call.cArgs, row.argCount);
    // Compares addresses: the caller's own array must reach Invoke, not a copy of it.
    EXPECT_EQ(call.rgvarg, args_);
    EXPECT_EQ(call.namedArgs, row.named);
    EXPECT_TRUE(call.resultGiven);
    EXPECT_TRUE(call.excepInfoZeroed);
    EXPECT_FALSE(call.argErrGiven);
  }
  // The fake is shared by all rows, so this is the total: seven rows, one Invoke for each.
  EXPECT_EQ(fake_.Calls().invoke, 7);
}

TEST_F(CallMethodTest, NullDispatchReturnsFalseAndCallsNothing) {
  object_.dispatch = nullptr;
  VARIANT* const result = result_.Receive();
  // Counted after Receive(), so that only platform calls made by CallMethod itself could change
  // the total.
  const int64_t platformCalls = recorder_.Record().TotalCalls();
  EXPECT_EQ(object_.CallMethod(INVOKE_FUNC, L"Add", 2, args_, result), S_FALSE);
  EXPECT_EQ(fake_.Calls().Methods(), 0);
  EXPECT_EQ(recorder_.Record().TotalCalls(), platformCalls);
}

// The name lookup disagrees with the type information: its failure is the
// result, and nothing is invoked.
TEST_F(CallMethodTest, FailedNameLookupIsReturnedAndNothingInvoked) {
  EXPECT_EQ(object_.CallMethod(INVOKE_FUNC, L"Gone", 0, args_, result_.Receive()),
            DISP_E_UNKNOWNNAME);
  // Add is in the table, so this failure comes from the setup alone. It shows that a lookup error
  // other than an unknown name is also returned unchanged.
  fake_.Setup().getIDsOfNamesResult = E_OUTOFMEMORY;
  EXPECT_EQ(object_.CallMethod(INVOKE_FUNC, L"Add", 2, args_, result_.Receive()),
            E_OUTOFMEMORY);
  EXPECT_EQ(fake_.Calls().getIDsOfNames, 2);
  EXPECT_EQ(fake_.Calls().invoke, 0);
}

// Invoke's HRESULT comes back unchanged, positive ones included; the
// strings an object leaves in the exception record are freed.
TEST_F(CallMethodTest, InvokeResultIsPassedBackAndExceptionTextsFreed) {
  InvokeStep exception;
  exception.hr = DISP_E_EXCEPTION;
  exception.fillException = true;
  InvokeStep failure;
  failure.hr = E_FAIL;
  InvokeStep falseResult;
  falseResult.hr = S_FALSE;
  InvokeStep value;
  value.resultType = VT_I4;
  value.intValue = 42;
  // One step for each call of Add, in this order: the loop below uses up the first three, and the
  // last call gets the 42.
  fake_.Setup().invokeSteps[kAdd] = {exception, failure, falseResult, value};

  for (HRESULT expected : {DISP_E_EXCEPTION, E_FAIL, S_FALSE}) {
    EXPECT_EQ(object_.CallMethod(INVOKE_FUNC, L"Add", 2, args_, result_.Receive()),
              expected);
  }
  // All three strings come from the first step, the only one that fills the exception record; the
  // E_FAIL and S_FALSE steps add none.
  EXPECT_EQ(fake_.HandedOutStrings().size(), 3u);
  EXPECT_EQ(recorder_.ReleasedStrings().size(), 3u);

  // The same result_ is used again after three calls that did not return S_OK, and must now hold
  // only the new value.
  EXPECT_EQ(object_.CallMethod(INVOKE_FUNC, L"Add", 2, args_, result_.Receive()), S_OK);
  EXPECT_EQ(result_.Type(), VT_I4);
  EXPECT_EQ(V_I4(result_.Get()), 42);
}

}  // namespace
}  // namespace pelorin
