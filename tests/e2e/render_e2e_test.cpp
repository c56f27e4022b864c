// The text and status a host gets for each result type a real server
// returns, through the exported Invoke of Pelorin.dll, with the size of the
// buffer handed over (read back through the task allocator).
#include <string>

#include <gtest/gtest.h>

#include "tests/support/host_call.h"
#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"

namespace {

#define FIXTURE "|" PELORIN_FIXTURE_PROGID

using pelorin::test::Outcome;
using pelorin::test::ProcessInvoke;

// The buffer's size is read through the task allocator before the text is
// freed as a host must.
Outcome Call(const char* spec, const std::string& json) {
  return pelorin::test::CallPelorin(spec, json.c_str());
}

// The MakeResult call for a result of type `vt` built from `text`.
std::string MakeResultJson(VARTYPE vt, const std::string& text) {
  std::string json = "[" + std::to_string(vt) + ", \"";
  for (char c : text) {
    if (c == '\\' || c == '"') json += '\\';
    json += c;
  }
  return json + "\"]";
}

class RenderEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterFixtureServer();
    ASSERT_NE(ProcessInvoke(), nullptr);
  }
};

struct Row {
  int line;
  VARTYPE vt;
  const char* made;    // MakeResult's text
  const char* text;    // what the host gets
  size_t bufferSize;
};

