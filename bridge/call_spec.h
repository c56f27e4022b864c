// The call text Invoke receives as `spec`: "method|CLSID text".
#pragma once

#include <string_view>

#include "text/decoded_text.h"
#include "text/text_status.h"

namespace pelorin {

// Views into the text that was split; they live as long as that text.
struct CallSpec {
  std::u16string_view methodName;  // everything before the first '|'
  std::u16string_view clsidText;   // everything after it, later '|' included
};

// Splits at the first '|'. A text without one gives the whole text as both
// the method name and the CLSID text.
CallSpec SplitCallSpec(std::u16string_view text);

// The call text decoded from UTF-8 and split. The method name is
// NUL-terminated in place (over the bar), as COM takes names, and so is the
// CLSID text.
class DecodedCallSpec {
 public:
  // Holds the empty call text.
  DecodedCallSpec() : parts_(SplitCallSpec(text_.View())) {}
  // Decodes and splits the NUL-terminated `spec`. Returns kOk; kRefused for
  // text that is not UTF-8 and kOutOfMemory when a long text's memory
  // cannot be had, both leaving the empty call text.
  TextStatus Decode(const char* spec);
  DecodedCallSpec(const DecodedCallSpec&) = delete;
  DecodedCallSpec& operator=(const DecodedCallSpec&) = delete;

  const CallSpec& Parts() const { return parts_; }
  // Parts().methodName, followed by a NUL unit.
  const char16_t* MethodName() const { return parts_.methodName.data(); }

 private:
  DecodedText text_;
  CallSpec parts_;
};

}  // namespace pelorin
