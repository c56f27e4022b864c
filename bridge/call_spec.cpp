#include "bridge/call_spec.h"

#include <cstring>

namespace pelorin {

CallSpec SplitCallSpec(std::u16string_view text) {
  const size_t bar = text.find(u'|');
  if (bar == std::u16string_view::npos) return CallSpec{text, text};
  return CallSpec{text.substr(0, bar), text.substr(bar + 1)};
}

DecodedCallSpec::DecodedCallSpec(const char* spec)
    : text_(std::string_view(spec, std::strlen(spec))),
      parts_(SplitCallSpec(text_.View())) {
  if (parts_.methodName.size() != text_.Size()) {
    text_.Units()[parts_.methodName.size()] = u'\0';
  }
}

}  // namespace pelorin
