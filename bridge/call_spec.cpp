#include "bridge/call_spec.h"

namespace pelorin {

CallSpec SplitCallSpec(const std::u16string& text) {
  const size_t bar = text.find(u'|');
  if (bar == std::u16string::npos) return CallSpec{text, text};
  return CallSpec{text.substr(0, bar), text.substr(bar + 1)};
}

}  // namespace pelorin
