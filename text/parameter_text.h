// The JSON parameter text of one call: parsed once, read by position.
//
// The parser library stays behind this class, so nothing outside text/ sees
// it. Accessors read the root array only; each is valid only where Kind()
// says the element has that kind (elsewhere they give zero or ""), and an
// index at or past Count() reads as null.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin {

enum class JsonKind { kNull, kFalse, kTrue, kObject, kArray, kString, kNumber };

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
  // false when the text does not parse or its root is neither an array nor
  // an object without members, and for a number beyond the parser's exponent
  // arithmetic (text/number_guard.h). Parsing does not recurse, so no depth
  // of nesting can exhaust the stack. Allocation failure throws
  // std::bad_alloc and leaves no arguments.
  bool Parse(const char* text);

  // Number of arguments: the root array's size, 0 for an empty object root
  // or a null text.
  uint32_t Count() const;

  JsonKind Kind(uint32_t index) const;
  // Only for an element of kind kNumber.
  JsonNumber Number(uint32_t index) const;
  // Only for an element of kind kString: its bytes up to the first NUL,
  // owned by this object.
  const char* String(uint32_t index) const;

 private:
  struct Document;

  // Destroys the document, if any; afterwards there are no arguments.
  void Clear();

  // The parser's document is built in place in `storage_` by Parse() and
  // lives until the next Parse() or destruction; null before, and after a
  // refused text. Its memory pool and parse stacks start in buffers inside
  // it, so a short text parses without touching the heap. The size covers
  // the document on 32- and 64-bit targets; its definition checks that.
  static constexpr std::size_t kStorageSize = 3840;
  static constexpr std::size_t kStorageAlign = 16;
  alignas(kStorageAlign) unsigned char storage_[kStorageSize];
  Document* document_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace pelorin
