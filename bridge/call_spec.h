// The call specification: "method|CLSID text".
#pragma once

#include <string>

namespace pelorin {

struct CallSpec {
  std::u16string methodName;  // everything before the first '|'
  std::u16string clsidText;   // everything after it, later '|' included
};

// Splits at the first '|'. A text without one gives the whole text as both
// the method name and the CLSID text.
CallSpec SplitCallSpec(const std::u16string& text);

}  // namespace pelorin
