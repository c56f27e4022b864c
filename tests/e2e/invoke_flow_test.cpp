// The call flow of Invoke, linked into the test so that the ole32/oleaut32
// calls it makes can be counted by the platform recorder.
#include "pelorin.h"

#include <string>

#include <gtest/gtest.h>

#include "automation/platform_recorder.h"

namespace pelorin {
namespace {

class InvokeFlowTest : public ::testing::Test {
 protected:
  int64_t ComCalls() const { return recorder_.Record().ComCalls(); }
  int64_t Calls(PlatformEntry entry) const { return recorder_.Record().Calls(entry); }

  PlatformRecorder recorder_;
};

char kUntouched[] = "untouched";

struct StatusCase {
  const char* spec;
  const char* json;
  int32_t status;
};

void ExpectStatus(const StatusCase& c) {
  SCOPED_TRACE(std::string("spec '") + c.spec + "' json '" +
               (c.json ? c.json : "(null)") + "'");
  char* out = kUntouched;
  EXPECT_EQ(Invoke(c.spec, c.json, &out), c.status);
  EXPECT_EQ(out, kUntouched);
}

TEST_F(InvokeFlowTest, TextThatDoesNotParseEndsTheCallBeforeAnyComCall) {
  const StatusCase cases[] = {
      {"Count|Scripting.Dictionary", "", 3},
      {"Count|Scripting.Dictionary", "   ", 3},
      {"Count|Scripting.Dictionary", "[1,", 3},
      {"Count|Scripting.Dictionary", "[1,]", 3},
      {"Count|Scripting.Dictionary", "[1] x", 3},
      {"", "[1", 3},        // 3 wins over the empty class text
      {"Count|", "{", 3},
  };
  for (const StatusCase& c : cases) ExpectStatus(c);
  EXPECT_EQ(ComCalls(), 0);
}

TEST_F(InvokeFlowTest, RootsOtherThanAnArrayOrEmptyObjectAreRejected) {
  const StatusCase cases[] = {
      {"Count|Scripting.Dictionary", "null", 3},
      {"Count|Scripting.Dictionary", "true", 3},
      {"Count|Scripting.Dictionary", "false", 3},
      {"Count|Scripting.Dictionary", "7", 3},
      {"Count|Scripting.Dictionary", "\"text\"", 3},
      {"Count|Scripting.Dictionary", "{\"a\":1}", 3},
  };
  for (const StatusCase& c : cases) ExpectStatus(c);
  EXPECT_EQ(ComCalls(), 0);
}

TEST_F(InvokeFlowTest, EmptyClassTextGivesStatusOneWithoutComCall) {
  const StatusCase cases[] = {
      {"", "[]", 1},
      {"", nullptr, 1},
      {"Count|", "{}", 1},
      {"|", "[1,2]", 1},
  };
  for (const StatusCase& c : cases) ExpectStatus(c);
  EXPECT_EQ(ComCalls(), 0);
}

TEST_F(InvokeFlowTest, NullPointersAreRefused) {
  char* out = kUntouched;
  EXPECT_EQ(Invoke(nullptr, "[]", &out), E_POINTER);
  EXPECT_EQ(out, kUntouched);
  EXPECT_EQ(Invoke("Count|Scripting.Dictionary", "[]", nullptr), E_POINTER);
  EXPECT_EQ(ComCalls(), 0);
}

TEST_F(InvokeFlowTest, CallTextThatIsNotUtf8IsInvalid) {
  const StatusCase cases[] = {
      {"Count|\x80", "[]", E_INVALIDARG},
      {"Count\xC3|Scripting.Dictionary", "[]", E_INVALIDARG},
      {"Count|Scripting.Dictionary\xE2\x82", "[]", E_INVALIDARG},
  };
  for (const StatusCase& c : cases) ExpectStatus(c);
  EXPECT_EQ(ComCalls(), 0);
}

TEST_F(InvokeFlowTest, ClassThatCannotBeCreatedGivesThreeAndIsNotRetried) {
  const StatusCase cases[] = {
      {"Count|Flow.NoSuchClass", "[]", 3},
      {"Count|Flow.NoSuchClass", "[]", 3},
      // Without a bar the whole text is both the method and the class.
      {"Flow.AlsoNoClass", nullptr, 3},
      // The class text keeps the second bar and names no class.
      {"Count|Scripting.Dictionary|x", "[]", 3},
  };
  for (const StatusCase& c : cases) ExpectStatus(c);
  EXPECT_EQ(Calls(PlatformEntry::kClsidFromString), 3);
  EXPECT_EQ(Calls(PlatformEntry::kCoCreateInstance), 3);
}

TEST_F(InvokeFlowTest, NestingAMillionLevelsDeepDoesNotExhaustTheStack) {
  const size_t depth = 1000000;
  std::string closed = std::string(depth, '[') + std::string(depth, ']');
  std::string open = std::string(depth, '[');
  char* out = kUntouched;
  // Parses; the class text is empty, so the call ends there.
  EXPECT_EQ(Invoke("Count|", closed.c_str(), &out), 1);
  EXPECT_EQ(Invoke("Count|", open.c_str(), &out), 3);
  EXPECT_EQ(out, kUntouched);
}

}  // namespace
}  // namespace pelorin
