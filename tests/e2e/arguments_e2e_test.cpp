// What arrives at a real Automation server, the fixture, for each declared
// parameter type, by value and by reference, through the exported Invoke of
// Pelorin.dll: the raw VARTYPE and value as its IDispatch::Invoke received
// them, and the status the call gives. The argument table is the one the
// unit test of BuildArguments reads; the user-defined types, which only
// discovery in a real type library resolves, have rows of their own here.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"
#include "tests/support/argument_rows.h"
#include "tests/support/host_call.h"

namespace {

using pelorin::test::CallPelorin;
using pelorin::test::Expected;
using pelorin::test::Outcome;
using pelorin::test::ProcessInvoke;

#define FIXTURE "|" PELORIN_FIXTURE_PROGID

class ArgumentsEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterFixtureServer();
    ASSERT_NE(ProcessInvoke(), nullptr);
  }
  void SetUp() override { FixtureReset(); }
};

// The fixture member that takes one parameter of the declared type: TakeX,
// TakeXRef by reference. Null where the fixture has none.
const char* Member(VARTYPE declared, bool byRef) {
  static const struct {
    VARTYPE vt;
    const char* byValue;
    const char* byReference;
  } kMembers[] = {
      {VT_I2, "TakeI2", "TakeI2Ref"},       {VT_I4, "TakeI4", "TakeI4Ref"},
      {VT_R4, "TakeR4", "TakeR4Ref"},       {VT_R8, "TakeR8", "TakeR8Ref"},
      {VT_CY, "TakeCy", "TakeCyRef"},       {VT_DATE, "TakeDate", "TakeDateRef"},
      {VT_BSTR, "TakeBstr", "TakeBstrRef"}, {VT_BOOL, "TakeBool", "TakeBoolRef"},
      {VT_I1, "TakeI1", "TakeI1Ref"},       {VT_UI1, "TakeUI1", "TakeUI1Ref"},
      {VT_UI2, "TakeUI2", "TakeUI2Ref"},    {VT_UI4, "TakeUI4", "TakeUI4Ref"},
      {VT_I8, "TakeI8", "TakeI8Ref"},       {VT_UI8, "TakeUI8", "TakeUI8Ref"},
      {VT_INT, "TakeInt", "TakeIntRef"},    {VT_UINT, "TakeUInt", "TakeUIntRef"},
      {VT_VARIANT, "TakeVariant", "TakeVariantRef"},
      {VT_DISPATCH, "TakeDispatch", "TakeDispatchRef"},
      {VT_UNKNOWN, "TakeUnknown", "TakeUnknownRef"},
      {VT_ERROR, "TakeError", "TakeErrorRef"},
      {VT_DECIMAL, "TakeDecimal", "TakeDecimalRef"},
      {VT_SAFEARRAY, "TakeSafeArray", "TakeSafeArrayRef"},
      {VT_LPSTR, "TakeLpstr", "TakeLpstrRef"},
      {VT_LPWSTR, "TakeLpwstr", "TakeLpwstrRef"},
      // A record, and a pointer to a pointer (BSTR**), as discovery sees them.
      {VT_RECORD, "TakePoint", "TakePointRef"},
      {VT_PTR, nullptr, "TakeBstrRefRef"},
  };
  for (const auto& member : kMembers) {
    if (member.vt == declared) return byRef ? member.byReference : member.byValue;
  }
  return nullptr;
}

// What Wine 8's DispInvoke answers to the argument the library built, once
// the member is called (fixture_probe.h): the pointer string types are
// refused whatever they carry, and an int* or unsigned int* is taken only as
// VT_I4|VT_BYREF or VT_UI4|VT_BYREF, not in its declared form.
HRESULT WineAnswer(VARTYPE declared, bool byRef) {
  if (declared == VT_LPSTR || declared == VT_LPWSTR) return DISP_E_BADVARTYPE;
  if (byRef && (declared == VT_INT || declared == VT_UINT)) return DISP_E_TYPEMISMATCH;
  return S_OK;
}

// The value `e` holds as the fixture reads one that a reference points to:
// integers widened by their signedness, CY as its units, floats as doubles.
void Widened(const Expected& e, int64_t& integer, double& real) {
  integer = 0;
  real = 0;
  switch (e.vt) {
    case VT_I1: integer = static_cast<int8_t>(e.bits); break;
    case VT_I2:
    case VT_BOOL: integer = static_cast<int16_t>(e.bits); break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: integer = static_cast<int32_t>(e.bits); break;
    case VT_UI1: integer = static_cast<uint8_t>(e.bits); break;
    case VT_UI2: integer = static_cast<uint16_t>(e.bits); break;
    case VT_UI4:
    case VT_UINT: integer = static_cast<uint32_t>(e.bits); break;
    case VT_I8:
    case VT_UI8:
    case VT_CY: integer = static_cast<int64_t>(e.bits); break;
    case VT_R4: {
      float value;
      std::memcpy(&value, &e.bits, sizeof value);
      real = value;
      break;
    }
    case VT_R8:
    case VT_DATE: std::memcpy(&real, &e.bits, sizeof real); break;
    default: break;
  }
}

