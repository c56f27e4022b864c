// What reading or making a text came to. Nothing in text/ throws: a text
// that cannot be taken and memory that cannot be had are returned as these.
#pragma once

namespace pelorin {

enum class TextStatus {
  kOk,
  // The text is not what the reader takes: bytes that are not UTF-8 for a
  // decoder, a text that does not parse (or is no argument list) for the
  // parameter text. Nothing is kept.
  kRefused,
  // Memory for the result could not be had. Nothing is kept.
  kOutOfMemory,
};

}  // namespace pelorin
