// The library's decoder as the tests use it to make their expected units:
// the whole text into a string of its own.
#pragma once

#include <string>
#include <string_view>

#include "text/utf.h"

namespace pelorin::test {

// Sets `wide` to the units of all of `bytes`; false (and `wide` unspecified)
// for text the decoder refuses.
inline bool DecodeWhole(std::string_view bytes, std::u16string& wide) {
  wide.assign(bytes.size(), u'\0');
  size_t count = 0;
  if (!Utf8ToWide(bytes, wide.data(), count)) return false;
  wide.resize(count);
  return true;
}

}  // namespace pelorin::test
