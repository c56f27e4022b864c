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

// Calls that end before any object is touched: no COM call at all, each
// with its status and *out untouched.
TEST_F(InvokeFlowTest, CallsThatEndBeforeAnyComCall) {
  const StatusCase cases[] = {
      // A parameter text that does not parse.
      {"Count|Scripting.Dictionary", "", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      {"Count|Scripting.Dictionary", "   ", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      {"Count|Scripting.Dictionary", "[1,", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      {"Count|Scripting.Dictionary", "[1,]", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      {"Count|Scripting.Dictionary", "[1] x", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      // 3 wins over the empty class text.
      {"", "[1", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      {"Count|", "{", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      // Roots other than an array or an empty object.
      {"Count|Scripting.Dictionary", "null", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      {"Count|Scripting.Dictionary", "true", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      {"Count|Scripting.Dictionary", "false", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      {"Count|Scripting.Dictionary", "7", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      {"Count|Scripting.Dictionary", "\"text\"", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      {"Count|Scripting.Dictionary", "{\"a\":1}", PELORIN_STATUS_BAD_PARAMETER_TEXT},
      // An empty class text.
      {"", "[]", PELORIN_STATUS_EMPTY_CLASS_TEXT},
      {"", nullptr, PELORIN_STATUS_EMPTY_CLASS_TEXT},
      {"Count|", "{}", PELORIN_STATUS_EMPTY_CLASS_TEXT},
      {"|", "[1,2]", PELORIN_STATUS_EMPTY_CLASS_TEXT},
      // A call text that is not UTF-8.
      {"Count|\x80", "[]", PELORIN_STATUS_NOT_UTF8},
      {"Count\xC3|Scripting.Dictionary", "[]", PELORIN_STATUS_NOT_UTF8},
      {"Count|Scripting.Dictionary\xE2\x82", "[]", PELORIN_STATUS_NOT_UTF8},
  };
  for (const StatusCase& c : cases) {
    ExpectStatus(c);
    EXPECT_EQ(ComCalls(), 0) << "spec '" << c.spec << "'";
  }
}

TEST_F(InvokeFlowTest, NullPointersAreRefused) {
  char* out = kUntouched;
  EXPECT_EQ(Invoke(nullptr, "[]", &out), PELORIN_STATUS_NULL_POINTER);
  EXPECT_EQ(out, kUntouched);
  EXPECT_EQ(Invoke("Count|Scripting.Dictionary", "[]", nullptr), PELORIN_STATUS_NULL_POINTER);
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
