#include "text/parameter_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tests/text/exact_text.h"
#include "tests/text/page_end.h"
#include "tests/text/repeat.h"

namespace pelorin {
namespace {

struct Accepted {
  const char* text;
  uint32_t count;
};

TEST(ParameterText, AcceptsArgumentLists) {
  const Accepted rows[] = {
      {"{}", 0},
      {"{ }", 0},
      {" \t{}\r\n", 0},
      {"[]", 0},
      {"[ ]", 0},
      {"[1,\"a\",true]", 3},
      {"[1] \t\n\r", 1},
      {"[[1,2],{\"a\":1},[]]", 3},
      {"[null,null]", 2},
  };
  for (const Accepted& row : rows) {
    SCOPED_TRACE(row.text);
    ParameterText params;
    ASSERT_EQ(params.Parse(row.text), TextStatus::kOk);
    EXPECT_EQ(params.Count(), row.count);
  }
}

TEST(ParameterText, NullTextMeansNoArguments) {
  ParameterText params;
  EXPECT_EQ(params.Parse(nullptr), TextStatus::kOk);
  EXPECT_EQ(params.Count(), 0u);
  EXPECT_EQ(params.Kind(0), JsonKind::kNull);
}

// Texts that do not parse, and roots that are no argument list, are refused
// alike.
TEST(ParameterText, RefusesOtherTexts) {
  const char* const rows[] = {
      // Roots other than an array or an empty object.
      "{\"a\":1}", "null", "true", "false", "0", "-1.5", "\"[]\"",
      // Nothing, or nothing but whitespace.
      "", " ", "\t\r\n",
      // Structure.
      "[", "[1", "]", "[1,]", "[,1]", "[1 2]", "{\"a\":1,}", "{\"a\"}", "{\"a\" 1}", "{a:1}",
      "{1:2}", "[1] x", "[1][2]", "[1]\f", "\f[1]", "[1]\v", "{}{}",
      // Literals.
      "[True]", "[nul]", "[nulll]", "[NaN]", "[Infinity]", "[-Infinity]", "[undefined]",
      // Numbers.
      "[+1]", "[.5]", "[01]", "[-01]", "[1.]", "[1.e5]", "[1e]", "[1e+]", "[-]", "[0x10]",
      "[1e309]", "[-1e309]", "[1" "00000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000000000000]",
      // Strings.
      "['a']", "[\"abc", "[\"\\x\"]", "[\"\\u12\"]", "[\"\\u12G4\"]", "[\"\\uD83D\"]",
      "[\"\\uD83D\\u0041\"]", "[\"\\uD83Dx\"]", "[\"a\x01\"]", "[\"\x1F\"]", "[\"\t\"]",
      "[\"\n\"]",
      // No extensions: comments, trailing commas.
      "// c\n[]", "[/* c */]", "[1,]",
  };
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    ParameterText params;
    EXPECT_EQ(params.Parse(row), TextStatus::kRefused);
    EXPECT_EQ(params.Count(), 0u);
    EXPECT_EQ(params.Kind(0), JsonKind::kNull);
  }
}

TEST(ParameterText, ReportsEachKind) {
  ParameterText params;
  ASSERT_EQ(params.Parse("[null,false,true,{\"a\":[]},[1],\"s\",-2.5e3]"), TextStatus::kOk);
  const JsonKind expected[] = {JsonKind::kNull,  JsonKind::kFalse,  JsonKind::kTrue,
                               JsonKind::kObject, JsonKind::kArray, JsonKind::kString,
                               JsonKind::kNumber};
  ASSERT_EQ(params.Count(), 7u);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(params.Kind(i), expected[i]) << "element " << i;
  // Past the end, and the accessors of another kind, read as nothing.
  EXPECT_EQ(params.Kind(7), JsonKind::kNull);
  EXPECT_STREQ(params.String(6), "");
  EXPECT_STREQ(params.String(7), "");
  EXPECT_FALSE(params.Number(5).isInteger);
  EXPECT_EQ(params.Number(5).value, 0.0);
  EXPECT_EQ(params.Number(7).value, 0.0);
}

struct StringRow {
  const char* text;
  std::string bytes;
};

TEST(ParameterText, StoresStringsAsUtf8) {
  const StringRow rows[] = {
      {"[\"a\"]", "a"},
      {"[\"\"]", ""},
      {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "\"\\/\b\f\n\r\t"},
      {"[\"\\u0041\\u00e9\\u00E9\\u20AC\"]", "A\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
      {"[\"\\uD83D\\uDE00\"]", "\xF0\x9F\x98\x80"},
      {"[\"\\uDC00\"]", "\xED\xB0\x80"},
      // Raw bytes from 20 up pass unchecked, malformed UTF-8 included.
      {"[\"\xC3\x28\"]", "\xC3\x28"},
      {"[\"\x80\xFF \x7F\"]", "\x80\xFF \x7F"},
      // The element's text ends at its first NUL.
      {"[\"a\\u0000b\"]", "a"},
  };
  for (const StringRow& row : rows) {
    SCOPED_TRACE(row.text);
    ParameterText params;
    ASSERT_EQ(params.Parse(row.text), TextStatus::kOk);
    ASSERT_EQ(params.Kind(0), JsonKind::kString);
    EXPECT_EQ(std::string(params.String(0)), row.bytes);
  }
}

struct NumberRow {
  const char* text;
  bool isInteger;
  bool isInt32;
  bool isInt64;
  uint64_t bits;
  double value;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParameterText, ClassifiesNumbers) {
  const NumberRow rows[] = {
      {"[0]", true, true, true, 0, 0.0},
      {"[-0]", true, true, true, 0, 0.0},
      {"[2147483647]", true, true, true, 2147483647u, 2147483647.0},
      {"[2147483648]", true, false, true, 2147483648u, 2147483648.0},
      {"[4294967295]", true, false, true, 4294967295u, 4294967295.0},
      {"[4294967296]", true, false, true, 4294967296u, 4294967296.0},
      {"[9223372036854775807]", true, false, true, 9223372036854775807u, 9223372036854775807.0},
      {"[9223372036854775808]", true, false, false, 9223372036854775808u, 9223372036854775808.0},
      {"[18446744073709551615]", true, false, false, UINT64_MAX, 18446744073709551615.0},
      {"[-1]", true, true, true, UINT64_MAX, -1.0},
      {"[-2147483648]", true, true, true, static_cast<uint64_t>(-2147483648LL), -2147483648.0},
      {"[-2147483649]", true, false, true, static_cast<uint64_t>(-2147483649LL), -2147483649.0},
      {"[-9223372036854775808]", true, false, true, 1ull << 63, -9223372036854775808.0},
      // Beyond 64 bits, or written with a fraction or exponent: a double.
      {"[18446744073709551616]", false, false, false, 0, 18446744073709551616.0},
      {"[-9223372036854775809]", false, false, false, 0, -9223372036854775808.0},
      {"[123456789012345678901234567890]", false, false, false, 0, 123456789012345678901234567890.0},
      {"[-0.0]", false, false, false, 0, -0.0},
      {"[1.0]", false, false, false, 0, 1.0},
      {"[1e2]", false, false, false, 0, 100.0},
      {"[1E+2]", false, false, false, 0, 100.0},
      {"[-2.5e-3]", false, false, false, 0, -0.0025},
      // The nearest double to the text, on every architecture, where the
      // parser's quick reading is a unit in the last place off (and, for
      // the amount, differs between x87 and SSE arithmetic).
      {"[16783.9914e-17]", false, false, false, 0, 16783.9914e-17},
      {"[65052.40392e-18]", false, false, false, 0, 65052.40392e-18},
      {"[2.2250738585072011e-308]", false, false, false, 0, 2.2250738585072011e-308},
      {"[-922337203685477.5808]", false, false, false, 0, -922337203685477.5808},
      {"[0.830262]", false, false, false, 0, 0.830262},
      {"[4.9406564584124654e-324]", false, false, false, 0, 4.9406564584124654e-324},
      {"[2e308]", false, false, false, 0, kInf},
      {"[-2e308]", false, false, false, 0, -kInf},
      {"[1e-400]", false, false, false, 0, 0.0},
  };
  for (const NumberRow& row : rows) {
    SCOPED_TRACE(row.text);
    ParameterText params;
    ASSERT_EQ(params.Parse(row.text), TextStatus::kOk);
    ASSERT_EQ(params.Kind(0), JsonKind::kNumber);
    const JsonNumber number = params.Number(0);
    EXPECT_EQ(number.isInteger, row.isInteger);
    EXPECT_EQ(number.isInt32, row.isInt32);
    EXPECT_EQ(number.isInt64, row.isInt64);
    EXPECT_EQ(number.bits, row.bits);
    EXPECT_EQ(number.value, row.value);
  }
}

// Exponents near -2^31, which the parser's own reading of numbers would
// add to the count of fraction digits in an int and overflow on (a wrong
// value in a 32-bit process, a crash in a 64-bit one), and exponents beyond
// 32 bits: the number is read from its text whatever its exponent, and each
// of these is far below the least double, so zero, with its sign.
TEST(ParameterText, ReadsHugeNegativeExponentsAsZero) {
  const char* const zero[] = {
      // Past -2^31 by one, with and without fraction digits.
      "[1e-2147483649]",
      "[0.1e-2147483648]",
      // Once beyond the parser's arithmetic: now read like any other.
      "[0.0000000001e-2147483639]",
      "[1.0000000000e-2147483639]",
      "[1.2345678901e-2147483639]",
      "[12345678.9012345678e-2147483639]",
      "[0.000000000000000000000000001e-2147483622]",
      "[\"\\\"\", 0.0000000001e-2147483639]",
      "[\"\\\\\", 0.0000000001e-2147483639]",
      // Always within it.
      "[1e-2147483639]",
      "[0.1e-2147483647]",
      "[1e-99999999999999999999]",
      "[1.5e-0002147483639]",
      "[0.000000001e-2147483639]",
      "[123456789.0123456789e-2147483639]",
      "[123456789012345678901234.0000000000e-2147483639]",
  };
  for (const char* text : zero) {
    SCOPED_TRACE(text);
    ParameterText params;
    ASSERT_EQ(params.Parse(text), TextStatus::kOk);
    const uint32_t last = params.Count() - 1;
    ASSERT_EQ(params.Kind(last), JsonKind::kNumber);
    EXPECT_FALSE(params.Number(last).isInteger);
    EXPECT_EQ(params.Number(last).value, 0.0);
    EXPECT_FALSE(std::signbit(params.Number(last).value));
  }
  const char* const negativeZero[] = {"[-0.0000000001E-2147483639]", "[-1e-2147483649]",
                                      "[-0.000000001E-2147483639]"};
  for (const char* text : negativeZero) {
    SCOPED_TRACE(text);
    ParameterText params;
    ASSERT_EQ(params.Parse(text), TextStatus::kOk);
    EXPECT_EQ(params.Number(0).value, 0.0);
    EXPECT_TRUE(std::signbit(params.Number(0).value));
  }
  // The same characters inside a string are no number.
  ParameterText params;
  ASSERT_EQ(params.Parse("[\"0.0000000001e-2147483639\"]"), TextStatus::kOk);
  EXPECT_STREQ(params.String(0), "0.0000000001e-2147483639");
}

// The parser passes over a string's plain bytes a word at a time: in
// strings of every length up to past two words, at every alignment of the
// text, an escape at every place comes out as its byte (a NUL ending the
// string as it is read, by String and StringView alike), and a raw control
// byte anywhere is refused.
TEST(ParameterText, ReadsEveryStringWhateverItsAlignment) {
  struct Insert {
    std::string written;
    std::string stored;  // empty with `refused`
    bool refused;
  };
  const Insert inserts[] = {
      {"", "", false},
      {"\\\"", "\"", false},
      {"\\\\", "\\", false},
      {"\\u00e9", "\xC3\xA9", false},
      // A NUL ends what is read of the string.
      {"\\u0000", std::string(1, '\0'), false},
      {"\xE6\x97\xA5", "\xE6\x97\xA5", false},
      {"\x7F", "\x7F", false},
      {"\x01", "", true},
      {"\x1F", "", true},
      {"\t", "", true},
  };
  for (size_t length = 0; length <= 20; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const Insert& insert : inserts) {
        const std::string before(at, 'x');
        const std::string after(length - at, 'y');
        const std::string text = "[\"" + before + insert.written + after + "\"]";
        for (size_t offset = 0; offset < 8; ++offset) {
          const test::TextAtOffset block(text, offset);
          ParameterText params;
          const TextStatus status = params.Parse(block.c_str());
          if (insert.refused) {
            ASSERT_EQ(status, TextStatus::kRefused) << text << " at offset " << offset;
            continue;
          }
          ASSERT_EQ(status, TextStatus::kOk) << text << " at offset " << offset;
          const std::string stored = before + insert.stored + after;
          const std::string read = stored.substr(0, stored.find('\0'));
          ASSERT_EQ(params.String(0), read) << text;
          ASSERT_EQ(params.StringView(0), read) << text;
        }
      }
    }
  }
}

