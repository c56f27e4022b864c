// DiagnoseJson, which pelorin-call reads to say why a parameter text was
// refused: where a text stops parsing, and what its root is. Each row is
// also held to ParameterText::Parse, which the call reads: the diagnosis
// finds a fault exactly where the call refuses the text.
#include "text/json_diagnosis.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "text/parameter_text.h"

namespace pelorin {
namespace {

struct Row {
  int line;
  const char* text;
  bool parses;
  size_t offset;       // where it stops, when it does not parse
  JsonRoot root;       // its root, when it parses
};

const Row kRows[] = {
    {__LINE__, "[1,\"a\"]", true, 0, JsonRoot::kArray},
    {__LINE__, "  [ ]  ", true, 0, JsonRoot::kArray},
    {__LINE__, "{}", true, 0, JsonRoot::kEmptyObject},
    {__LINE__, "{\"a\":1}", true, 0, JsonRoot::kObject},
    {__LINE__, "{\"a\":{}}", true, 0, JsonRoot::kObject},
    {__LINE__, "5", true, 0, JsonRoot::kNumber},
    {__LINE__, "-1.5e3", true, 0, JsonRoot::kNumber},
    {__LINE__, "\"x\"", true, 0, JsonRoot::kString},
    {__LINE__, "null", true, 0, JsonRoot::kNull},
    {__LINE__, "true", true, 0, JsonRoot::kTrue},
    {__LINE__, "false", true, 0, JsonRoot::kFalse},
    {__LINE__, "[[{}],{\"k\":[]}]", true, 0, JsonRoot::kArray},
    // Where the parser stops, by byte.
    {__LINE__, "", false, 0, JsonRoot::kNull},
    {__LINE__, "[\"C:\\\\dir\",", false, 11, JsonRoot::kNull},
    {__LINE__, "[1 2]", false, 3, JsonRoot::kNull},
    {__LINE__, "[1,]", false, 3, JsonRoot::kNull},
    {__LINE__, "[01]", false, 2, JsonRoot::kNull},
    {__LINE__, "[\"a\"] x", false, 6, JsonRoot::kNull},
    {__LINE__, "[tru]", false, 4, JsonRoot::kNull},
    {__LINE__, "{\"a\" 1}", false, 5, JsonRoot::kNull},
    {__LINE__, "[\"\\q\"]", false, 2, JsonRoot::kNull},
    {__LINE__, "[1e309]", false, 1, JsonRoot::kNull},  // "Number too big to be stored in double"
};

TEST(DiagnoseJson, SaysWhereATextStopsParsingOrWhatItsRootIs) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.line);
    const JsonDiagnosis diagnosis = DiagnoseJson(row.text);
    ASSERT_EQ(diagnosis.parses, row.parses);
    if (row.parses) {
      EXPECT_EQ(diagnosis.root, row.root);
    } else {
      EXPECT_EQ(diagnosis.errorOffset, row.offset);
      ASSERT_NE(diagnosis.error, nullptr);
      EXPECT_GT(std::strlen(diagnosis.error), 0u);
    }
    ParameterText params;
    const bool refused = !row.parses || (row.root != JsonRoot::kArray &&
                                         row.root != JsonRoot::kEmptyObject);
    EXPECT_EQ(params.Parse(row.text) == TextStatus::kRefused, refused);
  }
}

TEST(DiagnoseJson, ParsesADeepTextWithoutRecursing) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const JsonDiagnosis diagnosis = DiagnoseJson(deep.c_str());
  EXPECT_TRUE(diagnosis.parses);
  EXPECT_EQ(diagnosis.root, JsonRoot::kArray);
}

}  // namespace
}  // namespace pelorin
