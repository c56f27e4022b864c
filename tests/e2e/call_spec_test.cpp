#include "bridge/call_spec.h"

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
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    const CallSpec spec = SplitCallSpec(c.text);
    EXPECT_EQ(spec.methodName, c.method);
    EXPECT_EQ(spec.clsidText, c.clsid);
  }
}

}  // namespace
}  // namespace pelorin