// A text made mostly of one long string is parsed in a copy, in place: an
// escape near the string's start and near its end, after a start shifted
// through every alignment, comes out as its byte; the string is cut at a
// NUL as a short one is, and a raw control byte is refused; the short
// first element is read like any other.
TEST(ParameterText, ReadsLongStringsInPlace) {
  struct Insert {
    std::string written;
    std::string stored;
    bool refused;
  };
  const Insert inserts[] = {
      {"\\\"", "\"", false},
      {"\\\\", "\\", false},
      {"\\u00e9", "\xC3\xA9", false},
      {"\\u0000", std::string(1, '\0'), false},
      {"\xE6\x97\xA5", "\xE6\x97\xA5", false},
      {"\x01", "", true},
  };
  constexpr size_t kLength = 70000;
  const size_t places[] = {0, 1, 2, 3, 7, 8, 9, 16, 17, kLength - 17, kLength - 9, kLength - 8,
                           kLength - 1, kLength};
  for (size_t shift = 0; shift < 8; ++shift) {
    for (const Insert& insert : inserts) {
      for (size_t at : places) {
        const std::string before(at, 'x');
        const std::string after(kLength - at, 'y');
        const std::string text = "[\"k\"," + std::string(shift, ' ') + "\"" + before +
                                 insert.written + after + "\"]";
        ParameterText params;
        const TextStatus status = params.Parse(text.c_str());
        const std::string trace = insert.written + " at " + std::to_string(at) + ", shift " +
                                  std::to_string(shift);
        if (insert.refused) {
          ASSERT_EQ(status, TextStatus::kRefused) << trace;
          continue;
        }
        ASSERT_EQ(status, TextStatus::kOk) << trace;
        ASSERT_EQ(params.Count(), 2u);
        EXPECT_STREQ(params.String(0), "k");
        const std::string stored = before + insert.stored + after;
        const std::string read = stored.substr(0, stored.find('\0'));
        ASSERT_TRUE(params.StringView(1) == read) << trace;
        ASSERT_TRUE(params.String(1) == read) << trace;
      }
    }
  }
}