const Row kRows[] = {
    {__LINE__, VT_I2, "-5", "-5", 16},
    {__LINE__, VT_BOOL, "true", "-1", 16},
    {__LINE__, VT_BOOL, "false", "0", 16},
    {__LINE__, VT_I1, "0xC8", "-56", 16},
    {__LINE__, VT_UI1, "200", "200", 16},
    {__LINE__, VT_UI2, "65535", "65535", 16},
    {__LINE__, VT_I4, "-5", "-5", 16},
    {__LINE__, VT_UI4, "4294967295", "-1", 16},
    {__LINE__, VT_INT, "-2147483648", "-2147483648", 16},
    {__LINE__, VT_UINT, "3000000000", "-1294967296", 16},
    {__LINE__, VT_I8, "123456789012345", "123456789012345", 16},
    {__LINE__, VT_I8, "1234567890123456", "1234567890123456", 17},
    {__LINE__, VT_I8, "-9223372036854775808", "-9223372036854775808", 21},
    {__LINE__, VT_UI8, "18446744073709551615", "-1", 16},
    {__LINE__, VT_UI8, "9223372036854775808", "-9223372036854775808", 21},
    {__LINE__, VT_R4, "2.5", "2.500000", 16},
    {__LINE__, VT_R8, "0.1234567", "0.123457", 16},
    {__LINE__, VT_R8, "99999999", "99999999.000000", 16},
    {__LINE__, VT_R8, "1e8", "100000000.000000", 17},
    {__LINE__, VT_R8, "-9999999", "-9999999.000000", 16},
    {__LINE__, VT_R8, "-1e7", "-10000000.000000", 17},
    {__LINE__, VT_R8, "1e309", "inf", 16},
    {__LINE__, VT_R8, "-1e309", "-inf", 16},
    {__LINE__, VT_CY, "-12.34", "-12.3400", 16},
    {__LINE__, VT_CY, "0.0001", "0.0001", 16},
    {__LINE__, VT_CY, "922337203685477.5807", "922337203685477.5807", 21},
    {__LINE__, VT_DATE, "45000.5", "2023-03-15T12:00:00", 20},
    {__LINE__, VT_DATE, "-1.25", "1899-12-29T06:00:00", 20},
    {__LINE__, VT_DATE, "-657434", "0100-01-01T00:00:00", 20},
    {__LINE__, VT_BSTR, "abc", "abc", 4},
    {__LINE__, VT_BSTR, "ab\\0cd", "ab", 3},
    {__LINE__, VT_BSTR, "", "", 1},
    {__LINE__, VT_BSTR, "<null>", "", 1},
    {__LINE__, VT_BSTR, "0123456789abcdef", "0123456789abcdef", 17},
    // 8-bit text in the ANSI code page (1252 in the test prefix), read up
    // to its NUL and not beyond.
    {__LINE__, VT_LPSTR, "narrow?", "narrow?", 8},
    {__LINE__, VT_LPSTR, "abc", "abc", 4},
    {__LINE__, VT_LPSTR, "", "", 1},
    {__LINE__, VT_LPSTR, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", 12},
    {__LINE__, VT_LPWSTR, "wide", "wide", 5},
};

TEST_F(RenderEndToEndTest, EveryTypeWithText) {
  for (const Row& row : kRows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    const Outcome r = Call("MakeResult" FIXTURE, MakeResultJson(row.vt, row.made));
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(r.hasText);
    EXPECT_EQ(r.text, row.text);
    EXPECT_EQ(r.bufferSize, row.bufferSize);
  }
}

struct NoTextRow {
  int line;
  VARTYPE vt;
  const char* made;
  int32_t status;
};

const NoTextRow kNoTextRows[] = {
    {__LINE__, VT_EMPTY, "", 0},
    {__LINE__, VT_NULL, "", 4},
    {__LINE__, VT_DISPATCH, "", 4},
    {__LINE__, VT_DISPATCH, "<null>", 4},
    {__LINE__, VT_UNKNOWN, "", 4},
    {__LINE__, VT_ERROR, "5", 4},
    {__LINE__, VT_DECIMAL, "1.5", 4},
    {__LINE__, VT_VOID, "", 4},
    {__LINE__, VT_PTR, "pointer", 4},
    {__LINE__, VT_I4 | VT_BYREF, "5", 4},
    {__LINE__, VT_BSTR | VT_BYREF, "x", 4},
    {__LINE__, VT_VARIANT | VT_BYREF, "x", 4},
    {__LINE__, VT_I4 | VT_ARRAY, "1,2", 4},
    {__LINE__, VT_BSTR | VT_ARRAY, "a,b", 4},
    {__LINE__, VT_DATE, "-657435", 4},
    {__LINE__, VT_DATE, "2958466", 4},
};

TEST_F(RenderEndToEndTest, TypesWithoutTextGiveNone) {
  for (const NoTextRow& row : kNoTextRows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    const Outcome r = Call("MakeResult" FIXTURE, MakeResultJson(row.vt, row.made));
    EXPECT_EQ(r.status, row.status);
    EXPECT_FALSE(r.hasText);
  }
}

// The result is cleared after rendering, so a returned object is released
// at once, text form or not.
TEST_F(RenderEndToEndTest, ReturnedObjectsAreReleased) {
  const LONG alive = FixtureCountersNow()->objectsAlive;
  for (VARTYPE vt : {VT_DISPATCH, VT_UNKNOWN}) {
    EXPECT_EQ(Call("MakeResult" FIXTURE, MakeResultJson(vt, "")).status, 4);
    EXPECT_EQ(FixtureCountersNow()->objectsAlive, alive) << vt;
  }
}

// Wide characters beyond ASCII come back as UTF-8: a surrogate pair as the
// four bytes of its character, a lone surrogate in three bytes of its own.
TEST_F(RenderEndToEndTest, NonAsciiTextBothWays) {
  const std::string expected = PELORIN_FIXTURE_NON_ASCII_UTF8;
  const Outcome fromServer = Call("NonAscii" FIXTURE, "{}");
  ASSERT_EQ(fromServer.status, 0);
  EXPECT_EQ(fromServer.text, expected);
  EXPECT_EQ(fromServer.bufferSize, expected.size() + 1);

  const struct {
    const char* json;
    const char* text;
  } echoes[] = {
      {"[\"Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \\uD83D\\uDE00\"]",
       "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"[\"\xF0\x9F\x98\x80\"]", "\xF0\x9F\x98\x80"},
      // The parser refuses a lone surrogate escape; written in three bytes,
      // a lone surrogate reaches the server and comes back as it went.
      {"[\"\xED\xB8\x80\xED\xA0\xBD\"]", "\xED\xB8\x80\xED\xA0\xBD"},
      {"[\"a\xED\xA0\xBD" "b\"]", "a\xED\xA0\xBD" "b"},
      {"[\"\xED\xA0\xBD\xED\xB8\x80\"]", "\xF0\x9F\x98\x80"},
  };
  for (const auto& echo : echoes) {
    SCOPED_TRACE(echo.json);
    const Outcome echoed = Call("EchoString" FIXTURE, echo.json);
    ASSERT_EQ(echoed.status, 0);
    EXPECT_EQ(echoed.text, echo.text);
    EXPECT_EQ(echoed.bufferSize, std::string(echo.text).size() + 1);
  }
}

TEST_F(RenderEndToEndTest, EchoedValues) {
  struct Echo {
    const char* spec;
    const char* json;
    int32_t status;
    const char* text;
  };
  const Echo echoes[] = {
      {"EchoLong" FIXTURE, "[-5]", 0, "-5"},
      {"EchoDouble" FIXTURE, "[0.1]", 0, "0.100000"},
      {"EchoFloat" FIXTURE, "[2.9]", 0, "2.900000"},
      {"EchoBool" FIXTURE, "[true]", 0, "-1"},
      {"EchoString" FIXTURE, "[\"a\\u0000b\"]", 0, "a"},
      {"EchoVariant" FIXTURE, "[5]", 0, "5"},
      // Integers beyond 32 bits travel as doubles up to 2^53, beyond that
      // as 64-bit integers, and come back as what they travelled as.
      {"EchoVariant" FIXTURE, "[2147483648]", 0, "2147483648.000000"},
      {"EchoVariant" FIXTURE, "[9007199254740993]", 0, "9007199254740993"},
      {"EchoVariant" FIXTURE, "[18446744073709551615]", 0, "-1"},
      {"EchoVariant" FIXTURE, "[1.5]", 0, "1.500000"},
      {"EchoVariant" FIXTURE, "[\"x\"]", 0, "x"},
      {"EchoVariant" FIXTURE, "[false]", 0, "0"},
      {"EchoVariant" FIXTURE, "[null]", 4, nullptr},
  };
  for (const Echo& e : echoes) {
    SCOPED_TRACE(std::string(e.spec) + " " + e.json);
    const Outcome r = Call(e.spec, e.json);
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.hasText, e.text != nullptr);
    if (e.text != nullptr) {
      EXPECT_EQ(r.text, e.text);
    }
  }
}

TEST_F(RenderEndToEndTest, LongStringsGetExactlyTheirLength) {
  for (long length : {15L, 16L, 1048576L}) {
    SCOPED_TRACE(length);
    const Outcome r = Call("MakeString" FIXTURE, "[" + std::to_string(length) + "]");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.text.size(), static_cast<size_t>(length));
    EXPECT_EQ(r.text.substr(0, 3), "abc");
    EXPECT_EQ(r.bufferSize, static_cast<size_t>(length) + 1);
  }
}

}  // namespace
