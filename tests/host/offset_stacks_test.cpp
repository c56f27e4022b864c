// A 32-bit host whose stack is aligned to four bytes only when it calls:
// every call of the library, and its long texts above all (converted in
// steps that use SSE registers where the processor has them), works at each
// of the four alignments a stack can have modulo sixteen.
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/host/offset_stack_call.h"
#include "tests/support/host_call.h"

namespace pelorin::host {
namespace {

// Prose of ASCII, two- and three-byte characters and a pair, 48,000 units
// and more: a long result, read and encoded the long way.
std::string MixedProse() {
  const char* const words[] = {"Gr\xC3\xBC\xC3\x9F" "e", "Z\xC3\xBCrich", "caf\xC3\xA9",
                               "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xF0\x9F\x98\x80",
                               "plain", "ASCII", "words", "between", "them."};
  std::string text;
  uint32_t state = 7;
  while (text.size() < 64 * 1024) {
    state = state * 1664525u + 1013904223u;
    text += words[(state >> 16) % (sizeof words / sizeof words[0])];
    text += ' ';
  }
  return text;
}

struct OffsetOutcome {
  int32_t status;
  std::string text;
  uintptr_t stackPointer;
};

OffsetOutcome CallOffset(unsigned words, const std::string& spec, const std::string& json) {
  char* out = nullptr;
  OffsetOutcome outcome{0, {}, 0};
  outcome.status = test::InvokeOnOffsetStack(test::ProcessInvoke(), words, spec.c_str(),
                                             json.c_str(), &out, &outcome.stackPointer);
  if (out != nullptr) {
    outcome.text = out;
    CoTaskMemFree(out);
  }
  return outcome;
}

TEST(OffsetStacks, LongTextsBothWaysAtEveryAlignment) {
  ASSERT_NE(test::ProcessInvoke(), nullptr);
  const std::string text = MixedProse();
  std::set<uintptr_t> alignments;
  for (unsigned words = 0; words < 4; ++words) {
    SCOPED_TRACE(words);
    const std::string key = "\"k" + std::to_string(words) + "\"";
    const OffsetOutcome added =
        CallOffset(words, "Add|Scripting.Dictionary", "[" + key + ",\"" + text + "\"]");
    alignments.insert(added.stackPointer % 16);
    ASSERT_EQ(added.status, PELORIN_STATUS_OK);
    const OffsetOutcome item = CallOffset(words, "Item|Scripting.Dictionary", "[" + key + "]");
    ASSERT_EQ(item.status, PELORIN_STATUS_OK);
    ASSERT_TRUE(item.text == text) << "the text came back as " << item.text.size() << " bytes";
    const OffsetOutcome bad = CallOffset(words, "Item|Scripting.Dictionary", "[\"\xC0\xAF\"]");
    EXPECT_EQ(bad.status, PELORIN_STATUS_NOT_UTF8);
    EXPECT_EQ(CallOffset(words, "Remove|Scripting.Dictionary", "[" + key + "]").status,
              PELORIN_STATUS_OK);
  }
  EXPECT_EQ(alignments.size(), 4u) << "the padding did not move the stack four bytes a word";
}

}  // namespace
}  // namespace pelorin::host
