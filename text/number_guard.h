// A check made on the parameter text before the JSON parser sees it.
//
// The parser keeps a number's decimal exponent in a 32-bit int: it adds the
// written exponent to minus the count of fraction digits it used, and for a
// positive exponent compares it against 308 plus that count. A negative
// exponent near -2^31 together with a few fraction digits, such as
// 0.0000000001e-2147483639, overflows that sum; the parser then reads a power
// of ten far outside its table (a wrong value in a 32-bit process, a crash in
// a 64-bit one). Texts holding such a number are refused instead.
#pragma once

namespace pelorin {

// False when some number in the NUL-terminated `text` would overflow the
// parser's exponent arithmetic. Only what stands outside strings is looked
// at, and nothing else of the grammar is checked: whether the text is JSON
// is the parser's to say.
bool NumbersFitParser(const char* text);

}  // namespace pelorin
