#include "text/utf.h"

#include "text/utf_encoder.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/decode_whole.h"
#include "tests/text/exact_text.h"
#include "tests/text/page_end.h"

namespace pelorin {
namespace {

using test::ExactBytes;
using test::ExactUnits;

// What the conversions must leave alone past what they report.
constexpr size_t kGuard = 4;
constexpr char kUnwrittenByte = '#';
constexpr char16_t kUnwrittenUnit = 0xBEEF;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes) text.push_back(static_cast<char>(b));
  return text;
}

std::u16string Units(std::initializer_list<int> units) {
  std::u16string text;
  for (int u : units) text.push_back(static_cast<char16_t>(u));
  return text;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", b);
    out += buffer;
  }
  return out.empty() ? "(empty)" : out;
}

std::string Hex(std::u16string_view units) {
  std::string out;
  char buffer[8];
  for (char16_t u : units) {
    std::snprintf(buffer, sizeof buffer, "U+%04X ", static_cast<unsigned>(u));
    out += buffer;
  }
  return out.empty() ? "(empty)" : out;
}

// The whole text decoded into a buffer of its byte count, as the library's
// callers decode; a refused text fails the test and gives "(refused)".
std::u16string Wide(std::string_view bytes) {
  std::u16string wide;
  if (!test::DecodeWhole(bytes, wide)) {
    ADD_FAILURE() << "refused " << Hex(bytes);
    return u"(refused)";
  }
  return wide;
}

// The whole text encoded into a buffer of the length Utf8Length gives.
std::string Narrow(std::u16string_view wide) {
  std::string narrow(Utf8Length(wide), '\0');
  WideToUtf8(wide, narrow.data());
  return narrow;
}

// Expects the conversion to fail as a whole.
void ExpectBadConversion(const std::string& bytes) {
  SCOPED_TRACE(Hex(bytes));
  std::u16string wide(bytes.size(), u'\0');
  size_t count = 0;
  EXPECT_FALSE(Utf8ToWide(ExactBytes(bytes), wide.data(), count))
      << "converted to " << Hex(std::u16string_view(wide.data(), count));
}

struct Decoding {
  std::string bytes;
  std::u16string units;
};

TEST(Utf8ToWide, DecodesEachLeadByteRow) {
  const Decoding rows[] = {
      {"", u""},
      {Bytes({0x00}), Units({0x0000})},
      {Bytes({0x41}), Units({0x0041})},
      {Bytes({0x7F}), Units({0x007F})},
      {Bytes({0xC2, 0x80}), Units({0x0080})},
      {Bytes({0xC3, 0xA9}), Units({0x00E9})},
      {Bytes({0xDF, 0xBF}), Units({0x07FF})},
      {Bytes({0xE0, 0xA0, 0x80}), Units({0x0800})},
      {Bytes({0xE2, 0x82, 0xAC}), Units({0x20AC})},
      {Bytes({0xEF, 0xBF, 0xBF}), Units({0xFFFF})},
      // A byte-order mark stays in the text.
      {Bytes({0xEF, 0xBB, 0xBF, 0x41}), Units({0xFEFF, 0x0041})},
      // Surrogate values are ordinary units.
      {Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), Units({0xD83D, 0xDE00})},
      {Bytes({0xED, 0xB0, 0x80}), Units({0xDC00})},
      {Bytes({0xED, 0xA0, 0x80}), Units({0xD800})},
      // Values above U+FFFF become a surrogate pair, from any length.
      {Bytes({0xF0, 0x90, 0x80, 0x80}), Units({0xD800, 0xDC00})},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), Units({0xD83D, 0xDE00})},
      {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), Units({0xDBFF, 0xDFFF})},
      {Bytes({0x61, 0xF0, 0x9F, 0x98, 0x80, 0x62}), Units({0x61, 0xD83D, 0xDE00, 0x62})},
  };
  for (const Decoding& row : rows) {
    SCOPED_TRACE(Hex(row.bytes));
    EXPECT_EQ(Hex(Wide(ExactBytes(row.bytes))), Hex(row.units));
  }
}

TEST(Utf8ToWide, FailsAsAWhole) {
  const std::string rows[] = {
      // A continuation byte where a sequence begins.
      Bytes({0x80}),
      Bytes({0xBF}),
      Bytes({0x41, 0xBF}),
      Bytes({0xC3, 0xA9, 0xA9}),
      // A sequence cut short by the end of the text.
      Bytes({0xC3}),
      Bytes({0xE2, 0x82}),
      Bytes({0x61, 0xE2, 0x82}),
      Bytes({0xF0, 0x9F, 0x98}),
      Bytes({0xF8, 0x80, 0x80, 0x80}),
      Bytes({0xFC, 0x80, 0x80, 0x80, 0x80}),
      // A byte other than a continuation byte inside a sequence.
      Bytes({0xC3, 0x41}),
      Bytes({0xC3, 0xC3, 0xA9}),
      Bytes({0xE2, 0x28, 0xA1}),
      Bytes({0xE2, 0x82, 0x00}),
      Bytes({0xF0, 0x9F, 0x98, 0x41}),
      // A value above U+10FFFF.
      Bytes({0xF4, 0x90, 0x80, 0x80}),
      Bytes({0xF5, 0x80, 0x80, 0x80}),
      Bytes({0xF7, 0xBF, 0xBF, 0xBF}),
      Bytes({0xF8, 0x84, 0x90, 0x80, 0x80}),
      Bytes({0xF9, 0x80, 0x80, 0x80, 0x80}),
      Bytes({0xFD, 0x80, 0x80, 0x80, 0x80, 0x80}),
      Bytes({0xFE, 0x80, 0x80, 0x80, 0x80, 0x80}),
      Bytes({0xFF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}),
      // Good text before the fault is not handed back either.
      "abc" + Bytes({0x80}),
      "abc" + Bytes({0xC3, 0xA9}) + "def" + Bytes({0xE2, 0x82}),
  };
  for (const std::string& row : rows) ExpectBadConversion(row);
}