// A text that ends inside a string, its NUL the last byte before a page
// that cannot be read: refused, and nothing past that page is read.
TEST(ParameterText, ReadsNoStringPastThePageOfTheNul) {
  test::PageEnd page;
  ASSERT_TRUE(page.Ready());
  for (size_t length = 0; length <= 40; ++length) {
    const std::string text = "[\"" + std::string(length, 'x');
    const auto* placed = static_cast<const char*>(page.Place(text.c_str(), text.size() + 1));
    ParameterText params;
    ASSERT_EQ(params.Parse(placed), TextStatus::kRefused) << length;
  }
}

using test::Repeat;

constexpr size_t kDeep = 1000000;

// Parsing does not recurse, so a million levels neither exhaust the stack
// nor fail; the document is destroyed without recursion as well.
TEST(ParameterText, ParsesAMillionLevels) {
  ParameterText params;
  ASSERT_EQ(params.Parse((Repeat("[", kDeep) + Repeat("]", kDeep)).c_str()), TextStatus::kOk);
  EXPECT_EQ(params.Count(), 1u);
  EXPECT_EQ(params.Kind(0), JsonKind::kArray);

  const std::string objects = Repeat("{\"a\":", kDeep) + "1" + Repeat("}", kDeep);
  EXPECT_EQ(params.Parse(objects.c_str()), TextStatus::kRefused);  // an object with members
  ASSERT_EQ(params.Parse(("[" + objects + "]").c_str()), TextStatus::kOk);
  EXPECT_EQ(params.Count(), 1u);
  EXPECT_EQ(params.Kind(0), JsonKind::kObject);

  EXPECT_EQ(params.Parse(Repeat("[", kDeep).c_str()), TextStatus::kRefused);
  EXPECT_EQ(params.Parse((Repeat("[{\"a\":", kDeep) + "1").c_str()), TextStatus::kRefused);
}

