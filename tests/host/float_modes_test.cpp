// A host that runs the floating-point unit in a mode of its own: every
// number reaches the server as the same value whatever the mode, the same
// value in both DLLs (the expected bits below are the IEEE reading of each
// text, which the 64-bit DLL gives in its default mode), and every call
// leaves the control words exactly as it found them.
//
// The texts are those where a mode shows: products of a short mantissa and
// a power of ten (which a quick reading multiplies in floating point, and
// x87 arithmetic at 64-bit precision rounds twice), quotients by a power of
// ten, amounts whose scaling to currency units lies near a tie, floats whose
// single-precision rounding depends on the rounding direction, and date
// texts whose day fraction double rounding moves. What arrived is read from
// the fixture's record of the call, bit for bit.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"
#include "tests/support/float_modes.h"
#include "tests/support/host_call.h"

namespace {

using pelorin::test::CallPelorin;
using pelorin::test::FloatState;
using pelorin::test::HostMode;
using pelorin::test::kHostModes;
using pelorin::test::Outcome;
using pelorin::test::ReadFloatState;
using pelorin::test::ScopedHostMode;

#define FIXTURE "|" PELORIN_FIXTURE_PROGID

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct RealRow {
  const char* text;
  double value;
};

// Each text's nearest double, written in hexadecimal so that no decimal
// reading takes part in the expectation.
const RealRow kReals[] = {
    // m x 10^e with m below 2^53 and e up to 22, each rounded twice by x87
    // arithmetic at 64-bit precision; the first in four spellings.
    {"59091374013e13", 0x1.f485fdfe343d7p+78},
    {"5909137401.3e14", 0x1.f485fdfe343d7p+78},
    {"590913740.13e15", 0x1.f485fdfe343d7p+78},
    {"590913740130000000000000", 0x1.f485fdfe343d7p+78},
    {"66351078e17", 0x1.5f427a88580ebp+82},
    {"14093455756e20", 0x1.1c9d756266aedp+100},
    {"71646865233496e14", 0x1.7267d62b08dbbp+92},
    {"6611250893059e12", 0x1.5dff2842702cdp+82},
    {"52104213192e15", 0x1.58cbf87492d8fp+85},
    {"4148696689395e19", 0x1.05d1cf581a5ebp+105},
    {"962514845316166e13", 0x1.f19bc772bb0e9p+92},
    {"4401068016123339e20", 0x1.530bc331c9c6dp+118},
    {"-63037367e21", -0x1.975e9360eaa69p+95},
    // m / 10^e, which a division would round twice.
    {"228431387608e-8", 0x1.1d8a0b45d9531p+11},
    {"5980520e-21", 0x1.aef11f32b8c03p-48},
    {"4776652421812e-10", 0x1.ddaa4d4fc42c7p+8},
    {"409435046e-19", 0x1.68249376b212bp-35},
    {"-609101293e-15", -0x1.47023e885f127p-21},
    // Everyday numbers and the ends of the range.
    {"0.1", 0x1.999999999999ap-4},
    {"2.9", 0x1.7333333333333p+1},
    {"-2.5e-3", -0x1.47ae147ae147bp-9},
    {"1e22", 0x1.0f0cf064dd592p+73},
    {"1e23", 0x1.52d02c7e14af6p+76},
    {"9007199254740993e3", 0x1.f400000000001p+62},
    {"123456789012345678e-3", 0x1.c12218377de6bp+46},
    {"16783.9914e-17", 0x1.79f11f82e3fdbp-43},
    {"-922337203685477.5808", -0x1.a36e2eb1c432dp+49},
    {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
    {"4.9406564584124654e-324", 0x0.0000000000001p-1022},
    {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
};

struct CurrencyRow {
  const char* text;
  int64_t units;  // of 1/10000: the double times 10000, rounded to nearest, ties to even
};

const CurrencyRow kAmounts[] = {
    {"2.5", 25000},
    // Fractions of a unit that a directed rounding would take down, or
    // toward zero.
    {"1.23456", 12346},
    {"-1.23456", -12346},
    {"0.00006", 1},
    {"-0.00006", -1},
    // The double nearest 0.00015 lies below it: 1.4999999999999998 units.
    {"0.00015", 1},
    {"-0.00015", -1},
    // Exact ties, both signs: to the even unit.
    {"0.00025", 2},
    {"-0.00025", -2},
    {"3.5e-4", 4},
    {"-3.5e-4", -4},
    {"45000.75", 450007500},
    {"-12.34565", -123456},
    {"1.23455", 12346},
    {"2.9", 29000},
    {"123456.78905", 1234567890},
    {"59091374013e-5", 5909137401},
    {"922337203685477.5", 9223372036854774784},
    {"-922337203685477.5", -9223372036854774784},
};

struct FloatRow {
  const char* text;
  float value;
};

const FloatRow kFloats[] = {
    {"2.9", 0x1.733334p+1f},
    {"-2.9", -0x1.733334p+1f},
    {"0.1", 0x1.99999ap-4f},
    // 1 + 2^-24, halfway between two floats: to the even one.
    {"1.0000000596046448", 1.0f},
    {"16777217", 16777216.0f},
    {"3.4028235677973362e38", 0x1.fffffep+127f},
    {"1e-40", 0x1.16c2p-133f},
    {"7.006492321624087e-46", 0x1p-149f},
};

struct DateRow {
  const char* text;
  double value;  // the day number plus the day's fraction, each rounded once
};

const DateRow kDates[] = {
    {"1900-01-01T00:09:53", 0x1.00e0e696f1f7ap+1},
    {"1899-12-29T00:10:34", -0x1.01e0e696f1f7ap+0},
    {"1900-01-01T13:03:41", 0x1.45a9264e209dcp+1},
    {"2024-02-29T12:34:56", 0x1.624f0c6bb5aa5p+15},
    {"1899-12-30T23:59:59", 0x1.fffe7ba375f32p-1},
};

// Arithmetic of the host's own after a call: an exception the host has
// unmasked and the call left pending would be raised here, and end the
// program.
void ProbeArithmetic() {
  volatile double x = 3.0;
  volatile float f = 3.0f;
  x = x / 7.0;
  f = f / 7.0f;
}

class FloatModesTest : public ::testing::TestWithParam<HostMode> {
 protected:
  static void SetUpTestSuite() {
    RegisterFixtureServer();
    ASSERT_NE(pelorin::test::ProcessInvoke(), nullptr);
  }

  // Calls `member` with the one element `element` in the mode under test and
  // returns the fixture's record of the argument; the call must succeed and
  // leave the control words as they were.
  FixtureArg Pass(const char* member, const std::string& element) {
    FixtureReset();
    const FloatState before = ReadFloatState();
    const Outcome outcome = CallPelorin(std::string(member) + FIXTURE, "[" + element + "]");
    const FloatState after = ReadFloatState();
    ProbeArithmetic();
    EXPECT_EQ(Describe(after), Describe(before)) << "the call changed the control words";
    EXPECT_EQ(outcome.status, 0);
    const FixtureCall& call = *FixtureLastCall();
    EXPECT_EQ(call.sequence, 1u);
    return call.args[0];
  }
};

TEST_P(FloatModesTest, NumbersArriveAsTheirNearestDouble) {
  const ScopedHostMode mode(GetParam());
  if (!mode.Took()) GTEST_SKIP() << "this mode has no effect here";
  for (const RealRow& row : kReals) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Pass("TakeR8", row.text).rawData, Bits(row.value)) << "by value";
    EXPECT_EQ(Bits(Pass("TakeR8Ref", row.text).real), Bits(row.value)) << "by reference";
    const FixtureArg variant = Pass("TakeVariant", row.text);
    EXPECT_EQ(variant.vt, VT_R8);
    EXPECT_EQ(variant.rawData, Bits(row.value)) << "as a VARIANT";
    EXPECT_EQ(Pass("TakeDate", row.text).rawData, Bits(row.value)) << "as a date number";
  }
}

TEST_P(FloatModesTest, AmountsArriveInTheSameUnits) {
  const ScopedHostMode mode(GetParam());
  if (!mode.Took()) GTEST_SKIP() << "this mode has no effect here";
  for (const CurrencyRow& row : kAmounts) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(static_cast<int64_t>(Pass("TakeCy", row.text).rawData), row.units);
    EXPECT_EQ(Pass("TakeCyRef", row.text).integer, row.units);
  }
}