// A character written in more bytes than it needs, at the start, in the
// middle and at the end of a text. The rows just beside each of them (the
// shortest two-, three- and four-byte forms) decode above.
TEST(Utf8ToWide, RefusesOverlongFormsAnywhere) {
  const std::string overlong[] = {
      // Two bytes for a value below U+0080: a NUL, a dot, a bar, a slash.
      Bytes({0xC0, 0x80}),
      Bytes({0xC0, 0xAE}),
      Bytes({0xC1, 0xBC}),
      Bytes({0xC0, 0xAF}),
      Bytes({0xC1, 0xBF}),
      // Three bytes for a value below U+0800.
      Bytes({0xE0, 0x80, 0x80}),
      Bytes({0xE0, 0x81, 0x81}),
      Bytes({0xE0, 0x9F, 0xBF}),
      // Four bytes for a value below U+10000, a surrogate value included.
      Bytes({0xF0, 0x80, 0x80, 0x80}),
      Bytes({0xF0, 0x80, 0x81, 0x81}),
      Bytes({0xF0, 0x8D, 0xA0, 0x80}),
      Bytes({0xF0, 0x8F, 0xBF, 0xBF}),
      // Five and six bytes, whatever value they carry.
      Bytes({0xF8, 0x80, 0x80, 0x80, 0x80}),
      Bytes({0xF8, 0x80, 0x80, 0x81, 0x81}),
      Bytes({0xF8, 0x84, 0x8F, 0xBF, 0xBF}),
      Bytes({0xFB, 0xBF, 0xBF, 0xBF, 0xBF}),
      Bytes({0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}),
      Bytes({0xFC, 0x80, 0x80, 0x80, 0x81, 0x81}),
      Bytes({0xFC, 0x80, 0x80, 0x90, 0x80, 0x80}),
      Bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}),
  };
  for (const std::string& form : overlong) {
    ExpectBadConversion(form);
    ExpectBadConversion(form + "abc");
    ExpectBadConversion("ab" + form + "cd");
    ExpectBadConversion("abc" + form);
    // Beside good characters of every length.
    ExpectBadConversion(Bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC}) + form +
                        Bytes({0xF0, 0x9F, 0x98, 0x80}));
  }
}

TEST(Utf8ToWide, CountsZeroUnitsInTheLength) {
  const std::u16string wide =
      Wide(ExactBytes("A" + Bytes({0x00}) + "B" + Bytes({0x00})));
  ASSERT_EQ(wide.size(), 4u);
  EXPECT_EQ(wide[1], u'\0');
  EXPECT_EQ(wide[3], u'\0');
}

struct Encoding {
  std::u16string units;
  std::string bytes;
};

TEST(WideToUtf8, EncodesEachUnitRow) {
  const Encoding rows[] = {
      {u"", ""},
      {Units({0x0000}), Bytes({0x00})},
      {Units({0x0041}), Bytes({0x41})},
      {Units({0x007F}), Bytes({0x7F})},
      {Units({0x0080}), Bytes({0xC2, 0x80})},
      {Units({0x00E9}), Bytes({0xC3, 0xA9})},
      {Units({0x07FF}), Bytes({0xDF, 0xBF})},
      {Units({0x0800}), Bytes({0xE0, 0xA0, 0x80})},
      {Units({0x20AC}), Bytes({0xE2, 0x82, 0xAC})},
      {Units({0xFEFF}), Bytes({0xEF, 0xBB, 0xBF})},
      {Units({0xFFFF}), Bytes({0xEF, 0xBF, 0xBF})},
      // A high surrogate followed by a low one is one character in four
      // bytes; a lone surrogate, of either kind and anywhere, keeps the
      // three-byte row.
      {Units({0xD83D, 0xDE00}), Bytes({0xF0, 0x9F, 0x98, 0x80})},
      {Units({0xD800, 0xDC00}), Bytes({0xF0, 0x90, 0x80, 0x80})},
      {Units({0xDBFF, 0xDFFF}), Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
      {Units({0xDC00}), Bytes({0xED, 0xB0, 0x80})},
      {Units({0xDBFF}), Bytes({0xED, 0xAF, 0xBF})},
      {Units({0xDE00, 0xD83D}), Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD})},
      {Units({0xD83D, 0x41}), Bytes({0xED, 0xA0, 0xBD, 0x41})},
      {Units({0xD83D, 0xD83D, 0xDE00}), Bytes({0xED, 0xA0, 0xBD, 0xF0, 0x9F, 0x98, 0x80})},
      {Units({0xD83D, 0xDE00, 0xDE00}), Bytes({0xF0, 0x9F, 0x98, 0x80, 0xED, 0xB8, 0x80})},
      {Units({0x41, 0xE9, 0x20AC, 0x42}), Bytes({0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x42})},
  };
  for (const Encoding& row : rows) {
    SCOPED_TRACE(Hex(row.units));
    EXPECT_EQ(Hex(Narrow(ExactUnits(row.units))), Hex(row.bytes));
  }
}

