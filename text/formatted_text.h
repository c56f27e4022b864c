// A short text the library formats itself (a number, a date), held inside
// the object: making one allocates nothing and cannot fail.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelorin {

class FormattedText {
 public:
  // The longest text: a double in fixed notation has up to 309 integer
  // digits, and a sign, the point and six fraction digits besides.
  static constexpr size_t kCapacity = 320;

  std::string_view View() const { return std::string_view(text_, size_); }
  size_t Size() const { return size_; }

  // Where a formatter writes, and the end of the room it has.
  char* Begin() { return text_; }
  char* End() { return text_ + kCapacity; }
  // The text is [Begin(), last).
  void SetEnd(const char* last) { size_ = static_cast<size_t>(last - text_); }

 private:
  size_t size_ = 0;
  char text_[kCapacity];
};

}  // namespace pelorin
