// A text made of one part said over and over: deep nesting, long runs.
#pragma once

#include <cstddef>
#include <string>

namespace pelorin::test {

inline std::string Repeat(const std::string& part, size_t times) {
  std::string text;
  text.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

}  // namespace pelorin::test
