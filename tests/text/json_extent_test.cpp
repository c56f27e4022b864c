// The one pass that bounds what the parser's stack can need: the counts it
// gives for texts the parser accepts, and for texts it refuses partway.
#include "text/json_extent.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "tests/text/exact_text.h"
#include "tests/text/page_end.h"
#include "tests/text/repeat.h"
#include "text/parameter_text.h"

namespace pelorin {
namespace {

using test::Repeat;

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

// The longest string measured a byte at a time, its quotes included (an
// unclosed one to the end): what the pass must find, however it reads.
size_t LongestStringByBytes(const std::string& text) {
  size_t longest = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && text[j] != '"') j += text[j] == '\\' && j + 1 < text.size() ? 2 : 1;
    if (j < text.size()) ++j;
    longest = std::max(longest, j - i);
    i = j;
  }
  return longest;
}

// The pass reads a string's plain bytes a word at a time: strings of every
// length up to past two words, with an escaped quote, an escaped backslash
// or a UTF-8 character at every place in them, the string closed or cut
// off by the end, at every alignment of the text.
TEST(JsonExtent, FindsTheEndOfEveryStringWhateverItsAlignment) {
  const std::string inserts[] = {"", "\\\"", "\\\\", "\xC3\xA9", "\\"};
  for (size_t length = 0; length <= 20; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const std::string& insert : inserts) {
        for (const char* close : {"\"]", ""}) {
          const std::string inner =
              std::string(at, 'x') + insert + std::string(length - at, 'y');
          const std::string text = "[\"" + inner + close;
          for (size_t offset = 0; offset < 8; ++offset) {
            const test::TextAtOffset block(text, offset);
            const JsonExtent extent = MeasureJson(block.c_str());
            ASSERT_EQ(extent.longestToken, LongestStringByBytes(text))
                << text << " at offset " << offset;
          }
        }
      }
    }
  }
}

// A text whose NUL is the last byte before a page that cannot be read, in
// a string and after it: the pass's words stay in the page the NUL is in.
TEST(JsonExtent, ReadsNothingPastThePageOfTheNul) {
  test::PageEnd page;
  ASSERT_TRUE(page.Ready());
  for (size_t length = 0; length <= 40; ++length) {
    for (const std::string& text : {"[\"" + std::string(length, 'x') + "\"]",
                                    "[\"" + std::string(length, 'x')}) {
      const auto* placed = static_cast<const char*>(page.Place(text.c_str(), text.size() + 1));
      ASSERT_EQ(MeasureJson(placed).longestToken, LongestStringByBytes(text));
    }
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
