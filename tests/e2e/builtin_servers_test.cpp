// Wine's own Automation servers called through the exported Invoke of
// Pelorin.dll, each result compared with what a script gets from the same
// object for the same call. The expected texts were taken by running the
// calls under `wine cscript //nologo` in VBScript (booleans printed through
// CLng); the texts with characters outside the ANSI code page came from the
// same calls in JScript, since Wine 8's VBScript has no ChrW to write them.
//
// Each class text keeps one object for the life of the module, so the
// steps of a table act on one dictionary, one regular expression, in order.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/host_call.h"

namespace {

using pelorin::test::CallPelorin;
using pelorin::test::ExpectOutcome;
using pelorin::test::Outcome;
using pelorin::test::ProcessInvoke;

struct Step {
  int line;
  const char* spec;
  const char* json;
  int32_t status;
  const char* text;  // null: no text
};

void RunSteps(const Step* steps, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step at line " + std::to_string(step.line) + ": " + step.spec + " " + step.json);
    ExpectOutcome(CallPelorin(step.spec, step.json), step.status, step.text);
  }
}

#define FSO "|Scripting.FileSystemObject"
#define DICTIONARY "|Scripting.Dictionary"
#define REGEXP "|VBScript.RegExp"

class BuiltinServersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(ProcessInvoke(), nullptr); }
};

TEST_F(BuiltinServersTest, FileSystemObject) {
  const Step steps[] = {
      {__LINE__, "BuildPath" FSO, "[\"C:\\\\dir\", \"file.txt\"]", 0, "C:\\dir\\file.txt"},
      {__LINE__, "BuildPath" FSO, "[\"C:\\\\dir\\\\\", \"file.txt\"]", 0, "C:\\dir\\file.txt"},
      {__LINE__, "BuildPath" FSO, "[\"\", \"file.txt\"]", 0, "\\file.txt"},
      {__LINE__, "GetExtensionName" FSO, "[\"archive.tar.gz\"]", 0, "gz"},
      {__LINE__, "GetExtensionName" FSO, "[\"noext\"]", 0, ""},
      {__LINE__, "FileExists" FSO, "[\"C:\\\\windows\\\\system32\\\\kernel32.dll\"]", 0, "-1"},
      {__LINE__, "FileExists" FSO, "[\"C:\\\\no\\\\such\\\\file.txt\"]", 0, "0"},
      // Non-ASCII text both ways.
      {__LINE__, "BuildPath" FSO, "[\"C:\\\\d\xC3\xADr\", \"Gr\xC3\xBC\xC3\x9F" "e.txt\"]", 0,
       "C:\\d\xC3\xADr\\Gr\xC3\xBC\xC3\x9F" "e.txt"},
      {__LINE__, "BuildPath" FSO, "[\"C:\\\\d\\u00EDr\", \"\\u30D5\\u30A1\\u30A4\\u30EB.txt\"]", 0,
       "C:\\d\xC3\xADr\\\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt"},
      {__LINE__, "GetExtensionName" FSO, "[\"x.\xC3\xA9\xE2\x82\xAC\"]", 0, "\xC3\xA9\xE2\x82\xAC"},
      // Dots and a backslash written in two bytes are not UTF-8.
      {__LINE__, "BuildPath" FSO, "[\"C:\\\\dir\xC0\xAE\xC0\xAE\", \"file.txt\"]", E_INVALIDARG,
       nullptr},
      {__LINE__, "BuildPath" FSO, "[\"C:\\\\dir\", \"\xC1\x9C" "file.txt\"]", E_INVALIDARG, nullptr},
      {__LINE__, "BuildPath" FSO, "[\"C:\\\\dir..\", \"file.txt\"]", 0, "C:\\dir..\\file.txt"},
      // Restricted in the dispatch view, so not found; the object stays
      // usable.
      {__LINE__, "Release" FSO, "[]", 3, nullptr},
      {__LINE__, "Release" FSO, "[]", 3, nullptr},
      {__LINE__, "GetIDsOfNames" FSO, "[null,null,1,0,null]", 3, nullptr},
      {__LINE__, "GetExtensionName" FSO, "[\"a.b\"]", 0, "b"},
  };
  RunSteps(steps, sizeof steps / sizeof steps[0]);
}