// Runs of UTF-8 sequences of one kind: `count` sequences cycling through
// the kind's pieces (its edge values).
struct SequenceKind {
  const char* name;
  std::vector<std::pair<std::string, std::u16string>> pieces;
};

const SequenceKind kSequenceKinds[] = {
    {"ASCII", {{Bytes({0x41}), Units({0x41})}, {Bytes({0x7F}), Units({0x7F})},
               {Bytes({0x00}), Units({0x00})}}},
    {"two-byte", {{Bytes({0xC2, 0x80}), Units({0x80})}, {Bytes({0xDF, 0xBF}), Units({0x7FF})},
                  {Bytes({0xC3, 0xA9}), Units({0xE9})}}},
    {"three-byte", {{Bytes({0xE0, 0xA0, 0x80}), Units({0x800})},
                    {Bytes({0xED, 0xA0, 0xBD}), Units({0xD83D})},
                    {Bytes({0xEF, 0xBF, 0xBF}), Units({0xFFFF})},
                    {Bytes({0xE1, 0x80, 0x80}), Units({0x1000})}}},
    {"four-byte", {{Bytes({0xF0, 0x90, 0x80, 0x80}), Units({0xD800, 0xDC00})},
                   {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), Units({0xDBFF, 0xDFFF})},
                   {Bytes({0xF0, 0x9F, 0x98, 0x80}), Units({0xD83D, 0xDE00})}}},
};

// What makes a text fail, each placed after every run: a stray continuation
// byte, overlong forms, values past U+10FFFF, the leads that begin nothing,
// a missing continuation byte, a sequence cut short by the end.
const std::string kRefusedPieces[] = {
    Bytes({0x80}),
    Bytes({0xBF}),
    Bytes({0xC0, 0x80}),
    Bytes({0xC1, 0xBF}),
    Bytes({0xE0, 0x9F, 0xBF}),
    Bytes({0xF0, 0x8F, 0xBF, 0xBF}),
    Bytes({0xF4, 0x90, 0x80, 0x80}),
    Bytes({0xF5, 0x80, 0x80, 0x80}),
    Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}),
    Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}),
    Bytes({0xC3, 0x41}),
    Bytes({0xE2, 0x28, 0xA1}),
    Bytes({0xF0, 0x9F, 0x98, 0x41}),
    Bytes({0xC3}),
    Bytes({0xE2, 0x82}),
    Bytes({0xF0, 0x9F, 0x98}),
};

void AppendRun(const SequenceKind& kind, size_t count, std::string& bytes, std::u16string& units) {
  for (size_t i = 0; i < count; ++i) {
    const auto& piece = kind.pieces[i % kind.pieces.size()];
    bytes += piece.first;
    units += piece.second;
  }
}

// Decodes into a heap block of exactly Utf16Length(bytes) units (one when
// that is 0), where the address sanitizer sees any write past the count.
// False where the decoder refused the text.
bool DecodeIntoCountedBlock(const std::string& bytes, std::u16string& units) {
  const size_t count = Utf16Length(ExactBytes(bytes));
  std::unique_ptr<char16_t[]> block(new char16_t[count == 0 ? 1 : count]);
  size_t written = 0;
  if (!Utf8ToWide(ExactBytes(bytes), block.get(), written)) return false;
  EXPECT_EQ(written, count);
  units.assign(block.get(), written);
  return true;
}

// Every kind of run of sequences, of every length past two ASCII blocks (8
// bytes) and several words, after every kind of start, before every kind of
// end and before every refused piece: each accepted text decodes to its
// units, each refused one fails as a whole, and Utf16Length counts exactly
// the units of the one and bounds what is written of the other.
TEST(Utf8ToWide, RunsOfEverySequenceAcrossWordAndBlockBoundaries) {
  const size_t starts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17};
  for (const SequenceKind& startKind : kSequenceKinds) {
    for (size_t start : starts) {
      for (const SequenceKind& runKind : kSequenceKinds) {
        for (size_t length = 0; length <= 17; ++length) {
          std::string bytes;
          std::u16string units;
          AppendRun(startKind, start, bytes, units);
          AppendRun(runKind, length, bytes, units);
          const std::string trace = std::string(startKind.name) + " x" + std::to_string(start) +
                                    ", " + runKind.name + " x" + std::to_string(length);
          for (const SequenceKind& endKind : kSequenceKinds) {
            for (size_t end = 0; end <= 2; ++end) {
              std::string text = bytes;
              std::u16string expected = units;
              AppendRun(endKind, end, text, expected);
              std::u16string decoded;
              if (!DecodeIntoCountedBlock(text, decoded) || decoded != expected) {
                FAIL() << trace << ", " << endKind.name << " x" << end << ": " << Hex(text);
              }
            }
          }
          for (const std::string& refused : kRefusedPieces) {
            for (const std::string& after : {std::string(), std::string("zzzzzzzzz")}) {
              std::u16string decoded;
              if (DecodeIntoCountedBlock(bytes + refused + after, decoded)) {
                FAIL() << trace << ", then " << Hex(refused) << " accepted";
              }
            }
          }
        }
      }
    }
  }
}

