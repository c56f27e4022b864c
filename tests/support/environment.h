// Settings a test run takes from the environment.
#pragma once

#include <cstdlib>

namespace pelorin::test {

// The number in environment variable `name` (decimal, or 0x... hex), or
// `fallback` when it is not set.
inline long EnvironmentNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtol(text, nullptr, 0) : fallback;
}

}  // namespace pelorin::test
