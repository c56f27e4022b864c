#include "bridge/call_spec.h"

#include <cstring>

#include "text/utf.h"

namespace pelorin {

CallSpec SplitCallSpec(std::u16string_view text) {
  const size_t bar = text.find(u'|');
  if (bar == std::u16string_view::npos) return CallSpec{text, text};
  return CallSpec{text.substr(0, bar), text.substr(bar + 1)};
}

DecodedCallSpec::DecodedCallSpec(const char* spec) {
  const std::string_view narrow(spec, std::strlen(spec));
  // No text decodes to more units than it has bytes; one more for the NUL.
  char16_t* units = inline_;
  if (narrow.size() + 1 > kInlineUnits) {
    heap_.reset(new char16_t[narrow.size() + 1]);
    units = heap_.get();
  }
  const size_t length = Utf8ToWide(narrow, units);
  units[length] = u'\0';
  parts_ = SplitCallSpec(std::u16string_view(units, length));
  if (parts_.methodName.size() != length) units[parts_.methodName.size()] = u'\0';
}

}  // namespace pelorin