// Long texts of every kind of sequence, mixed, and of two-byte sequences
// alone (a continuation byte in every other byte of every word, the most
// one byte of a sum can count), whose length in bytes falls around the
// blocks in which Utf16Length adds up its counts (255 words of four or eight
// bytes): counted exactly, and decoded into that many units.
TEST(Utf16Length, CountsLongTextsExactly) {
  const SequenceKind* const mixes[][4] = {
      {&kSequenceKinds[0], &kSequenceKinds[1], &kSequenceKinds[2], &kSequenceKinds[3]},
      {&kSequenceKinds[1], nullptr, nullptr, nullptr},
  };
  for (const auto& mix : mixes) {
    std::string unit;
    std::u16string units;
    for (const SequenceKind* kind : mix) {
      if (kind != nullptr) AppendRun(*kind, 3, unit, units);
    }
    for (size_t target : {1019u, 1020u, 1021u, 2039u, 2040u, 2041u, 6000u, 65536u}) {
      std::string bytes;
      std::u16string expected;
      while (bytes.size() + unit.size() <= target) bytes += unit, expected += units;
      while (bytes.size() < target) bytes += 'a', expected += u'a';
      SCOPED_TRACE(::testing::Message() << mix[0]->name << ", " << target << " bytes");
      std::u16string decoded;
      ASSERT_TRUE(DecodeIntoCountedBlock(bytes, decoded));
      EXPECT_EQ(Utf16Length(ExactBytes(bytes)), expected.size());
      EXPECT_TRUE(decoded == expected);
    }
  }
}

// An encoder written a different way, unit by unit from the table, to hold
// the library's word-at-a-time runs against.
std::string ReferenceUtf8(std::u16string_view units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
      out += static_cast<char>(0xF0 + (u >> 18));
      out += static_cast<char>(0x80 + ((u >> 12) % 64));
    } else if (u >= 0x800) {
      out += static_cast<char>(0xE0 + (u >> 12));
    }
    if (u >= 0x80) {
      if (u < 0x800) out += static_cast<char>(0xC0 + (u >> 6));
      if (u >= 0x800) out += static_cast<char>(0x80 + ((u >> 6) % 64));
      out += static_cast<char>(0x80 + u % 64);
    } else {
      out += static_cast<char>(u);
    }
  }
  return out;
}

// Runs of one kind of unit: `count` units cycling through `units` (the
// values at each kind's edges). A run of pairs of odd length ends in a lone
// high surrogate, which the next run's first unit may complete.
struct RunKind {
  const char* name;
  std::u16string units;
};

const RunKind kRunKinds[] = {
    {"ASCII", Units({0x41, 0x00, 0x7F, 0x20})},
    {"two-byte", Units({0x80, 0x7FF, 0x100, 0xE9})},
    {"three-byte", Units({0x800, 0xD7FF, 0xE000, 0xFFFF, 0x8000, 0xFF80})},
    {"pairs", Units({0xD83D, 0xDE00, 0xD800, 0xDC00, 0xDBFF, 0xDFFF, 0xD840, 0xDC3F})},
    {"lone low", Units({0xDC00, 0xDFFF})},
    {"lone high", Units({0xD800, 0xDBFF})},
    // ASCII and two-byte units mixed, in an order whose 16 windows of four
    // (one-byte 0, two-byte 1: 0000100110101111 read round) are every way a
    // word of four units, or two, can mix them.
    {"mixed", Units({0x41, 0x00, 0x7F, 0x20, 0x80, 0x41, 0x00, 0x7FF, 0x100, 0x7F, 0xE9, 0x20,
                     0x80, 0x7FF, 0x100, 0xE9})},
};

// Every kernel of the encoder that this processor can run, each as the
// encoder runs it: the kernel as far as it goes, the reference after it
// (text/utf_encoder.h). Both kernels take runs of one width in steps of
// eight units (ASCII sixteen); mixed widths eight units a step while sixteen
// (SSE2) or 24 (SSSE3) are in view.
template <typename Test>
void ForEachKernel(Test test) {
  const unsigned here = utf_encoder::ProcessorFeatures();
  for (size_t i = 0; i < utf_encoder::kKernelCount; ++i) {
    const utf_encoder::Kernel& kernel = *utf_encoder::kKernels[i];
    if (!utf_encoder::CanRun(kernel, here)) {
      std::printf("[ skipped  ] the %s kernel: this processor lacks what it needs\n", kernel.name);
      continue;
    }
    SCOPED_TRACE(std::string("the ") + kernel.name + " kernel");
    test(kernel);
  }
}

size_t EncodeWith(const utf_encoder::Kernel& kernel, std::u16string_view wide, char* out) {
  size_t units = 0;
  return utf_encoder::Encode(kernel, wide, out, false, units);
}

size_t EncodeUpToNulWith(const utf_encoder::Kernel& kernel, std::u16string_view wide, char* out,
                         size_t& units) {
  return utf_encoder::Encode(kernel, wide, out, true, units);
}

// Run lengths: every one up to past three steps of eight (the 24 units the
// SSSE3 kernel's mixed steps need in view), and those about the ends of the
// second and third of ASCII's sixteen-unit steps.
const size_t kRunLengths[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 39, 40, 41, 57};

