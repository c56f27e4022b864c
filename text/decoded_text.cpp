#include "text/decoded_text.h"

#include "text/utf.h"

namespace pelorin {

DecodedText::DecodedText(std::string_view narrow) : units_(inline_), size_(0) {
  if (narrow.size() > kInlineBytes) {
    heap_.reset(new char16_t[narrow.size() + 1]);
    units_ = heap_.get();
  }
  size_ = Utf8ToWide(narrow, units_);
  units_[size_] = u'\0';
}

}  // namespace pelorin
