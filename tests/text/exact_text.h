// Copies of texts in blocks of exactly their size: nothing follows the last
// byte or unit, not even a NUL, so that code reading one past the end of a
// view reads outside the block, where the address sanitizer sees it.
#pragma once

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace pelorin::test {

template <typename Unit>
class ExactText {
 public:
  explicit ExactText(std::basic_string_view<Unit> text)
      : units_(new Unit[text.size()]), size_(text.size()) {
    std::copy(text.begin(), text.end(), units_.get());
  }
  operator std::basic_string_view<Unit>() const {  // NOLINT: used as a view
    return std::basic_string_view<Unit>(units_.get(), size_);
  }

 private:
  std::unique_ptr<Unit[]> units_;
  size_t size_;
};

using ExactBytes = ExactText<char>;
using ExactUnits = ExactText<char16_t>;

// A NUL-terminated copy of a text placed `offset` bytes into a block of its
// own, so that a test can read the same text at every alignment.
class TextAtOffset {
 public:
  TextAtOffset(std::string_view text, size_t offset)
      : block_(offset + text.size() + 1, '\0'), offset_(offset) {
    std::copy(text.begin(), text.end(), block_.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  const char* c_str() const { return block_.data() + offset_; }

 private:
  std::vector<char> block_;
  size_t offset_;
};

}  // namespace pelorin::test