std::u16string RunOf(const RunKind& kind, size_t count) {
  std::u16string run;
  for (size_t i = 0; i < count; ++i) run += kind.units[i % kind.units.size()];
  return run;
}

// Every kind of run, of every length up to past three steps of eight units
// and about ASCII's steps of sixteen, after every kind of start and before
// every kind of end: runs that end one unit before, at and after each step
// boundary, and pairs that a boundary splits. Each encodes as the reference
// does, into a buffer of exactly its size.
TEST(WideToUtf8, RunsOfEveryWidthAcrossWordAndBlockBoundaries) {
  ForEachKernel([](const utf_encoder::Kernel& kernel) {
    const size_t starts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17};
    for (const RunKind& startKind : kRunKinds) {
      for (size_t start : starts) {
        for (const RunKind& runKind : kRunKinds) {
          for (size_t length : kRunLengths) {
            for (const RunKind& endKind : kRunKinds) {
              for (size_t end = 0; end <= 3; ++end) {
                const std::u16string text =
                    RunOf(startKind, start) + RunOf(runKind, length) + RunOf(endKind, end);
                const std::string expected = ReferenceUtf8(text);
                const ExactUnits units(text);
                std::string buffer(expected.size() + kGuard, kUnwrittenByte);
                const size_t written = EncodeWith(kernel, units, buffer.data());
                if (written != expected.size() || buffer.compare(0, written, expected) != 0 ||
                    buffer.compare(written, kGuard, std::string(kGuard, kUnwrittenByte)) != 0 ||
                    Utf8Length(units) != expected.size()) {
                  FAIL() << startKind.name << " x" << start << ", " << runKind.name << " x"
                         << length << ", " << endKind.name << " x" << end << ": " << Hex(text)
                         << "\n  made     " << Hex(std::string_view(buffer.data(), written))
                         << "\n  expected " << Hex(expected);
                }
              }
            }
          }
        }
      }
    }
  });
}

// Every way eight units in a row can mix one-, two- and three-byte forms
// and surrogates (by turns high and low, so some make pairs and some are
// lone), each at two offsets and before a tail long enough for a step to be
// taken, with the values at each width's edges: each encodes as the
// reference does, stopping at a NUL or not, into a buffer of exactly its
// size.
TEST(WideToUtf8, EveryMixOfWidthsInEightUnits) {
  const char16_t widths[4][4] = {{0x41, 0x7F, 0x01, 0x20},
                                 {0x80, 0x7FF, 0xE9, 0x100},
                                 {0x800, 0xFFFF, 0xD7FF, 0xE000},
                                 {0xD83D, 0xDE00, 0xDBFF, 0xDC00}};
  const std::u16string tail = Units({0x61, 0xE9, 0x62, 0x3000, 0x63, 0x64, 0x7FF, 0x65, 0x8A9E,
                                     0x66, 0x67, 0x68, 0x80, 0x69, 0x6A, 0xFFFF, 0x6B, 0x6C});
  ForEachKernel([&](const utf_encoder::Kernel& kernel) {
    for (int mix = 0; mix < 65536; ++mix) {  // 4 to the 8th
      std::u16string eight;
      for (int lane = 0, rest = mix; lane < 8; ++lane, rest /= 4) {
        eight += widths[rest % 4][(mix + lane) % 4];
      }
      for (size_t offset : {0, 3}) {
        const std::u16string text = std::u16string(offset, u'\u65E5') + eight + tail;
        const std::string expected = ReferenceUtf8(text);
        const ExactUnits units(text);
        std::string buffer(expected.size() + kGuard, kUnwrittenByte);
        const size_t written = EncodeWith(kernel, units, buffer.data());
        std::string stopping(expected.size() + kGuard, kUnwrittenByte);
        size_t read = 0;
        const size_t writtenUpToNul = EncodeUpToNulWith(kernel, units, stopping.data(), read);
        ASSERT_EQ(written, expected.size()) << Hex(text);
        ASSERT_EQ(buffer, expected + std::string(kGuard, kUnwrittenByte)) << Hex(text);
        ASSERT_EQ(read, text.size()) << Hex(text);
        ASSERT_EQ(writtenUpToNul, expected.size()) << Hex(text);
        ASSERT_EQ(stopping, buffer) << Hex(text);
      }
    }
  });
}

// The encoder that stops at the first NUL: a NUL one unit before, at and
// after each block and word boundary, after every kind of run (a high
// surrogate before it stays lone) and before every kind of rest, and texts
// with no NUL at all. Each encodes what comes before the NUL as the
// reference does, into a buffer of exactly that size.
TEST(WideToUtf8UpToNul, StopsAtTheFirstNulWhereverItIs) {
  ForEachKernel([](const utf_encoder::Kernel& kernel) {
    for (const RunKind& runKind : kRunKinds) {
      for (size_t length = 0; length <= 57; ++length) {
        std::u16string run = RunOf(runKind, length);
        std::replace(run.begin(), run.end(), u'\0', u'x');
        const std::string expected = ReferenceUtf8(run);
        for (const RunKind& restKind : kRunKinds) {
          for (size_t rest = 0; rest <= 9; ++rest) {
            // rest 0: no NUL at all; otherwise a NUL and then rest - 1 units.
            const std::u16string text =
                rest == 0 ? run : run + u'\0' + RunOf(restKind, rest - 1);
            const ExactUnits units(text);
            std::string buffer(expected.size() + kGuard, kUnwrittenByte);
            size_t read = 0;
            const size_t written = EncodeUpToNulWith(kernel, units, buffer.data(), read);
            if (read != run.size() || written != expected.size() ||
                buffer.compare(0, written, expected) != 0 ||
                buffer.compare(written, kGuard, std::string(kGuard, kUnwrittenByte)) != 0) {
              FAIL() << runKind.name << " x" << length << ", then " << rest << " (" << restKind.name
                     << "): " << Hex(text) << "\n  read " << read << " units, made "
                     << Hex(std::string_view(buffer.data(), written)) << "\n  expected "
                     << Hex(expected);
            }
          }
        }
      }
    }
  });
}

