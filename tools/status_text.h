// One line that names a status of Invoke and says what it means.
#pragma once

#include <cstdint>
#include <string>

namespace pelorin_call {

// For the library's own statuses 1, 3 and 4 a plain explanation; for an
// HRESULT its hex value and message, e.g. "0x800A0035: File not found", with
// what the library means by it when it is one the library itself returns.
// UTF-8, no line break.
std::string DescribeStatus(int32_t status);

// A status or HRESULT as eight hex digits: "0x80040154".
std::string HexText(int32_t value);

// An HRESULT in hex with its message: "0x80040154 (Class not registered)".
std::string HresultText(int32_t hr);

}  // namespace pelorin_call
