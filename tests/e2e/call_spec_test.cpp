/*
 * Checks how a call text is cut into a method name and a class text, first on UTF-16 input through
 * SplitCallSpec, then on UTF-8 bytes through DecodedCallSpec. The second test calls Decode before
 * it reads the parts, and expects the same cut plus a NUL after each part.
 */
#include "bridge/call_spec.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

struct SplitCase {
  const char16_t* text;
  const char16_t* method;
  const char16_t* clsid;
};

TEST(CallSpecTest, SplitsAtTheFirstBar) {
  const SplitCase cases[] = {
      {u"Add|{ABC}", u"Add", u"{ABC}"},
      {u"Add", u"Add", u"Add"},              // no bar: both are the whole text
      {u"Add|A|B", u"Add", u"A|B"},          // later bars stay in the class
      {u"", u"", u""},
      {u"Add|", u"Add", u""},
      {u"|{ABC}", u"", u"{ABC}"},
      {u"|", u"", u""},
      {u"M\u00e9|x", u"M\u00e9", u"x"},
  };
  for (const SplitCase& c : cases) {
    // Narrows each UTF-16 unit to one char, so é becomes the single byte E9; this affects only the
    // trace, not the comparison.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    const CallSpec spec = SplitCallSpec(c.text);
    EXPECT_EQ(spec.methodName, c.method);
    EXPECT_EQ(spec.clsidText, c.clsid);
  }
}

TEST(CallSpecTest, DecodedTextEndsTheMethodNameWithANul) {
  struct Case {
    std::string spec;
    std::u16string method;
    std::u16string clsid;
  };
  const std::string longClass(300, 'c');  // beyond the inline buffer
  const Case cases[] = {
      {"Add|{ABC}", u"Add", u"{ABC}"},
      {"Add", u"Add", u"Add"},
      {"|x", u"", u"x"},
      {"", u"", u""},
      {"Gr\xC3\xBC\xC3\x9F|x|y", u"Gr\u00fc\u00df", u"x|y"},
      {"M|" + longClass, u"M", std::u16string(longClass.begin(), longClass.end())},
      {longClass, std::u16string(longClass.begin(), longClass.end()),
       std::u16string(longClass.begin(), longClass.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.substr(0, 40));
    DecodedCallSpec decoded;
    // Stops the test on failure, since the checks below are meaningful only after a successful
    // decode.
    ASSERT_EQ(decoded.Decode(c.spec.c_str()), TextStatus::kOk);
    EXPECT_EQ(decoded.Parts().methodName, c.method);
    EXPECT_EQ(decoded.Parts().clsidText, c.clsid);
    EXPECT_EQ(std::u16string(decoded.MethodName()), c.method);  // read to its NUL
    // Reads one unit past the view, index 5 for "{ABC}", so a NUL must be stored there.
    EXPECT_EQ(decoded.Parts().clsidText.data()[c.clsid.size()], u'\0');
  }
  // The bytes before the stray 0x80 are valid, yet no partial "Add" may remain: a refusal leaves
  // both parts empty.
  DecodedCallSpec refused;
  EXPECT_EQ(refused.Decode("Add|\x80"), TextStatus::kRefused);
  EXPECT_EQ(refused.Parts().methodName, u"");
  EXPECT_EQ(refused.Parts().clsidText, u"");
}

}  // namespace
}  // namespace pelorin