// A step of mixed widths writes past its own bytes, over what the units
// after it make; so a NUL a little further on must keep the step from being
// taken. Each lead (whose units after the first take three bytes, then one)
// comes before runs of ASCII of every length, a NUL and more text.
TEST(WideToUtf8UpToNul, WritesNothingPastTheBytesBeforeANulAfterMixedWidths) {
  const std::u16string leads[] = {Units({0xE9, 0x65E5, 0x65E5, 0x65E5, 0x61, 0x62, 0x63, 0x64}),
                                  Units({0xE9, 0x61, 0x65E5, 0x62, 0xFFFF, 0x63, 0x64, 0x65}),
                                  Units({0x7FF, 0x800, 0x800, 0x800, 0x800, 0x800, 0x800, 0x800})};
  ForEachKernel([&](const utf_encoder::Kernel& kernel) {
    for (const std::u16string& lead : leads) {
      for (size_t ascii = 0; ascii <= 24; ++ascii) {
        const std::u16string before = lead + std::u16string(ascii, u'q');
        const std::string expected = ReferenceUtf8(before);
        const std::u16string text = before + u'\0' + std::u16string(12, u'\u65E5');
        std::string buffer(expected.size() + kGuard, kUnwrittenByte);
        size_t read = 0;
        const size_t written = EncodeUpToNulWith(kernel, ExactUnits(text), buffer.data(), read);
        ASSERT_EQ(read, before.size()) << Hex(text);
        ASSERT_EQ(written, expected.size()) << Hex(text);
        ASSERT_EQ(buffer, expected + std::string(kGuard, kUnwrittenByte)) << Hex(text);
      }
    }
  });
}

// Texts whose last unit is the last one before a page that cannot be read,
// of every kind and length about each kernel's steps, with and without a
// NUL at their end: no kernel reads past the text it is given.
TEST(WideToUtf8, ReadsNothingPastTheText) {
  test::PageEnd page;
  ASSERT_TRUE(page.Ready());
  ForEachKernel([&](const utf_encoder::Kernel& kernel) {
    for (const RunKind& kind : kRunKinds) {
      for (size_t length = 0; length <= 41; ++length) {
        for (bool nul : {false, true}) {
          std::u16string text = RunOf(kind, length);
          std::replace(text.begin(), text.end(), u'\0', u'x');
          const std::string expected = ReferenceUtf8(text);
          if (nul) text += u'\0';
          const auto* placed = static_cast<const char16_t*>(
              page.Place(text.data(), text.size() * sizeof(char16_t)));
          std::string buffer(3 * text.size() + kGuard, kUnwrittenByte);
          size_t read = 0;
          const size_t written =
              EncodeUpToNulWith(kernel, {placed, text.size()}, buffer.data(), read);
          ASSERT_EQ(std::string(buffer.data(), written), expected) << kind.name << " x" << length;
          ASSERT_EQ(read, length) << kind.name << " x" << length;
          if (!nul) {
            ASSERT_EQ(EncodeWith(kernel, {placed, text.size()}, buffer.data()), expected.size());
          }
        }
      }
    }
  });
}

// The kernel chosen for each set of extensions: the quickest whose needs
// the processor has (SSSE3 alone is no use: its kernel needs SSE2 too).
TEST(EncoderDispatch, ChoosesTheQuickestKernelThatTheProcessorHas) {
  struct Row {
    unsigned features;
    const char* kernel;
  };
  const Row rows[] = {
      {0, "reference"},
      {utf_encoder::kSse2, "SSE2"},
      {utf_encoder::kSsse3, "reference"},
      {utf_encoder::kSse2 | utf_encoder::kSsse3, "SSSE3"},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(utf_encoder::ChooseKernel(row.features).name, row.kernel)
        << "features " << row.features;
  }
}

// CPUID leaf 1 as the processor manuals number its bits: SSE2 is EDX bit 26,
// SSE3 ECX bit 0 and SSSE3 ECX bit 9; the other bits say nothing here.
TEST(EncoderDispatch, ReadsSse2AndSsse3FromTheirCpuidBits) {
  struct Row {
    unsigned edx, ecx, features;
  };
  const Row rows[] = {
      {0, 0, 0},
      {1u << 26, 0, utf_encoder::kSse2},
      {1u << 26, 1u << 0, utf_encoder::kSse2},
      {1u << 26, 1u << 9, utf_encoder::kSse2 | utf_encoder::kSsse3},
      {0, 1u << 9, utf_encoder::kSsse3},
      {~(1u << 26), ~(1u << 9), 0},
      {~0u, ~0u, utf_encoder::kSse2 | utf_encoder::kSsse3},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(utf_encoder::FeaturesOf(row.edx, row.ecx), row.features)
        << std::hex << "edx " << row.edx << ", ecx " << row.ecx;
  }
}

