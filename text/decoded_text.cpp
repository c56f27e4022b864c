/*
 * Converts UTF-8 to NUL-terminated 16-bit units, resetting to the inline buffer first so an
 * earlier heap block is never leaked.
 */
#include "text/decoded_text.h"

#include <new>

#include "text/utf.h"

namespace pelorin {

DecodedText::DecodedText() : units_(inline_) { inline_[0] = u'\0'; }

DecodedText::~DecodedText() { delete[] heap_; }

void DecodedText::Clear() {
  delete[] heap_;
  heap_ = nullptr;
  units_ = inline_;
  size_ = 0;
  inline_[0] = u'\0';
}

TextStatus DecodedText::Decode(std::string_view narrow) {
  Clear();
  // 128 bytes still fit inline with the NUL; 129 allocate 130 units.
  if (narrow.size() > kInlineBytes) {
    heap_ = new (std::nothrow) char16_t[narrow.size() + 1];
    // units_ still points at the empty inline_ here.
    if (heap_ == nullptr) return TextStatus::kOutOfMemory;
    units_ = heap_;
  }
  size_t size = 0;
  if (!Utf8ToWide(narrow, units_, size)) {
    Clear();
    return TextStatus::kRefused;
  }
  // Set only on success, so a refusal leaves size 0.
  size_ = size;
  units_[size_] = u'\0';
  return TextStatus::kOk;
}

}  // namespace pelorin
