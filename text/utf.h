// Conversions between UTF-8 bytes and 16-bit text units.
//
// These are the only text conversions of the library. Both are pure: no locale
// or code page is consulted and no byte-order mark is written, expected or
// stripped. Surrogate units are ordinary values in both directions.
#pragma once

#include <string>
#include <string_view>

namespace pelorin {

// Decodes UTF-8 into 16-bit units. Overlong forms (including the five- and
// six-byte forms) decode to their value and U+D800..U+DFFF decode like any
// other value; a value from U+10000 to U+10FFFF becomes a surrogate pair.
// Throws std::range_error("bad conversion") for a continuation byte in lead
// position, a sequence cut short by the end of the text, a missing
// continuation byte, or a value above U+10FFFF; never returns partial text.
std::u16string Utf8ToWide(std::string_view narrow);

// Encodes every unit on its own (one, two or three bytes; a surrogate unit
// takes the three-byte form). Never fails.
std::string WideToUtf8(std::u16string_view wide);

}  // namespace pelorin