// Compares what the fixture recorded for one argument of a parameter
// declared as `declared` with `e`, the value the argument holds (by value)
// or points to (by reference, where a VARIANT parameter points to a VARIANT
// holding the value).
void ExpectArrived(const FixtureArg& arg, VARTYPE declared, bool byRef, const Expected& e) {
  const bool inVariant = byRef && declared == VT_VARIANT;
  if (inVariant) {
    EXPECT_EQ(arg.vt, VT_VARIANT | VT_BYREF) << "vt";
    EXPECT_EQ(arg.innerVt, e.vt) << "vt of the VARIANT pointed to";
  } else {
    EXPECT_EQ(arg.vt, byRef ? e.vt | VT_BYREF : e.vt) << "vt";
    EXPECT_EQ(arg.innerVt, VT_EMPTY) << "inner vt";
  }
  if (e.isText) {
    if (e.text == nullptr) {
      EXPECT_EQ(arg.isNull, 1) << "a null BSTR";
      return;
    }
    ASSERT_NE(arg.text, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(arg.text), arg.textLength), e.text);
  } else if (!byRef) {
    uint64_t data = 0;
    std::memcpy(&data, &arg.rawData, e.size);
    EXPECT_EQ(data, e.bits) << "value bits";
  } else {
    int64_t integer;
    double real;
    Widened(e, integer, real);
    EXPECT_EQ(arg.integer, integer) << "value pointed to";
    EXPECT_EQ(arg.real, real) << "value pointed to";
  }
}

// One call of `member` with the single value `element`, which must arrive as
// `e` with the status `status`.
void ExpectCall(const char* member, const char* element, VARTYPE declared, bool byRef,
                const Expected& e, int32_t status) {
  FixtureReset();
  const std::string spec = std::string(member) + FIXTURE;
  const Outcome outcome = CallPelorin(spec, std::string("[") + element + "]");
  EXPECT_EQ(outcome.status, status);
  EXPECT_FALSE(outcome.hasText);
  const FixtureCall& call = *FixtureLastCall();
  ASSERT_EQ(call.sequence, 1u) << "not called";
  ASSERT_EQ(call.cArgs, 1u);
  ExpectArrived(call.args[0], declared, byRef, e);
}

TEST_F(ArgumentsEndToEndTest, EveryTypeArrivesAsDeclared) {
  for (const pelorin::test::ArgumentRow& row : pelorin::test::kArgumentRows) {
    for (const bool byRef : {false, true}) {
      const char* member = Member(row.declared, byRef);
      if (member == nullptr) continue;
      SCOPED_TRACE("row at line " + std::to_string(row.line) + ": " + member + " [" +
                   row.element + "]");
      ExpectCall(member, row.element, row.declared, byRef, row.expected,
                 WineAnswer(row.declared, byRef));
    }
  }
}

// User-defined types as discovery resolves them in the fixture's type
// library: an enumeration as VT_I4, an alias as the type it names, an
// interface pointer as VT_DISPATCH; interfaces take null by value only.
TEST_F(ArgumentsEndToEndTest, ResolvedTypesArriveAsTheyResolve) {
  using namespace pelorin::test;
  const struct {
    int line;
    const char* member;
    const char* element;
    VARTYPE declared;  // as resolved
    bool byRef;
    Expected expected;
  } rows[] = {
      {__LINE__, "TakeEnum", "2", VT_I4, false, I4(2)},
      {__LINE__, "TakeEnumRef", "1", VT_I4, true, I4(1)},
      {__LINE__, "TakeName", "\"abc\"", VT_BSTR, false, Text(VT_BSTR, u"abc")},
      {__LINE__, "TakeShade", "2", VT_I4, false, I4(2)},
      {__LINE__, "TakePeer", "null", VT_DISPATCH, false, Value(VT_DISPATCH, uintptr_t{0})},
      {__LINE__, "TakeDispatch", "null", VT_DISPATCH, false, Value(VT_DISPATCH, uintptr_t{0})},
      {__LINE__, "TakeUnknown", "null", VT_UNKNOWN, false, Value(VT_UNKNOWN, uintptr_t{0})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line) + ": " + row.member);
    ExpectCall(row.member, row.element, row.declared, row.byRef, row.expected, 0);
  }
}

