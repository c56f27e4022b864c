#include "text/json_extent.h"

#include <algorithm>

namespace pelorin {
namespace {

// The bytes that end a run outside strings.
bool EndsRun(char c) {
  switch (c) {
    case '\0': case '"': case '[': case ']': case '{': case '}': case ',': case ':':
    case ' ': case '\t': case '\n': case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

JsonExtent MeasureJson(const char* text) {
  JsonExtent extent;
  size_t depth = 0;
  const char* p = text;
  while (*p != '\0') {
    const char* const start = p;
    switch (*p) {
      case '"':
        for (++p; *p != '\0' && *p != '"'; ++p) {
          if (*p == '\\' && p[1] != '\0') ++p;
        }
        if (*p == '"') ++p;
        break;
      case '[': case '{':
        ++p;
        extent.deepest = std::max(extent.deepest, ++depth);
        continue;
      case ']': case '}':
        ++p;
        if (depth > 0) --depth;
        continue;
      case ',':
        ++p;
        if (depth == 1) ++extent.rootElements;
        continue;
      case ':': case ' ': case '\t': case '\n': case '\r':
        ++p;
        continue;
      default:
        while (!EndsRun(*p)) ++p;
        break;
    }
    extent.longestToken = std::max(extent.longestToken, static_cast<size_t>(p - start));
  }
  return extent;
}

}  // namespace pelorin
