// The one pass that bounds what the parser's stack can need: the counts it
// gives for texts the parser accepts, and for texts it refuses partway.
#include "text/json_extent.h"

#include <string>

#include <gtest/gtest.h>

#include "text/parameter_text.h"

namespace pelorin {
namespace {

std::string Repeat(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

TEST(JsonExtent, CountsElementsDepthAndTheLongestToken) {
  const struct {
    int line;
    std::string text;
    size_t rootElements, deepest, longestToken;
  } rows[] = {
      {__LINE__, "", 1, 0, 0},
      {__LINE__, "[]", 1, 1, 0},
      {__LINE__, "[1,22,333]", 3, 1, 3},
      {__LINE__, "[[1,2],{\"a\":[3,4]},5]", 3, 3, 3},
      {__LINE__, " [ true , null ] ", 2, 1, 4},
      {__LINE__, "[-12.5e+300]", 1, 1, 10},
      // A string counts with its quotes; escaped quotes and backslashes stay
      // inside it, and what looks like structure inside it is not counted.
      {__LINE__, "[\"a\\\"b\"]", 1, 1, 6},
      {__LINE__, "[\"\\\\\",\"x\"]", 2, 1, 4},
      {__LINE__, "[\"[,{,]\"]", 1, 1, 7},
      // An unclosed string runs to the end, a backslash at the end included.
      {__LINE__, "[\"abc", 1, 1, 4},
      {__LINE__, "[\"abc\\", 1, 1, 5},
      // Closing brackets without open ones count nothing.
      {__LINE__, "]]][1,2", 2, 1, 1},
      {__LINE__, Repeat("[", 500) + Repeat("]", 500), 1, 500, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "line " << row.line);
    const JsonExtent extent = MeasureJson(row.text.c_str());
    EXPECT_EQ(extent.rootElements, row.rootElements);
    EXPECT_EQ(extent.deepest, row.deepest);
    EXPECT_EQ(extent.longestToken, row.longestToken);
  }
}

// Texts at the bound: long strings full of escapes (each decodes to fewer
// bytes than it takes), deep nesting around a long string, a long number
// read twice. The reader's stack is reserved from the pass and may not grow
// (a debug build stops at an assertion if it would), so each parses as
// before.
TEST(JsonExtent, ParsesThatNeedTheWholeReservation) {
  const std::string escapes = Repeat("\\\"", 3000) + Repeat("\\u00e9", 500);
  const std::string digits = "0." + Repeat("1", 5000);
  const struct {
    int line;
    std::string text;
    uint32_t count;
  } rows[] = {
      {__LINE__, "[\"" + escapes + "\"]", 1},
      {__LINE__, Repeat("[", 300) + "\"" + escapes + "\"" + Repeat("]", 300), 1},
      {__LINE__, "[" + digits + "," + Repeat("[", 200) + digits + Repeat("]", 200) + "]", 2},
      {__LINE__, Repeat("[{\"k\":", 200) + "\"" + std::string(3000, 'x') + "\"" +
                     Repeat("}]", 200), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "line " << row.line);
    ParameterText params;
    ASSERT_EQ(params.Parse(row.text.c_str()), TextStatus::kOk);
    EXPECT_EQ(params.Count(), row.count);
  }
}

}  // namespace
}  // namespace pelorin
