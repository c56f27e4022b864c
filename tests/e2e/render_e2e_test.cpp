// The text and status a host gets for each result type a real server
// returns, through the exported Invoke of Pelorin.dll, with the size of the
// buffer handed over (read back through the task allocator): the rows shared
// with the unit test, and what only a whole call shows.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/host_call.h"
#include "tests/support/result_rows.h"
#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"

namespace {

#define FIXTURE "|" PELORIN_FIXTURE_PROGID

using pelorin::test::CallPelorin;
using pelorin::test::Outcome;
using pelorin::test::ProcessInvoke;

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

void ExpectText(const pelorin::test::TextResultRow& row) {
  SCOPED_TRACE("row at line " + std::to_string(row.line));
  const Outcome r = CallPelorin("MakeResult" FIXTURE, MakeResultJson(row.vt, row.made));
  ASSERT_EQ(r.status, 0);
  ASSERT_TRUE(r.hasText);
  EXPECT_EQ(r.text, row.text);
  EXPECT_EQ(r.bufferSize, row.bufferSize);
}

TEST_F(RenderEndToEndTest, EveryTypeWithText) {
  for (const auto& row : pelorin::test::kTextResultRows) ExpectText(row);
}

TEST_F(RenderEndToEndTest, AnsiStringsAreReadInTheAnsiCodePage) {
  for (size_t length : pelorin::test::kAnsiTextLengths) {
    const std::string text(length, 'n');
    ExpectText({__LINE__, VT_LPSTR, text.c_str(), text.c_str(), length + 1});
  }
  if (GetACP() != pelorin::test::kAnsiRowsCodePage) {
    GTEST_SKIP() << "the ANSI code page is " << GetACP();
  }
  for (const auto& row : pelorin::test::kAnsiTextResultRows) ExpectText(row);
}

TEST_F(RenderEndToEndTest, TypesWithoutTextGiveNone) {
  for (const auto& row : pelorin::test::kNoTextResultRows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    const Outcome r = CallPelorin("MakeResult" FIXTURE, MakeResultJson(row.vt, row.made));
    EXPECT_EQ(r.status, row.status);
    EXPECT_FALSE(r.hasText);
  }
}

// The result is cleared after rendering, so a returned object is released
// at once, text form or not.
TEST_F(RenderEndToEndTest, ReturnedObjectsAreReleased) {
  const LONG alive = FixtureCountersNow()->objectsAlive;
  for (VARTYPE vt : {VT_DISPATCH, VT_UNKNOWN}) {
    EXPECT_EQ(CallPelorin("MakeResult" FIXTURE, MakeResultJson(vt, "")).status, 4);
    EXPECT_EQ(FixtureCountersNow()->objectsAlive, alive) << vt;
  }
}

// Wide characters beyond ASCII come back as UTF-8: a surrogate pair as the
// four bytes of its character, a lone surrogate in three bytes of its own.
TEST_F(RenderEndToEndTest, NonAsciiTextBothWays) {
  const std::string expected = PELORIN_FIXTURE_NON_ASCII_UTF8;
  const Outcome fromServer = CallPelorin("NonAscii" FIXTURE, "{}");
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
    const Outcome echoed = CallPelorin("EchoString" FIXTURE, echo.json);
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
    pelorin::test::ExpectOutcome(CallPelorin(e.spec, e.json), e.status, e.text);
  }
}

TEST_F(RenderEndToEndTest, LongStringsGetExactlyTheirLength) {
  for (long length : {15L, 16L, 1048576L}) {
    SCOPED_TRACE(length);
    const Outcome r = CallPelorin("MakeString" FIXTURE, "[" + std::to_string(length) + "]");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.text.size(), static_cast<size_t>(length));
    EXPECT_EQ(r.text.substr(0, 3), "abc");
    EXPECT_EQ(r.bufferSize, static_cast<size_t>(length) + 1);
  }
}

}  // namespace
