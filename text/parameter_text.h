// The JSON parameter text of one call: parsed once, read by position.
//
// The parser library stays behind this class, so nothing outside text/ sees
// it. Accessors read the root array only; each is valid only where Kind()
// says the element has that kind (elsewhere they give zero or ""), and an
// index at or past Count() reads as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/text_status.h"

namespace pelorin {

enum class JsonKind : uint8_t { kNull, kFalse, kTrue, kObject, kArray, kString, kNumber };

// A JSON number as the parser stored it.
struct JsonNumber {
  bool isInteger;  // written without fraction or exponent and within 64 bits
  bool isInt32;    // an integer in the signed 32-bit range
  bool isInt64;    // an integer in the signed 64-bit range
  uint64_t bits;   // isInteger: the integer's 64 bits, two's complement
  double value;    // every number: its value as a double
};

class ParameterText {
 public:
  ParameterText();
  ~ParameterText();
  ParameterText(const ParameterText&) = delete;
  ParameterText& operator=(const ParameterText&) = delete;

  // Parses `text`; a null pointer means a call without arguments. Returns
  // kOk; kRefused when the text does not parse or its root is neither an
  // array nor an object without members; kOutOfMemory when memory for the
  // elements, their strings or the parser cannot be had.
  // Parsing does not recurse, so no depth of nesting can exhaust the stack.
  // Anything but kOk leaves no arguments and no memory behind.
  TextStatus Parse(const char* text);

  // Number of arguments: the root array's size, 0 for an empty object root
  // or a null text.
  uint32_t Count() const;

  JsonKind Kind(uint32_t index) const;
  // Only for an element of kind kNumber.
  JsonNumber Number(uint32_t index) const;
  // Only for an element of kind kString: its bytes up to the first NUL,
  // owned by this object.
  const char* String(uint32_t index) const;
  // The same bytes with their count, found when the text was parsed.
  std::string_view StringView(uint32_t index) const;

 private:
  friend class ParameterTextBuilder;

  // How a number element is held.
  enum class NumberForm : uint8_t { kSigned, kUnsigned, kReal };

  // One element of the root array. Only what the accessors read is kept:
  // an array or object element is its kind alone. Sixteen bytes on both
  // targets, which is what a long text of short values costs per value.
  struct Element {
    union {
      int64_t integer;          // kSigned: every integer within int64
      uint64_t unsignedInteger; // kUnsigned: the integers above INT64_MAX
      double real;              // kReal
      const char* string;       // kind kString: in the string chunks or the text's copy
    };
    // kind kString: its bytes up to the first NUL (the parser counts a
    // string's bytes in 32 bits).
    uint32_t stringLength;
    JsonKind kind;
    NumberForm form;  // kind kNumber only
  };
  static_assert(sizeof(Element) <= 16, "a root element takes at most 16 bytes");

  // A block of string bytes; the bytes follow the header.
  struct Chunk {
    Chunk* next;
  };

  // Frees every heap block; afterwards there are no arguments.
  void Clear();
  // Room for `count` elements, inside the object when few. False when the
  // block cannot be had.
  bool ReserveElements(size_t count);
  // Appends an element; false when there is no room and none can be had.
  bool Append(const Element& element);
  // A copy of `length` bytes followed by a NUL, kept until Clear(); null
  // when memory cannot be had.
  const char* KeepString(const char* bytes, size_t length);

  // Short texts use the memory inside the object and touch no heap.
  static constexpr size_t kInlineElements = 16;
  static constexpr size_t kInlineStringBytes = 512;
  static constexpr size_t kChunkBytes = 64 * 1024;
  // From this long a token on, a text made mostly of such tokens is parsed
  // in place (textCopy_).
  static constexpr size_t kInPlaceToken = 64 * 1024;

  Element* elements_;    // inlineElements_ or a block of operator new[]
  size_t capacity_ = kInlineElements;
  uint32_t count_ = 0;
  Chunk* chunks_ = nullptr;  // heap chunks, the newest first
  // A text made mostly of long strings is parsed in a copy of its own,
  // where the parser leaves each string decoded in place: its strings are
  // then neither copied onto the parser's stack nor into the chunks.
  char* textCopy_ = nullptr;  // owned, operator new[](std::nothrow); or null
  char* next_;               // free room of the newest chunk (or inline)
  char* end_;
  Element inlineElements_[kInlineElements];
  char inlineStrings_[kInlineStringBytes];
};

}  // namespace pelorin
