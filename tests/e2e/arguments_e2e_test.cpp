// What arrives at a real Automation server, the fixture, for each declared
// parameter type, by value and by reference, through the exported Invoke of
// Pelorin.dll: the raw VARTYPE and value as its IDispatch::Invoke received
// them, and the status the call gives.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/host_call.h"
#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"

namespace {

using pelorin::test::CallPelorin;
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

enum class Check { kNothing, kInteger, kReal, kText, kNull };

// What the fixture recorded for one argument. For VT_VARIANT|VT_BYREF the
// value is that of the VARIANT pointed to, whose type is innerVt.
struct Arrival {
  VARTYPE vt;
  Check check = Check::kNothing;
  int64_t integer = 0;
  double real = 0;
  const char16_t* text = nullptr;
  VARTYPE innerVt = VT_EMPTY;
};

Arrival Integer(VARTYPE vt, int64_t value) {
  Arrival a{vt, Check::kInteger};
  a.integer = value;
  return a;
}
Arrival Real(VARTYPE vt, double value) {
  Arrival a{vt, Check::kReal};
  a.real = value;
  return a;
}
Arrival Text(VARTYPE vt, const char16_t* text) {
  Arrival a{vt, Check::kText};
  a.text = text;
  return a;
}
Arrival NullPointer(VARTYPE vt) { return Arrival{vt, Check::kNull}; }
Arrival Only(VARTYPE vt) { return Arrival{vt}; }
// A VARIANT|BYREF argument pointing to a VARIANT that holds `inner`.
Arrival InVariant(Arrival inner) {
  inner.innerVt = inner.vt;
  inner.vt = VT_VARIANT | VT_BYREF;
  return inner;
}

void ExpectArrival(const FixtureArg& arg, const Arrival& expected) {
  EXPECT_EQ(arg.vt, expected.vt) << "vt";
  EXPECT_EQ(arg.innerVt, expected.innerVt) << "inner vt";
  switch (expected.check) {
    case Check::kNothing:
      break;
    case Check::kInteger:
      EXPECT_EQ(arg.integer, expected.integer);
      break;
    case Check::kReal:
      EXPECT_EQ(arg.real, expected.real);
      break;
    case Check::kText:
      ASSERT_NE(arg.text, nullptr);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(arg.text), arg.textLength),
                expected.text);
      break;
    case Check::kNull:
      EXPECT_EQ(arg.isNull, 1);
      break;
  }
}

struct Row {
  int line;
  const char* spec;
  const char* json;
  int32_t status;
  Arrival arrival;
};