// What this processor has, as the compiler's own check reads it, and the
// kernel the encoder uses for it.
TEST(EncoderDispatch, UsesTheKernelForThisProcessor) {
#if defined(PELORIN_UTF_SIMD)
  __builtin_cpu_init();
  const unsigned expected = (__builtin_cpu_supports("sse2") ? utf_encoder::kSse2 : 0u) |
                            (__builtin_cpu_supports("ssse3") ? utf_encoder::kSsse3 : 0u);
  EXPECT_EQ(utf_encoder::ProcessorFeatures(), expected);
#endif
  EXPECT_EQ(&utf_encoder::ChosenKernel(), &utf_encoder::ChooseKernel(utf_encoder::ProcessorFeatures()));
}

// A text whose NUL is the last unit before a page that cannot be read: the
// words read to find it stay in the page it is in.
TEST(WideLength, ReadsNothingPastThePageOfTheNul) {
  test::PageEnd page;
  ASSERT_TRUE(page.Ready());
  for (size_t length = 0; length <= 40; ++length) {
    std::u16string text(length, u'x');
    text += u'\0';
    const auto* placed =
        static_cast<const char16_t*>(page.Place(text.data(), text.size() * sizeof(char16_t)));
    ASSERT_EQ(WideLength(placed), length);
  }
}

// The NUL is found wherever it stands and however the text is aligned,
// among units that have a zero byte or only their top bit set.
TEST(WideLength, FindsTheFirstNulAtEveryAlignment) {
  const char16_t fillers[] = {0x0041, 0x0100, 0x0001, 0x8000, 0xFFFF, 0x7FFF};
  for (char16_t filler : fillers) {
    for (size_t offset = 0; offset < 8; ++offset) {
      for (size_t length = 0; length <= 40; ++length) {
        // The block ends at the NUL; the units before the text are not read.
        std::unique_ptr<char16_t[]> block(new char16_t[offset + length + 1]);
        std::fill(block.get(), block.get() + offset + length, filler);
        block[offset + length] = u'\0';
        ASSERT_EQ(WideLength(block.get() + offset), length)
            << "filler " << std::hex << filler << std::dec << ", offset " << offset;
      }
    }
  }
}

TEST(RoundTrip, EveryUnitComesBack) {
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    const std::u16string unit(1, static_cast<char16_t>(u));
    const std::string bytes = Narrow(ExactUnits(unit));
    ASSERT_EQ(Wide(ExactBytes(bytes)), unit) << "U+" << std::hex << u;
    // Every unit's encoding is in shortest form, so it comes back too.
    ASSERT_EQ(Narrow(ExactUnits(Wide(ExactBytes(bytes)))), bytes) << "U+" << std::hex << u;
  }
}

// The four-byte form of every value above U+FFFF becomes its surrogate pair,
// and the pair encodes as the same four bytes again.
TEST(RoundTrip, EverySupplementaryValueBecomesItsPair) {
  for (uint32_t value = 0x10000; value <= 0x10FFFF; ++value) {
    const std::string four = Bytes({static_cast<int>(0xF0 | (value >> 18)),
                                    static_cast<int>(0x80 | ((value >> 12) & 0x3F)),
                                    static_cast<int>(0x80 | ((value >> 6) & 0x3F)),
                                    static_cast<int>(0x80 | (value & 0x3F))});
    const std::u16string pair = Wide(ExactBytes(four));
    ASSERT_EQ(pair.size(), 2u) << std::hex << value;
    const uint32_t high = pair[0], low = pair[1];
    ASSERT_TRUE(high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF)
        << std::hex << value;
    ASSERT_EQ(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00), value);
    ASSERT_EQ(Narrow(ExactUnits(pair)), four) << std::hex << value;
  }
}

