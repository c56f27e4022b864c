// Why a JSON parameter text is refused, in words a host's author can act on:
// where it stops parsing, or what its root is instead of an array.
// pelorin-call explains a failed call with it; the call flow does not use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin {

// The root value of a text that parses.
enum class JsonRoot : uint8_t {
  kNull, kFalse, kTrue, kNumber, kString, kArray, kEmptyObject, kObject,
};

struct JsonDiagnosis {
  bool parses;
  // When it does not parse: the byte offset where the parser stopped, and
  // its message (English, a static text).
  size_t errorOffset;
  const char* error;
  // When it parses: its root value.
  JsonRoot root;
};

// Parses the NUL-terminated `text` (not null) as the parameter text is
// parsed, without recursion and without keeping a document.
JsonDiagnosis DiagnoseJson(const char* text);

// "a number", "an object with members", ...: the root in words.
const char* JsonRootWords(JsonRoot root);

}  // namespace pelorin
