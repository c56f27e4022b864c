// UTF-8 text decoded into 16-bit units with a NUL unit after them, the form
// COM takes names and strings in.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/text_status.h"

namespace pelorin {

// The units live inside the object for a text of up to kInlineBytes bytes
// and in one heap block beyond that: no text decodes to more units than it
// has bytes, so a buffer of one unit more than the text's bytes always has
// room for the units and the NUL. The object is neither copied nor moved,
// since the units may be inside it.
class DecodedText {
 public:
  static constexpr size_t kInlineBytes = 128;

  // Holds the empty text.
  DecodedText();
  // Frees the heap block, if any.
  ~DecodedText();
  DecodedText(const DecodedText&) = delete;
  DecodedText& operator=(const DecodedText&) = delete;

  // Decodes `narrow`, which need not be followed by a NUL. Returns kOk;
  // kRefused for text that is not UTF-8 (see Utf8ToWide) and kOutOfMemory
  // when a long text's block cannot be had, both leaving the empty text.
  TextStatus Decode(std::string_view narrow);

  // The units, followed by a NUL unit. A caller may write NULs into them
  // (to end a part of the text early).
  char16_t* Units() { return units_; }
  const char16_t* Units() const { return units_; }
  // Units decoded, the NUL after them not counted.
  size_t Size() const { return size_; }
  std::u16string_view View() const { return std::u16string_view(units_, size_); }

 private:
  // Frees the heap block and holds the empty text again.
  void Clear();

  char16_t* heap_ = nullptr;  // owned; from operator new[](std::nothrow)
  char16_t* units_;
  size_t size_ = 0;
  // Last, so that writing past it runs off the object's end, where the
  // address sanitizer and the stack protector look.
  char16_t inline_[kInlineBytes + 1];
};

}  // namespace pelorin