// Every row is one parameter; the status is Wine's DispInvoke's answer to
// what arrived (0 for every form it accepts).
const Row kRows[] = {
    // By value.
    {__LINE__, "TakeI2" FIXTURE, "[70000]", 0, Integer(VT_I2, 4464)},
    {__LINE__, "TakeI2" FIXTURE, "[-2.9]", 0, Integer(VT_I2, -2)},
    {__LINE__, "TakeI4" FIXTURE, "[4294967295]", 0, Integer(VT_I4, -1)},
    {__LINE__, "TakeI4" FIXTURE, "[1e2]", 0, Integer(VT_I4, 100)},
    {__LINE__, "TakeR4" FIXTURE, "[2.9]", 0, Real(VT_R4, 2.9f)},
    {__LINE__, "TakeR4" FIXTURE, "[3.4028235e38]", 0, Real(VT_R4, 3.4028234663852886e38)},
    {__LINE__, "TakeR8" FIXTURE, "[3]", 0, Real(VT_R8, 3.0)},
    {__LINE__, "TakeBstr" FIXTURE, "[\"a\\u0000b\"]", 0, Text(VT_BSTR, u"a")},
    {__LINE__, "TakeBstr" FIXTURE, "[\"\"]", 0, Text(VT_BSTR, u"")},
    {__LINE__, "TakeBstr" FIXTURE, "[\"Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \\uD83D\\uDE00\"]", 0,
     Text(VT_BSTR, u"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600")},
    {__LINE__, "TakeBool" FIXTURE, "[true]", 0, Integer(VT_BOOL, -1)},
    {__LINE__, "TakeBool" FIXTURE, "[false]", 0, Integer(VT_BOOL, 0)},
    {__LINE__, "TakeBool" FIXTURE, "[1]", 0, Integer(VT_BOOL, 0)},
    {__LINE__, "TakeBool" FIXTURE, "[\"true\"]", 0, Integer(VT_BOOL, 0)},
    {__LINE__, "TakeI1" FIXTURE, "[200]", 0, Integer(VT_I1, -56)},
    {__LINE__, "TakeUI1" FIXTURE, "[-1]", 0, Integer(VT_UI1, 255)},
    {__LINE__, "TakeUI2" FIXTURE, "[65537]", 0, Integer(VT_UI2, 1)},
    {__LINE__, "TakeUI4" FIXTURE, "[-1]", 0, Integer(VT_UI4, 4294967295)},
    {__LINE__, "TakeI8" FIXTURE, "[9007199254740993]", 0, Integer(VT_I8, 9007199254740993)},
    {__LINE__, "TakeI8" FIXTURE, "[-9223372036854775808]", 0, Integer(VT_I8, INT64_MIN)},
    {__LINE__, "TakeI8" FIXTURE, "[-2.5]", 0, Integer(VT_I8, -2)},
    {__LINE__, "TakeUI8" FIXTURE, "[18446744073709551615]", 0, Integer(VT_UI8, -1)},
    {__LINE__, "TakeInt" FIXTURE, "[-7]", 0, Integer(VT_INT, -7)},
    {__LINE__, "TakeUInt" FIXTURE, "[-1]", 0, Integer(VT_UINT, 4294967295)},
    {__LINE__, "TakeCy" FIXTURE, "[12.34]", 0, Integer(VT_CY, 123400)},
    {__LINE__, "TakeCy" FIXTURE, "[-1]", 0, Integer(VT_CY, -10000)},
    // The most negative amount (-922337203685477.625 as a double).
    {__LINE__, "TakeCy" FIXTURE, "[-922337203685477.5808]", 0, Integer(VT_CY, INT64_MIN)},
    {__LINE__, "TakeDate" FIXTURE, "[45000.25]", 0, Real(VT_DATE, 45000.25)},
    {__LINE__, "TakeDate" FIXTURE, "[\"2023-03-15T12:00:00\"]", 0, Real(VT_DATE, 45000.5)},
    {__LINE__, "TakeDate" FIXTURE, "[\"1899-12-29 06:00:00\"]", 0, Real(VT_DATE, -1.25)},
    {__LINE__, "TakeDate" FIXTURE, "[\"2000-02-29\"]", 0, Real(VT_DATE, 36585)},
    {__LINE__, "TakeVariant" FIXTURE, "[5]", 0, Integer(VT_I4, 5)},
    {__LINE__, "TakeVariant" FIXTURE, "[2147483648]", 0, Real(VT_R8, 2147483648.0)},
    {__LINE__, "TakeVariant" FIXTURE, "[-9007199254740992]", 0, Real(VT_R8, -9007199254740992.0)},
    {__LINE__, "TakeVariant" FIXTURE, "[9007199254740993]", 0, Integer(VT_I8, 9007199254740993)},
    {__LINE__, "TakeVariant" FIXTURE, "[18446744073709551615]", 0, Integer(VT_UI8, -1)},
    {__LINE__, "TakeVariant" FIXTURE, "[1.5]", 0, Real(VT_R8, 1.5)},
    {__LINE__, "TakeVariant" FIXTURE, "[\"s\"]", 0, Text(VT_BSTR, u"s")},
    {__LINE__, "TakeVariant" FIXTURE, "[true]", 0, Integer(VT_BOOL, -1)},
    {__LINE__, "TakeVariant" FIXTURE, "[null]", 0, Only(VT_NULL)},
    {__LINE__, "TakeEnum" FIXTURE, "[2]", 0, Integer(VT_I4, 2)},
    {__LINE__, "TakeDispatch" FIXTURE, "[null]", 0, NullPointer(VT_DISPATCH)},
    {__LINE__, "TakeUnknown" FIXTURE, "[null]", 0, NullPointer(VT_UNKNOWN)},
    // User-defined types: an alias as the type it names (an enumeration as
    // VT_I4), an interface pointer as VT_DISPATCH.
    {__LINE__, "TakeName" FIXTURE, "[\"abc\"]", 0, Text(VT_BSTR, u"abc")},
    {__LINE__, "TakeShade" FIXTURE, "[2]", 0, Integer(VT_I4, 2)},
    {__LINE__, "TakePeer" FIXTURE, "[null]", 0, NullPointer(VT_DISPATCH)},
    // The pointer string types keep their type and carry a BSTR; Wine's
    // DispInvoke refuses those types whatever they carry.
    {__LINE__, "TakeLpstr" FIXTURE, "[\"abc\"]", DISP_E_BADVARTYPE, Text(VT_LPSTR, u"abc")},
    {__LINE__, "TakeLpwstr" FIXTURE, "[\"abc\"]", DISP_E_BADVARTYPE, Text(VT_LPWSTR, u"abc")},

    // By reference: the declared type with VT_BYREF, pointing to the value.
    {__LINE__, "TakeI2Ref" FIXTURE, "[70000]", 0, Integer(VT_I2 | VT_BYREF, 4464)},
    {__LINE__, "TakeI4Ref" FIXTURE, "[5]", 0, Integer(VT_I4 | VT_BYREF, 5)},
    {__LINE__, "TakeR4Ref" FIXTURE, "[2.9]", 0, Real(VT_R4 | VT_BYREF, 2.9f)},
    {__LINE__, "TakeR8Ref" FIXTURE, "[0.1]", 0, Real(VT_R8 | VT_BYREF, 0.1)},
    {__LINE__, "TakeBstrRef" FIXTURE, "[\"x\\u0000y\"]", 0, Text(VT_BSTR | VT_BYREF, u"x")},
    {__LINE__, "TakeBoolRef" FIXTURE, "[true]", 0, Integer(VT_BOOL | VT_BYREF, -1)},
    {__LINE__, "TakeBoolRef" FIXTURE, "[0]", 0, Integer(VT_BOOL | VT_BYREF, 0)},
    {__LINE__, "TakeI1Ref" FIXTURE, "[-1]", 0, Integer(VT_I1 | VT_BYREF, -1)},
    {__LINE__, "TakeUI1Ref" FIXTURE, "[256]", 0, Integer(VT_UI1 | VT_BYREF, 0)},
    {__LINE__, "TakeUI2Ref" FIXTURE, "[-2]", 0, Integer(VT_UI2 | VT_BYREF, 65534)},
    {__LINE__, "TakeUI4Ref" FIXTURE, "[4294967295]", 0, Integer(VT_UI4 | VT_BYREF, 4294967295)},
    {__LINE__, "TakeI8Ref" FIXTURE, "[9007199254740993]", 0, Integer(VT_I8 | VT_BYREF, 9007199254740993)},
    {__LINE__, "TakeUI8Ref" FIXTURE, "[18446744073709551615]", 0, Integer(VT_UI8 | VT_BYREF, -1)},
    // Wine's DispInvoke takes an int* only as VT_I4|VT_BYREF (and an
    // unsigned int* as VT_UI4|VT_BYREF): the declared form is refused.
    {__LINE__, "TakeIntRef" FIXTURE, "[-7]", DISP_E_TYPEMISMATCH, Integer(VT_INT | VT_BYREF, -7)},
    {__LINE__, "TakeUIntRef" FIXTURE, "[-1]", DISP_E_TYPEMISMATCH, Integer(VT_UINT | VT_BYREF, 4294967295)},
    {__LINE__, "TakeCyRef" FIXTURE, "[1.5]", 0, Integer(VT_CY | VT_BYREF, 15000)},
    {__LINE__, "TakeDateRef" FIXTURE, "[\"2000-02-29\"]", 0, Real(VT_DATE | VT_BYREF, 36585)},
    {__LINE__, "TakeDateRef" FIXTURE, "[-1.25]", 0, Real(VT_DATE | VT_BYREF, -1.25)},
    {__LINE__, "TakeVariantRef" FIXTURE, "[\"s\"]", 0, InVariant(Text(VT_BSTR, u"s"))},
    {__LINE__, "TakeVariantRef" FIXTURE, "[5]", 0, InVariant(Integer(VT_I4, 5))},
    {__LINE__, "TakeVariantRef" FIXTURE, "[-4294967296]", 0, InVariant(Real(VT_R8, -4294967296.0))},
    {__LINE__, "TakeVariantRef" FIXTURE, "[-9007199254740993]", 0,
     InVariant(Integer(VT_I8, -9007199254740993))},
    {__LINE__, "TakeVariantRef" FIXTURE, "[0.5]", 0, InVariant(Real(VT_R8, 0.5))},
    {__LINE__, "TakeVariantRef" FIXTURE, "[false]", 0, InVariant(Integer(VT_BOOL, 0))},
    {__LINE__, "TakeVariantRef" FIXTURE, "[null]", 0, InVariant(Only(VT_NULL))},
    {__LINE__, "TakeEnumRef" FIXTURE, "[1]", 0, Integer(VT_I4 | VT_BYREF, 1)},
    {__LINE__, "TakeLpstrRef" FIXTURE, "[\"abc\"]", DISP_E_BADVARTYPE, Text(VT_LPSTR | VT_BYREF, u"abc")},
    {__LINE__, "TakeLpwstrRef" FIXTURE, "[\"abc\"]", DISP_E_BADVARTYPE, Text(VT_LPWSTR | VT_BYREF, u"abc")},
};