// A path in the prefix's temporary folder, and the same as a JSON string.
struct TempPath {
  std::string path;
  std::string json;
};

TempPath MakeTempPath(const char* name) {
  char folder[MAX_PATH];
  const DWORD length = GetTempPathA(MAX_PATH, folder);
  TempPath made;
  made.path = std::string(folder, length) + "pelorin_" + std::to_string(GetCurrentProcessId()) +
              "_" + name;
  made.json = "\"";
  for (char c : made.path) {
    if (c == '\\') made.json += '\\';
    made.json += c;
  }
  made.json += "\"";
  return made;
}

// Trailing optional parameters left out, as a script leaves them out: the
// server fills in their defaults (overwrite for CopyFile and CreateTextFile,
// no force for DeleteFile). VBScript gets the same results from the same
// calls, with errors 58 (file exists) and 53 (file not found) where these
// get DISP_E_EXCEPTION.
TEST_F(BuiltinServersTest, FileSystemObjectWithOptionalParametersLeftOut) {
  const TempPath first = MakeTempPath("a.txt");
  const TempPath second = MakeTempPath("b.txt");
  DeleteFileA(first.path.c_str());
  DeleteFileA(second.path.c_str());
  const std::string one = "[" + first.json + "]";
  const std::string both = "[" + first.json + "," + second.json + "]";
  const struct {
    int line;
    const char* spec;
    std::string json;
    int32_t status;
    const char* text;
  } steps[] = {
      // The text stream comes back as an object (no text), and is released,
      // which closes the file.
      {__LINE__, "CreateTextFile" FSO, one, 4, nullptr},
      {__LINE__, "FileExists" FSO, one, 0, "-1"},
      {__LINE__, "CopyFile" FSO, both, 0, nullptr},
      {__LINE__, "FileExists" FSO, "[" + second.json + "]", 0, "-1"},
      {__LINE__, "CopyFile" FSO, both, 0, nullptr},
      {__LINE__, "CopyFile" FSO, "[" + first.json + "," + second.json + ",false]",
       DISP_E_EXCEPTION, nullptr},
      {__LINE__, "DeleteFile" FSO, one, 0, nullptr},
      {__LINE__, "FileExists" FSO, one, 0, "0"},
      {__LINE__, "DeleteFile" FSO, one, DISP_E_EXCEPTION, nullptr},
      {__LINE__, "DeleteFile" FSO, "[" + second.json + ",false]", 0, nullptr},
      {__LINE__, "FileExists" FSO, "[" + second.json + "]", 0, "0"},
      {__LINE__, "CreateTextFile" FSO, "[" + first.json + ",false]", 4, nullptr},
      {__LINE__, "CreateTextFile" FSO, "[" + first.json + ",false]", DISP_E_EXCEPTION, nullptr},
      // Fewer values than required, or more than declared: nothing is called.
      {__LINE__, "DeleteFile" FSO, "[]", DISP_E_BADPARAMCOUNT, nullptr},
      {__LINE__, "DeleteFile" FSO, "[" + first.json + ",true,1]", DISP_E_BADPARAMCOUNT, nullptr},
      {__LINE__, "FileExists" FSO, one, 0, "-1"},
      {__LINE__, "DeleteFile" FSO, one, 0, nullptr},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE("step at line " + std::to_string(step.line) + ": " + step.spec + " " + step.json);
    ExpectOutcome(CallPelorin(step.spec, step.json.c_str()), step.status, step.text);
  }
  EXPECT_EQ(GetFileAttributesA(first.path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(second.path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Add takes VARIANT* key and item: they go as VT_VARIANT|VT_BYREF.
TEST_F(BuiltinServersTest, Dictionary) {
  const Step steps[] = {
      {__LINE__, "Add" DICTIONARY, "[\"key\", \"value\"]", 0, nullptr},
      {__LINE__, "Add" DICTIONARY, "[\"n\", 42]", 0, nullptr},
      {__LINE__, "Count" DICTIONARY, "{}", 0, "2"},
      // A bar or a NUL written in two bytes is not UTF-8: nothing is called.
      {__LINE__, "Count\xC1\xBCScripting.Dictionary", "{}", E_INVALIDARG, nullptr},
      {__LINE__, "Count\xC0\x80xyz" DICTIONARY, "{}", E_INVALIDARG, nullptr},
      {__LINE__, "Exists" DICTIONARY, "[\"key\xC0\x80zzz\"]", E_INVALIDARG, nullptr},
      {__LINE__, "Exists" DICTIONARY, "[\"key\"]", 0, "-1"},
      {__LINE__, "Exists" DICTIONARY, "[\"nokey\"]", 0, "0"},
      {__LINE__, "Item" DICTIONARY, "[\"key\"]", 0, "value"},
      {__LINE__, "Item" DICTIONARY, "[\"n\"]", 0, "42"},
      // The same key again: VBScript's error 457 (0x800A01C9), which
      // arrives as an exception.
      {__LINE__, "Add" DICTIONARY, "[\"key\", \"again\"]", DISP_E_EXCEPTION, nullptr},
      {__LINE__, "Count" DICTIONARY, "{}", 0, "2"},
      {__LINE__, "Add" DICTIONARY, "[\"\xC3\xBC" "ber\", \"Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC\"]", 0, nullptr},
      {__LINE__, "Exists" DICTIONARY, "[\"\\u00FCber\"]", 0, "-1"},
      {__LINE__, "Item" DICTIONARY, "[\"\xC3\xBC" "ber\"]", 0, "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC"},
      {__LINE__, "Count" DICTIONARY, "{}", 0, "3"},
      // An integer beyond 32 bits travels as a double, as a script passes it,
      // and the dictionary takes it as a key. Beyond 2^53 it travels as
      // VT_I8, which Wine's dictionary refuses as a key.
      {__LINE__, "Add" DICTIONARY, "[3000000000, \"big\"]", 0, nullptr},
      {__LINE__, "Exists" DICTIONARY, "[3000000000]", 0, "-1"},
      {__LINE__, "Exists" DICTIONARY, "[\"3000000000\"]", 0, "0"},
      {__LINE__, "Item" DICTIONARY, "[3000000000]", 0, "big"},
      {__LINE__, "Add" DICTIONARY, "[9007199254740993, \"huge\"]", DISP_E_EXCEPTION, nullptr},
      {__LINE__, "Count" DICTIONARY, "{}", 0, "4"},
  };
  RunSteps(steps, sizeof steps / sizeof steps[0]);
}

// Pattern and Global are set as properties (a put with one value).
TEST_F(BuiltinServersTest, RegExp) {
  const Step steps[] = {
      {__LINE__, "Pattern" REGEXP, "[\"a+b\"]", 0, nullptr},
      {__LINE__, "Pattern" REGEXP, "{}", 0, "a+b"},
      {__LINE__, "Test" REGEXP, "[\"xaab\"]", 0, "-1"},
      {__LINE__, "Test" REGEXP, "[\"xyz\"]", 0, "0"},
      {__LINE__, "Replace" REGEXP, "[\"xaabyab\", \"-\"]", 0, "x-yab"},
      {__LINE__, "Global" REGEXP, "[true]", 0, nullptr},
      {__LINE__, "Replace" REGEXP, "[\"xaabyab\", \"-\"]", 0, "x-y-"},
      {__LINE__, "Pattern" REGEXP, "[\"\xC3\xA9+\"]", 0, nullptr},
      {__LINE__, "Replace" REGEXP, "[\"caf\xC3\xA9\xC3\xA9!\", \"\xE2\x82\xAC\"]", 0, "caf\xE2\x82\xAC!"},
      {__LINE__, "Test" REGEXP, "[\"n\\u00E9\"]", 0, "-1"},
  };
  RunSteps(steps, sizeof steps / sizeof steps[0]);
}

}  // namespace
