#include "text/json_extent.h"

#include <algorithm>

#include "text/word_scan.h"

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

// Passes over the bytes of a string that are neither its closing quote, a
// backslash nor the NUL, whole aligned words of them at a time
// (word_scan::SkipPlainWords); returns the first byte that may be one of
// them.
PELORIN_READS_WHOLE_WORDS const char* SkipPlainStringBytes(const char* p) {
  return word_scan::SkipPlainWords(
      p, [](char c) { return c == '\0' || c == '"' || c == '\\'; },
      [](word_scan::Word w) {
        return (word_scan::ZeroBytes(w) | word_scan::BytesEqual(w, '"') |
                word_scan::BytesEqual(w, '\\')) != 0;
      });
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
        for (++p;; ++p) {
          p = SkipPlainStringBytes(p);
          if (*p == '\0' || *p == '"') break;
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
  extent.length = static_cast<size_t>(p - text);
  return extent;
}

}  // namespace pelorin
