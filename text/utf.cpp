#include "text/utf.h"

#include <stdexcept>

namespace pelorin {

// Placeholder until the decoder lands: ASCII only.
std::u16string Utf8ToWide(std::string_view narrow) {
  std::u16string wide;
  for (unsigned char c : narrow) {
    if (c > 0x7F) throw std::range_error("bad conversion");
    wide.push_back(c);
  }
  return wide;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string narrow;
  for (char16_t u : wide) narrow.push_back(static_cast<char>(u));
  return narrow;
}

}  // namespace pelorin