// Texts larger than the document's own buffers take their memory from the
// heap and read back whole.
TEST(ParameterText, ReadsLargeTexts) {
  const std::string big(100000, 'x');
  std::string text = "[\"" + big + "\"";
  for (int i = 0; i < 20000; ++i) text += "," + std::to_string(i);
  text += "]";
  ParameterText params;
  ASSERT_EQ(params.Parse(text.c_str()), TextStatus::kOk);
  ASSERT_EQ(params.Count(), 20001u);
  EXPECT_EQ(std::string(params.String(0)), big);
  for (uint32_t i = 1; i <= 20000; ++i) {
    ASSERT_EQ(params.Number(i).bits, i - 1) << "element " << i;
  }
}

TEST(ParameterText, EachParseStartsAfresh) {
  ParameterText params;
  ASSERT_EQ(params.Parse("[1,2]"), TextStatus::kOk);
  EXPECT_EQ(params.Parse("[1,"), TextStatus::kRefused);
  EXPECT_EQ(params.Count(), 0u);
  ASSERT_EQ(params.Parse("[\"b\"]"), TextStatus::kOk);
  EXPECT_EQ(params.Count(), 1u);
  EXPECT_STREQ(params.String(0), "b");
  ASSERT_EQ(params.Parse(nullptr), TextStatus::kOk);
  EXPECT_EQ(params.Count(), 0u);
}

}  // namespace
}  // namespace pelorin