TEST_P(FloatModesTest, FloatsAndDatesArriveAsTheyRound) {
  const ScopedHostMode mode(GetParam());
  if (!mode.Took()) GTEST_SKIP() << "this mode has no effect here";
  for (const FloatRow& row : kFloats) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(static_cast<uint32_t>(Pass("TakeR4", row.text).rawData), Bits(row.value));
    EXPECT_EQ(Bits(Pass("TakeR4Ref", row.text).real), Bits(static_cast<double>(row.value)));
  }
  for (const DateRow& row : kDates) {
    SCOPED_TRACE(row.text);
    const std::string quoted = std::string("\"") + row.text + "\"";
    EXPECT_EQ(Pass("TakeDate", quoted).rawData, Bits(row.value));
    EXPECT_EQ(Bits(Pass("TakeDateRef", quoted).real), Bits(row.value));
  }
}

// Results come back as the same text: a double read from its text and
// echoed, and a date whose seconds (45540.4998779296875 of them, exactly)
// lie just below a half, which 24-bit precision would round up.
TEST_P(FloatModesTest, ResultsComeBackAsTheSameText) {
  const ScopedHostMode mode(GetParam());
  if (!mode.Took()) GTEST_SKIP() << "this mode has no effect here";
  const struct {
    const char* spec;
    const char* json;
    const char* text;
  } rows[] = {
      {"EchoDouble" FIXTURE, "[59091374013e13]", "590913740130000033546240.000000"},
      {"EchoDouble" FIXTURE, "[-2.5e-3]", "-0.002500"},
      {"EchoFloat" FIXTURE, "[2.9]", "2.900000"},
      {"MakeResult" FIXTURE, "[7, \"45351.52708911895751953125\"]", "2024-02-29T12:39:00"},
      {"MakeResult" FIXTURE, "[7, \"45351.5\"]", "2024-02-29T12:00:00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.spec) + " " + row.json);
    const FloatState before = ReadFloatState();
    const Outcome outcome = CallPelorin(row.spec, row.json);
    EXPECT_EQ(Describe(ReadFloatState()), Describe(before));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.text, row.text);
  }
}