TEST_F(ArgumentsEndToEndTest, EveryTypeArrivesAsDeclared) {
  for (const Row& row : kRows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line) + ": " + row.spec + " " + row.json);
    FixtureReset();
    const Outcome outcome = CallPelorin(row.spec, row.json);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_FALSE(outcome.hasText);
    const FixtureCall& call = *FixtureLastCall();
    ASSERT_EQ(call.sequence, 1u) << "not called";
    ASSERT_EQ(call.cArgs, 1u);
    ExpectArrival(call.args[0], row.arrival);
  }
}

// [out]-only parameters get empty slots, which the server fills without
// freeing what was there; the values given are still checked for fit.
TEST_F(ArgumentsEndToEndTest, OutOnlyParametersArriveEmpty) {
  const Outcome outcome = CallPelorin("TakeOut" FIXTURE, "[\"mine\", \"mine too\", 5]");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_FALSE(outcome.hasText);
  const FixtureCall& call = *FixtureLastCall();
  ASSERT_EQ(call.cArgs, 3u);
  ExpectArrival(call.args[0], Integer(VT_I4 | VT_BYREF, 0));
  ExpectArrival(call.args[1], InVariant(Only(VT_EMPTY)));
  ExpectArrival(call.args[2], Only(VT_BSTR | VT_BYREF));
  EXPECT_EQ(call.args[2].isNull, 1) << "the BSTR pointed to";

  FixtureReset();
  EXPECT_EQ(CallPelorin("TakeOut" FIXTURE, "[5, \"x\", 5]").status, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(CallPelorin("TakeOut" FIXTURE, "[\"x\", \"x\", \"5\"]").status,
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(FixtureLastCall()->sequence, 0u);
}

// By reference first, by value second: each position arrives with its own
// parameter's type and value.
TEST_F(ArgumentsEndToEndTest, MixedSignatureArrivesPositionByPosition) {
  const Outcome outcome = CallPelorin("Mixed" FIXTURE, "[5, \"x\"]");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.text, "5 x");
  const FixtureCall& call = *FixtureLastCall();
  ASSERT_EQ(call.cArgs, 2u);
  ExpectArrival(call.args[0], Text(VT_BSTR, u"x"));
  ExpectArrival(call.args[1], Integer(VT_I4 | VT_BYREF, 5));
}

// Eight parameters of different types: rgvarg holds the last one first.
TEST_F(ArgumentsEndToEndTest, LastParameterArrivesFirst) {
  const Outcome outcome =
      CallPelorin("Eight" FIXTURE, "[1, \"two\", 3.5, true, 5, 6.5, \"seven\", 8]");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.text, "14");
  const FixtureCall& call = *FixtureLastCall();
  ASSERT_EQ(call.cArgs, 8u);
  ExpectArrival(call.args[0], Integer(VT_UI1, 8));
  ExpectArrival(call.args[1], Text(VT_BSTR, u"seven"));
  ExpectArrival(call.args[2], Real(VT_R4, 6.5));
  ExpectArrival(call.args[3], Integer(VT_I2, 5));
  ExpectArrival(call.args[4], Integer(VT_BOOL, -1));
  ExpectArrival(call.args[5], Real(VT_R8, 3.5));
  ExpectArrival(call.args[6], Text(VT_BSTR, u"two"));
  ExpectArrival(call.args[7], Integer(VT_I4, 1));
}

