// DecodedText at the lengths around its inline buffer, with inputs that end
// exactly where their bytes end (no NUL after them).
#include "text/decoded_text.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/decode_whole.h"
#include "tests/text/exact_text.h"

namespace pelorin {
namespace {

using test::ExactBytes;

// Whether `pointer` lies inside `text` itself.
bool Inside(const DecodedText& text, const void* pointer) {
  const char* begin = reinterpret_cast<const char*>(&text);
  const char* p = static_cast<const char*>(pointer);
  return p >= begin && p < begin + sizeof text;
}

// `length` bytes: ASCII letters, or two-byte characters (and one letter for
// an odd length), or a last sequence cut short.
enum class Fill { kAscii, kTwoByte, kCutShort };

std::string Text(size_t length, Fill fill) {
  std::string text;
  while (text.size() < length) {
    const size_t left = length - text.size();
    if (fill == Fill::kAscii || left == 1) {
      text += static_cast<char>('a' + text.size() % 26);
    } else {
      text += "\xC3\xA9";
    }
  }
  if (fill == Fill::kCutShort && length > 0) text.back() = '\xC3';
  return text;
}

TEST(DecodedText, LengthsAroundTheInlineBuffer) {
  constexpr size_t kInline = DecodedText::kInlineBytes;
  static_assert(kInline == 128, "the lengths below are its neighbours");
  for (size_t length : {size_t{0}, size_t{1}, kInline - 1, kInline, kInline + 1, size_t{1000}}) {
    for (Fill fill : {Fill::kAscii, Fill::kTwoByte}) {
      SCOPED_TRACE(::testing::Message() << length << " bytes"
                                        << (fill == Fill::kAscii ? ", ASCII" : ", two-byte"));
      const std::string bytes = Text(length, fill);
      DecodedText text;
      ASSERT_EQ(text.Decode(ExactBytes(bytes)), TextStatus::kOk);
      std::u16string expected;
      ASSERT_TRUE(test::DecodeWhole(bytes, expected));
      EXPECT_EQ(std::u16string(text.View()), expected);
      ASSERT_EQ(text.Size(), expected.size());
      EXPECT_EQ(text.Units()[text.Size()], u'\0');
      EXPECT_EQ(Inside(text, text.Units()), length <= kInline) << "where the units are";
    }
  }
}

// Refused text leaves the empty text, also after a long text was held.
TEST(DecodedText, TextThatIsNotUtf8IsRefused) {
  for (size_t length : {size_t{1}, DecodedText::kInlineBytes, DecodedText::kInlineBytes + 1}) {
    SCOPED_TRACE(::testing::Message() << length << " bytes");
    DecodedText text;
    ASSERT_EQ(text.Decode(Text(1000, Fill::kAscii)), TextStatus::kOk);
    EXPECT_EQ(text.Decode(ExactBytes(Text(length, Fill::kCutShort))), TextStatus::kRefused);
    EXPECT_EQ(text.Size(), 0u);
    EXPECT_EQ(text.Units()[0], u'\0');
    EXPECT_TRUE(Inside(text, text.Units()));
  }
}

// The units may be written, as the call text's method name is ended early.
TEST(DecodedText, UnitsCanBeEndedEarly) {
  DecodedText text;
  ASSERT_EQ(text.Decode(ExactBytes("Add|x")), TextStatus::kOk);
  text.Units()[3] = u'\0';
  EXPECT_EQ(std::u16string(text.Units()), u"Add");
  EXPECT_EQ(text.Size(), 5u);
}

}  // namespace
}  // namespace pelorin