// The mode the host set is the one it has after every call, failed ones
// and those with results included.
TEST_P(FloatModesTest, EveryCallLeavesTheControlWordsAlone) {
  const ScopedHostMode mode(GetParam());
  const struct {
    const char* spec;
    const char* json;
  } calls[] = {
      {"EchoDouble" FIXTURE, "[59091374013e13]"},
      {"EchoFloat" FIXTURE, "[2.9]"},
      {"MakeResult" FIXTURE, "[7, \"45351.5\"]"},
      {"TakeCy" FIXTURE, "[1e300]"},
      {"TakeR4" FIXTURE, "[1e300]"},
      {"Add" FIXTURE, "[1, 2]"},
      {"Add" FIXTURE, "[1, 2"},
      {"NoSuchMember" FIXTURE, "[1.5]"},
      // Beyond a double's range both ways: infinity and zero, which overflow
      // and underflow on the way.
      {"TakeR8" FIXTURE, "[2e308]"},
      {"TakeR8" FIXTURE, "[-2e308, 1e-400]"},
      {"TakeVariant" FIXTURE, "[1e-400]"},
      {"TakeR4" FIXTURE, "[1e-50]"},
      {"TakeI8" FIXTURE, "[1e300]"},
      {"TakeDate" FIXTURE, "[2e308]"},
      {"MakeResult" FIXTURE, "[7, \"1e300\"]"},
      // Results that are no numbers: compared and formatted all the same.
      {"MakeResult" FIXTURE, "[7, \"nan\"]"},
      {"MakeResult" FIXTURE, "[5, \"nan\"]"},
      {"MakeResult" FIXTURE, "[4, \"nan\"]"},
      {"MakeResult" FIXTURE, "[4, \"-inf\"]"},
      // Signalling NaNs, which the x87 refuses to load without an invalid
      // operation.
      {"MakeResult" FIXTURE, "[4, \"#7FA00000\"]"},
      {"MakeResult" FIXTURE, "[5, \"#7FF4000000000000\"]"},
      {"MakeResult" FIXTURE, "[7, \"#7FF4000000000000\"]"},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(std::string(call.spec) + " " + call.json);
    const FloatState before = ReadFloatState();
    CallPelorin(call.spec, call.json);
    EXPECT_EQ(Describe(ReadFloatState()), Describe(before));
    ProbeArithmetic();
  }
}

INSTANTIATE_TEST_SUITE_P(HostModes, FloatModesTest, ::testing::ValuesIn(kHostModes),
                         [](const ::testing::TestParamInfo<HostMode>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