// A supplementary character written as two three-byte surrogates comes back
// as its four bytes.
TEST(RoundTrip, SurrogatesWrittenApartComeBackAsTheirCharacter) {
  const Encoding rows[] = {
      {Units({0xD83D, 0xDE00}), Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
      {Units({0xD800, 0xDC00}), Bytes({0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80})},
      {Units({0xDBFF, 0xDFFF}), Bytes({0xED, 0xAF, 0xBF, 0xED, 0xBF, 0xBF})},
  };
  for (const Encoding& row : rows) {
    SCOPED_TRACE(Hex(row.bytes));
    EXPECT_EQ(Hex(Narrow(ExactUnits(Wide(ExactBytes(row.bytes))))),
              Hex(Narrow(ExactUnits(row.units))));
  }
}

// Texts of random units, lone surrogates included, survive the round trip.
TEST(RoundTrip, RandomWideTexts) {
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> length(0, 64);
  std::uniform_int_distribution<int> kind(0, 4);
  for (int i = 0; i < 5000; ++i) {
    std::u16string wide;
    for (int n = length(random); n > 0; --n) {
      static const uint32_t kLow[] = {0x0000, 0x0080, 0x0800, 0xD800, 0xE000};
      static const uint32_t kHigh[] = {0x007F, 0x07FF, 0xD7FF, 0xDFFF, 0xFFFF};
      const int k = kind(random);
      wide.push_back(static_cast<char16_t>(
          std::uniform_int_distribution<uint32_t>(kLow[k], kHigh[k])(random)));
    }
    ASSERT_EQ(Wide(ExactBytes(Narrow(ExactUnits(wide)))), wide) << Hex(wide);
  }
}

// A piece of text and what it converts to; `ok` is false where the bytes do
// not decode.
struct Piece {
  std::string bytes;
  std::u16string units;
  bool ok;
};

// Every piece between ASCII runs of many lengths, so that it falls before,
// inside and after the blocks in which ASCII runs are converted.
template <typename Visit>
void ForEachMixedText(const std::vector<Piece>& pieces, Visit visit) {
  const size_t afters[] = {0, 1, 7, 8, 9};
  for (size_t before = 0; before <= 17; ++before) {
    for (const Piece& piece : pieces) {
      for (size_t after : afters) {
        visit(Piece{std::string(before, 'a') + piece.bytes + std::string(after, 'z'),
                    std::u16string(before, u'a') + piece.units + std::u16string(after, u'z'),
                    piece.ok});
      }
    }
  }
}

TEST(Buffers, DecodingWritesNothingPastItsUnits) {
  const std::vector<Piece> pieces = {
      {"", u"", true},
      {Bytes({0x7F}), Units({0x7F}), true},
      {Bytes({0xC3, 0xA9}), Units({0xE9}), true},
      {Bytes({0x00}), Units({0x00}), true},
      {Bytes({0xE2, 0x82, 0xAC}), Units({0x20AC}), true},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), Units({0xD83D, 0xDE00}), true},
      {Bytes({0xC0, 0x80}), u"", false},
      {Bytes({0xE0, 0x9F, 0xBF}), u"", false},
      {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), u"", false},
      {Bytes({0xFC, 0x80, 0x80, 0x80, 0x81, 0x81}), u"", false},
      // Two three-byte surrogates decode to the pair (and re-encode in four).
      {Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), Units({0xD83D, 0xDE00}), true},
      {Bytes({0x80}), u"", false},
      {Bytes({0xE2, 0x82}), u"", false},
      {Bytes({0xC3, 0x41}), u"", false},
      {Bytes({0xF4, 0x90, 0x80, 0x80}), u"", false},
  };
  ForEachMixedText(pieces, [](const Piece& text) {
    SCOPED_TRACE(Hex(text.bytes));
    std::vector<char16_t> buffer(text.bytes.size() + kGuard, kUnwrittenUnit);
    size_t length = 0;
    if (!text.ok) {
      ExpectBadConversion(text.bytes);
      EXPECT_FALSE(Utf8ToWide(ExactBytes(text.bytes), buffer.data(), length));
      for (size_t i = text.bytes.size(); i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], kUnwrittenUnit) << "unit " << i;
      }
      return;
    }
    EXPECT_EQ(Hex(Wide(ExactBytes(text.bytes))), Hex(text.units));
    ASSERT_TRUE(Utf8ToWide(ExactBytes(text.bytes), buffer.data(), length));
    EXPECT_EQ(Hex(std::u16string_view(buffer.data(), length)), Hex(text.units));
    for (size_t i = length; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], kUnwrittenUnit) << "unit " << i;
    }
  });
}

TEST(Buffers, EncodingWritesNothingPastItsBytes) {
  // Units just above 0x7F in each of their two bytes, so that none of them
  // passes for ASCII.
  const std::vector<Piece> pieces = {
      {"", u"", true},
      {Bytes({0x7F}), Units({0x7F}), true},
      {Bytes({0xC2, 0x80}), Units({0x80}), true},
      {Bytes({0xC4, 0x80}), Units({0x100}), true},
      {Bytes({0xDF, 0xBF}), Units({0x7FF}), true},
      {Bytes({0xE0, 0xA0, 0x80}), Units({0x800}), true},
      {Bytes({0xE7, 0xBC, 0x80}), Units({0x7F00}), true},
      {Bytes({0xE8, 0x80, 0x80}), Units({0x8000}), true},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), Units({0xD83D, 0xDE00}), true},
      {Bytes({0xED, 0xA0, 0xBD}), Units({0xD83D}), true},
      {Bytes({0xED, 0xB8, 0x80}), Units({0xDE00}), true},
      {Bytes({0xEF, 0xBF, 0xBF}), Units({0xFFFF}), true},
      {Bytes({0x00}), Units({0x00}), true},
  };
  ForEachMixedText(pieces, [](const Piece& text) {
    SCOPED_TRACE(Hex(text.units));
    EXPECT_EQ(Hex(Narrow(ExactUnits(text.units))), Hex(text.bytes));
    const size_t length = Utf8Length(ExactUnits(text.units));
    ASSERT_EQ(length, text.bytes.size());
    std::string buffer(length + kGuard, kUnwrittenByte);
    WideToUtf8(ExactUnits(text.units), buffer.data());
    EXPECT_EQ(Hex(std::string_view(buffer).substr(0, length)), Hex(text.bytes));
    EXPECT_EQ(buffer.substr(length), std::string(kGuard, kUnwrittenByte));
  });
}

}  // namespace
}  // namespace pelorin