struct RefusedRow {
  int line;
  const char* spec;
  const char* json;
  int32_t status;
};

// Arguments that cannot be built: the method is never called.
const RefusedRow kRefused[] = {
    // Types no JSON value can take.
    {__LINE__, "TakeDispatchRef" FIXTURE, "[null]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeUnknownRef" FIXTURE, "[null]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeSafeArray" FIXTURE, "[[1]]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeSafeArrayRef" FIXTURE, "[null]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeDecimal" FIXTURE, "[1]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeDecimalRef" FIXTURE, "[1]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeError" FIXTURE, "[0]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeErrorRef" FIXTURE, "[0]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeBstrRefRef" FIXTURE, "[\"x\"]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeI4RefRef" FIXTURE, "[1]", DISP_E_TYPEMISMATCH},
    // JSON kinds that do not fit the parameter.
    {__LINE__, "TakeI4" FIXTURE, "[\"5\"]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeI4Ref" FIXTURE, "[null]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeR8" FIXTURE, "[true]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeBstr" FIXTURE, "[5]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeBstrRef" FIXTURE, "[[\"x\"]]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeVariant" FIXTURE, "[[1]]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeVariantRef" FIXTURE, "[{\"a\":1}]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeDate" FIXTURE, "[\"2023-02-30\"]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeCy" FIXTURE, "[\"1\"]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeDispatch" FIXTURE, "[0]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeEnum" FIXTURE, "[\"FixtureRed\"]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeShade" FIXTURE, "[\"FixtureRed\"]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakeName" FIXTURE, "[5]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakePeer" FIXTURE, "[0]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakePeerRef" FIXTURE, "[null]", DISP_E_TYPEMISMATCH},
    // A record takes no JSON value.
    {__LINE__, "TakePoint" FIXTURE, "[1]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakePoint" FIXTURE, "[{\"x\":1,\"y\":2}]", DISP_E_TYPEMISMATCH},
    {__LINE__, "TakePointRef" FIXTURE, "[null]", DISP_E_TYPEMISMATCH},
    // Beyond every 64-bit integer.
    {__LINE__, "TakeI4" FIXTURE, "[1e20]", DISP_E_OVERFLOW},
    {__LINE__, "TakeUI8Ref" FIXTURE, "[-1e19]", DISP_E_OVERFLOW},
    {__LINE__, "TakeCy" FIXTURE, "[1e300]", DISP_E_OVERFLOW},
    {__LINE__, "TakeCy" FIXTURE, "[922337203685477.5808]", DISP_E_OVERFLOW},
    // Beyond single precision, or beyond the 64-bit range of hyper and
    // unsigned hyper: never infinity, never a wrapped value.
    {__LINE__, "TakeR4" FIXTURE, "[1e300]", DISP_E_OVERFLOW},
    {__LINE__, "TakeR4Ref" FIXTURE, "[-1e39]", DISP_E_OVERFLOW},
    {__LINE__, "TakeI8" FIXTURE, "[1e19]", DISP_E_OVERFLOW},
    {__LINE__, "TakeI8Ref" FIXTURE, "[-9.3e18]", DISP_E_OVERFLOW},
    {__LINE__, "TakeUI8" FIXTURE, "[-1.5]", DISP_E_OVERFLOW},
    {__LINE__, "TakeUI8" FIXTURE, "[2e19]", DISP_E_OVERFLOW},
    // Not UTF-8: the whole call ends.
    {__LINE__, "TakeBstr" FIXTURE, "[\"\xC3\x28\"]", E_INVALIDARG},
    {__LINE__, "TakeVariantRef" FIXTURE, "[\"\xE2\x82\"]", E_INVALIDARG},
    {__LINE__, "Describe" FIXTURE, "[1, \"\xFF\"]", E_INVALIDARG},
};

TEST_F(ArgumentsEndToEndTest, UnbuildableArgumentsCallNothing) {
  for (const RefusedRow& row : kRefused) {
    SCOPED_TRACE("row at line " + std::to_string(row.line) + ": " + row.spec + " " + row.json);
    FixtureReset();
    const Outcome outcome = CallPelorin(row.spec, row.json);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_FALSE(outcome.hasText);
    EXPECT_EQ(FixtureLastCall()->sequence, 0u) << "the method was called";
  }
}

}  // namespace