// [out]-only parameters get empty slots, which the server fills without
// freeing what was there; the values given are still checked for fit.
TEST_F(ArgumentsEndToEndTest, OutOnlyParametersArriveEmpty) {
  using namespace pelorin::test;
  const Outcome outcome = CallPelorin("TakeOut" FIXTURE, "[\"mine\", \"mine too\", 5]");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_FALSE(outcome.hasText);
  const FixtureCall& call = *FixtureLastCall();
  ASSERT_EQ(call.cArgs, 3u);
  ExpectArrived(call.args[0], VT_I4, true, I4(0));
  ExpectArrived(call.args[1], VT_VARIANT, true, Expected{VT_EMPTY});
  ExpectArrived(call.args[2], VT_BSTR, true, Text(VT_BSTR, nullptr));

  FixtureReset();
  EXPECT_EQ(CallPelorin("TakeOut" FIXTURE, "[5, \"x\", 5]").status, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(CallPelorin("TakeOut" FIXTURE, "[\"x\", \"x\", \"5\"]").status,
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(FixtureLastCall()->sequence, 0u);
}

// By reference first, by value second: each position arrives with its own
// parameter's type and value.
TEST_F(ArgumentsEndToEndTest, MixedSignatureArrivesPositionByPosition) {
  using namespace pelorin::test;
  const Outcome outcome = CallPelorin("Mixed" FIXTURE, "[5, \"x\"]");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.text, "5 x");
  const FixtureCall& call = *FixtureLastCall();
  ASSERT_EQ(call.cArgs, 2u);
  ExpectArrived(call.args[0], VT_BSTR, false, Text(VT_BSTR, u"x"));
  ExpectArrived(call.args[1], VT_I4, true, I4(5));
}

// Eight parameters of different types: rgvarg holds the last one first.
TEST_F(ArgumentsEndToEndTest, LastParameterArrivesFirst) {
  using namespace pelorin::test;
  const Outcome outcome =
      CallPelorin("Eight" FIXTURE, "[1, \"two\", 3.5, true, 5, 6.5, \"seven\", 8]");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.text, "14");
  const FixtureCall& call = *FixtureLastCall();
  ASSERT_EQ(call.cArgs, 8u);
  ExpectArrived(call.args[0], VT_UI1, false, UI1(8));
  ExpectArrived(call.args[1], VT_BSTR, false, Text(VT_BSTR, u"seven"));
  ExpectArrived(call.args[2], VT_R4, false, R4(6.5f));
  ExpectArrived(call.args[3], VT_I2, false, I2(5));
  ExpectArrived(call.args[4], VT_BOOL, false, Bool(VARIANT_TRUE));
  ExpectArrived(call.args[5], VT_R8, false, R8(3.5));
  ExpectArrived(call.args[6], VT_BSTR, false, Text(VT_BSTR, u"two"));
  ExpectArrived(call.args[7], VT_I4, false, I4(1));
}

void ExpectRefused(const char* member, const char* element, int32_t status) {
  FixtureReset();
  const std::string spec = std::string(member) + FIXTURE;
  const Outcome outcome = CallPelorin(spec, std::string("[") + element + "]");
  EXPECT_EQ(outcome.status, status);
  EXPECT_FALSE(outcome.hasText);
  EXPECT_EQ(FixtureLastCall()->sequence, 0u) << "the method was called";
}

// Arguments that cannot be built: the method is never called.
TEST_F(ArgumentsEndToEndTest, UnbuildableArgumentsCallNothing) {
  for (const pelorin::test::RefusedArgumentRow& row : pelorin::test::kRefusedArgumentRows) {
    for (const bool byRef : {false, true}) {
      const char* member = Member(row.declared, byRef);
      if (member == nullptr) continue;
      SCOPED_TRACE("row at line " + std::to_string(row.line) + ": " + member + " [" +
                   row.element + "]");
      ExpectRefused(member, row.element, row.hr);
    }
  }
  const struct {
    int line;
    const char* member;
    const char* element;
    int32_t status;
  } rows[] = {
      // An interface by reference, and resolved types that take nothing else.
      {__LINE__, "TakeDispatchRef", "null", DISP_E_TYPEMISMATCH},
      {__LINE__, "TakeUnknownRef", "null", DISP_E_TYPEMISMATCH},
      {__LINE__, "TakeEnum", "\"FixtureRed\"", DISP_E_TYPEMISMATCH},
      {__LINE__, "TakeShade", "\"FixtureRed\"", DISP_E_TYPEMISMATCH},
      {__LINE__, "TakeName", "5", DISP_E_TYPEMISMATCH},
      {__LINE__, "TakePeer", "0", DISP_E_TYPEMISMATCH},
      {__LINE__, "TakePeerRef", "null", DISP_E_TYPEMISMATCH},
      {__LINE__, "TakeI4RefRef", "1", DISP_E_TYPEMISMATCH},
      // Not UTF-8: the whole call ends.
      {__LINE__, "TakeBstr", "\"\xC3\x28\"", E_INVALIDARG},
      {__LINE__, "TakeVariantRef", "\"\xE2\x82\"", E_INVALIDARG},
      {__LINE__, "Describe", "1, \"\xFF\"", E_INVALIDARG},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line) + ": " + row.member);
    ExpectRefused(row.member, row.element, row.status);
  }
}

}  // namespace
