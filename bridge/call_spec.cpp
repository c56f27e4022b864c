/*
 * Splits a call text at its first bar into two views of the one decoded buffer.
 */
#include "bridge/call_spec.h"

#include <cstring>

namespace pelorin {

// The views are made from pointer and length: substr could throw.
CallSpec SplitCallSpec(std::u16string_view text) {
  const size_t bar = text.find(u'|');
  if (bar == std::u16string_view::npos) return CallSpec{text, text};
  return CallSpec{std::u16string_view(text.data(), bar),
                  std::u16string_view(text.data() + bar + 1, text.size() - bar - 1)};
}

TextStatus DecodedCallSpec::Decode(const char* spec) {
  // The split comes before the status check so that a failed decode leaves no views of the former
  // text.
  const TextStatus decoded = text_.Decode(std::string_view(spec, std::strlen(spec)));
  parts_ = SplitCallSpec(text_.View());
  if (decoded != TextStatus::kOk) return decoded;
  if (parts_.methodName.size() != text_.Size()) {
    // Sizes differ only when a bar was found: in "Add|X" unit 3 becomes NUL.
    text_.Units()[parts_.methodName.size()] = u'\0';
  }
  return TextStatus::kOk;
}

}  // namespace pelorin
