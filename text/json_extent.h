// What a JSON text can ask of the parser's memory, read in one quick pass
// before it is parsed.
#pragma once

#include <cstddef>

namespace pelorin {

// Upper bounds over any prefix of the text that the parser accepts, so they
// hold for a text it refuses partway too. The pass knows strings (a quote
// opens one, a backslash takes the byte after it, the next quote ends it)
// and brackets, and nothing else of the grammar.
struct JsonExtent {
  // Elements the root array can have: the commas at depth 1, plus one.
  size_t rootElements = 1;
  // The deepest nesting of brackets ([ and { alike; a closing bracket
  // without an open one is not counted).
  size_t deepest = 0;
  // Bytes of the longest string, its quotes included (an unclosed one runs
  // to the end of the text), or of the longest run of bytes outside strings
  // that are neither brackets, commas, colons nor white space (a number or a
  // literal is such a run, or part of one).
  size_t longestToken = 0;
  // Bytes of the whole text, its NUL not counted.
  size_t length = 0;
};

// Measures the NUL-terminated `text`.
JsonExtent MeasureJson(const char* text);

}  // namespace pelorin
