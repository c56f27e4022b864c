/*
 * Turns a seed and a list of class shapes into a repeatable stream of calls, part well formed and
 * part damaged. CallGenerator::Next drives it: it picks a class shape or none, a member name and a
 * class text, joins them with a bar, then builds a JSON parameter text from the member's declared
 * types. The random choices all draw from the one engine random_, so a draw added, dropped or
 * moved changes the calls that follow for the same seed. IsForbiddenCall stands apart: Next
 * returns its calls without consulting it.
 */
#include "tests/reliability/call_generator.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace pelorin::reliability {
namespace {

std::string Quoted(const std::string& body) { return "\"" + body + "\""; }

// to_chars writes the shortest text that reads back as the same double, at most 24 characters, so
// the buffer cannot run out. std::to_string would turn 1e-20 into 0.000000.
std::string FromDouble(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Decodes every form the library decodes and more (overlong forms, which the
// library refuses, as their value), so that the guard below sees any name
// the library could look up. Bytes that do not decode are kept as
// themselves: such a call text is refused before any call.
std::u32string PermissiveDecode(const std::string& text) {
  std::u32string decoded;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2
              : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
    // Keeps the payload bits of the lead byte: 0x1F for one extra byte, 0x0F for two. E4 B8 AD
    // starts as 4, becomes 0x138 and ends as 0x4E2D; the overlong C1 81 gives 0x41, the letter A.
    char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    size_t j = i + 1;
    for (; extra > 0 && j < text.size(); --extra, ++j) {
      value = (value << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    decoded.push_back(value);
    i = j;
  }
  return decoded;
}

const char* const kNumbers[] = {
    "0", "-0", "1", "-1", "7", "127", "128", "255", "256", "-129", "32767",
    "32768", "65535", "65536", "-32769", "2147483647", "2147483648",
    "-2147483648", "-2147483649", "4294967295", "4294967296",
    "9007199254740993", "9223372036854775807", "9223372036854775808",
    "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
    "18446744073709551616", "123456789012345678901234567890", "0.5", "2.9",
    "-2.5", "1e3", "1E-3", "-0.0", "1.5e10", "1e19", "-1e19", "1e300",
    "-1e300", "1e-320", "4.9e-324", "1.7976931348623157e308", "1e400",
    "3.4028235e38", "3.5e38", "922337203685.4775807", "45000.75",
    "-657434", "2958466", "2958465.99999", "0.00001",
};

// JSON string source, already escaped: no piece has a bare quote or ends in an unpaired backslash,
// so joined pieces cannot close the string early. Neighbours can combine, though: byte C3 followed
// by byte 80 is a valid two-byte character.
const char* const kStringPieces[] = {
    "text", "Key", "a", "", " ", "C:\\\\dir", "file.txt", "\\\\", "\\\"",
    "\\n\\t", "\\u0041", "\\u0000", "a\\u0000b", "\\u00e9", "\\ud83d\\ude00",
    "\\ud800",           // lone surrogate escape: the parse refuses it
    "\\udc00x",          // lone low surrogate escape
    "\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80",
    "\xED\xA0\x80",      // an encoded surrogate, which decodes
    "\xC0\xAF",          // an overlong form: the conversion refuses it
    "\xFF", "\x80", "\xC3", "\xE4\xB8", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
    "\t",                // raw control character: the parse refuses it
    "2024-02-29T12:34:56", "2024-02-29", "1899-12-30 00:00:00",
    "0100-01-01", "9999-12-31T23:59:59", "2024-13-01", "2024-02-30",
    "2024-02-29T24:00:00", "20240229", "-1", "1.5", "true", "null",
    "|", "Scripting.Dictionary", "{EE09B103-97E0-11CF-978F-00A02463E06F}",
    // Texts a server may read as numbers or dates.
    "nan", "inf", "-inf", "1e308", "-1e308", "1e-310", "0x7fffffff", "0x8000",
    "-657435", "-657434.5", "2958465.999999", "2958466", "-12.34", "1,2,3",
    "<null>", "\\0",
};

// Numbers that read as VARTYPEs, flag bits included.
uint32_t TypeCode(uint32_t pick) {
  static const uint16_t kCodes[] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 36, 64,
      65, 66, 67, 68, 69, 70, 71, 72, 0xFFF, 0xFFFF,
  };
  static const uint16_t kFlags[] = {0, VT_BYREF, VT_ARRAY, VT_VECTOR,
                                    VT_BYREF | VT_ARRAY};
  // The remainder picks the code and the quotient the flags, so picks 0 to 219 give each of the 44
  // by 5 pairs once. Pick 47 gives code 3 with VT_BYREF, which is 16387.
  return kCodes[pick % std::size(kCodes)] |
         kFlags[(pick / std::size(kCodes)) % std::size(kFlags)];
}

}  // namespace

std::string FittingValue(VARTYPE type) {
  // The mask drops VT_BYREF, VT_ARRAY and VT_VECTOR, so VT_BSTR | VT_BYREF gets the same text as
  // VT_BSTR.
  switch (type & VT_TYPEMASK) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4:
    case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
    case VT_USERDEFINED: case VT_VARIANT:
      return "7";
    case VT_R4: case VT_R8: case VT_CY:
      return "2.5";
    case VT_BSTR: case VT_LPSTR: case VT_LPWSTR:
      return Quoted("text");
    case VT_BOOL:
      return "true";
    case VT_DATE:
      return Quoted("2024-02-29T12:34:56");
    default:
      return "null";
  }
}

const std::vector<std::string>& KindSamples() {
  static const std::vector<std::string> samples = {
      "null", "true", "false", "0", "-1", "2147483648", "-2147483649",
      "4294967295", "9223372036854775807", "18446744073709551615",
      "18446744073709551616", "2.5", "-0.0", "1e300", "4.9e-324",
      Quoted(""), Quoted("text"), Quoted("\xC3\xA9\xE4\xB8\xAD"),
      Quoted("a\\u0000b"), Quoted("\xFF"), Quoted("2024-02-29T12:34:56"),
      Quoted("2024-02-29"), "[]", "[1,\"x\"]", "{}", "{\"a\":1}",
  };
  return samples;
}

CallGenerator::CallGenerator(uint64_t seed, std::vector<ClassShape> classes)
    : random_(seed), classes_(std::move(classes)) {
  junkClassTexts_ = {
      "{00000000-0000-0000-0000-000000000000}",
      "EE09B103-97E0-11CF-978F-00A02463E06F",   // unbraced: not accepted
      "{EE09B103-97E0-11CF-978F-00A02463E06}",  // one digit short
      "{EE09B103-97E0-11CF-978F-00A02463E06F}x",
      "Scripting.Dictionary ", " Scripting.Dictionary", "Scripting.",
      "No.Such.Class", "\xC3\xA9t\xC3\xA9", "{", "}", "|", "||", "a|b",
      std::string(3000, 'X'),
  };
  // RandomString draws from random_, so these eight texts use up part of the seed's sequence
  // before the first Next.
  for (int i = 0; i < 8; ++i) junkClassTexts_.push_back(RandomString());
}

// Returns 0 to bound - 1; bound must not be 0, as the modulo would be undefined. The plain modulo
// gives the same result on every standard library, which std::uniform_int_distribution does not
// promise.
uint32_t CallGenerator::Below(uint32_t bound) {
  return static_cast<uint32_t>(random_() % bound);
}

std::string CallGenerator::ClassText(const ClassShape* shape) {
  if (shape == nullptr) return junkClassTexts_[Below(junkClassTexts_.size())];
  return shape->classTexts[Below(shape->classTexts.size())];
}

// Works on a copy, so the shape's name stays intact. The result can still be a usable name in
// another letter case, or gain a bar that moves the start of the class text.
std::string CallGenerator::MutateName(std::string name) {
  if (name.empty()) return "x";
  const size_t at = Below(name.size());
  switch (Below(8)) {
    case 0: name[at] ^= 0x20; break;                 // letter case
    case 1: name.erase(at, 1); break;
    case 2: name.insert(at, 1, static_cast<char>(' ' + Below(95))); break;
    case 3: name.pop_back(); break;
    case 4: name += name; break;
    case 5: name.insert(at, "\xC3\xA9"); break;
    case 6: name.insert(at, 1, static_cast<char>(0x80 + Below(0x80))); break;
    default: name = std::string(1000 + Below(20000), name[at]); break;
  }
  return name;
}

// Sets *member only when the declared name goes out unchanged; a made-up or mutated name leaves it
// null, and Parameters then has no declared types to follow. The pointer leads into classes_, so
// it must not outlive the generator.
std::string CallGenerator::MemberName(const ClassShape* shape,
                                      const MemberShape** member) {
  *member = nullptr;
  if (shape == nullptr || shape->members.empty() || Chance(5)) {
    return Chance(50) ? "Count" : RandomString();
  }
  const MemberShape& chosen = shape->members[Below(shape->members.size())];
  if (Chance(12)) return MutateName(chosen.name);
  *member = &chosen;
  return chosen.name;
}

std::string CallGenerator::RandomNumber() {
  switch (Below(6)) {
    case 5:
      return std::to_string(TypeCode(static_cast<uint32_t>(random_())));
    case 4: {
      // Number texts the parser must take apart digit by digit: long
      // mantissas and exponents far outside any range.
      const std::string digits(1 + Below(800), static_cast<char>('0' + Below(10)));
      // With digits 000 the forms are 1000, -0.0001, 1e9000 or 1e-9000, 9000.5e-12 and 0.5E+000.
      // The leading 1 or 9 avoids a leading zero, which JSON forbids, and the closing 1 keeps the
      // fraction from being zero.
      switch (Below(5)) {
        case 0: return "1" + digits;
        case 1: return "-0." + digits + "1";
        case 2: return "1e" + std::string(Chance(50) ? "-" : "") + "9" + digits;
        case 3: return "9" + digits + ".5e-" + std::to_string(Below(400));
        default: return "0.5E+" + digits;
      }
    }
    case 0: {
      // Shifting by 0 to 63 bits spreads the values over all magnitudes; unshifted draws would
      // nearly all have 18 or 19 digits. The sign survives: a negative draw shifted by 63 gives
      // -1.
      const int64_t value = static_cast<int64_t>(random_()) >> Below(64);
      return std::to_string(value);
    }
    case 1:
      // The top 53 bits over 2^53 give a fraction in [0, 1), moved to [-0.5, 0.5) and scaled by
      // 2^-70 to 2^69. Fraction 0.75 with exponent 4 gives 0.25 * 16 = 4.
      return FromDouble(std::ldexp(static_cast<double>(random_() >> 11) /
                                       static_cast<double>(1ull << 53) -
                                       0.5,
                                   static_cast<int>(Below(140)) - 70));
    default:
      return kNumbers[Below(std::size(kNumbers))];
  }
}

std::string CallGenerator::RandomString() {
  std::string body;
  const uint32_t pieces = Chance(3) ? 200 + Below(3000) : Below(4);
  for (uint32_t i = 0; i < pieces; ++i) {
    body += kStringPieces[Below(std::size(kStringPieces))];
  }
  return body;
}

std::string CallGenerator::RandomValue(int depth) {
  // From depth 4 on, the bound of 7 leaves out arrays and objects, which ends the recursion:
  // starting at depth 0, at most four containers nest.
  switch (Below(depth < 4 ? 9 : 7)) {
    case 0: return "null";
    case 1: return "true";
    case 2: return "false";
    case 3: case 4: return RandomNumber();
    case 5: case 6: return Quoted(RandomString());
    case 7: {
      std::string text = "[";
      for (uint32_t n = Below(4), i = 0; i < n; ++i) {
        text += (i ? "," : "") + RandomValue(depth + 1);
      }
      return text + "]";
    }
    default: {
      std::string text = "{";
      for (uint32_t n = Below(3), i = 0; i < n; ++i) {
        text += (i ? "," : "") + Quoted(RandomString()) + ":" +
                RandomValue(depth + 1);
      }
      return text + "}";
    }
  }
}

// The second chance applies to what the first leaves: 45% of the values ignore the type, 16.5% are
// samples and 38.5% follow the type.
std::string CallGenerator::Value(VARTYPE type, int depth) {
  if (Chance(45)) return RandomValue(depth);
  if (Chance(30)) return KindSamples()[Below(KindSamples().size())];
  switch (type & VT_TYPEMASK) {
    case VT_BSTR: case VT_LPSTR: case VT_LPWSTR: case VT_DATE:
      return Quoted(RandomString());
    case VT_BOOL:
      return Chance(50) ? "true" : "false";
    case VT_DISPATCH: case VT_UNKNOWN:
      return "null";
    default:
      return Chance(80) ? RandomNumber() : FittingValue(type);
  }
}

std::string CallGenerator::Parameters(const MemberShape* member) {
  if (Chance(2)) return Chance(50) ? "{}" : " { } ";
  // A known member gets its declared count 85% of the time; otherwise 0 to 4 values, possibly too
  // few or too many.
  size_t count = member != nullptr && Chance(85) ? member->paramTypes.size()
                                                 : Below(5);
  std::string text = Chance(10) ? " [ " : "[";
  for (size_t k = 0; k < count; ++k) {
    const VARTYPE type =
        member != nullptr && k < member->paramTypes.size()
            ? member->paramTypes[k]
            : static_cast<VARTYPE>(VT_VARIANT);
    text += (k ? "," : "") + Value(type, 0);
  }
  return text + "]";
}

std::string CallGenerator::MutateText(std::string text) {
  // Offset 0 is valid for insert and substr even on an empty text, so those cases need no check of
  // their own.
  const size_t at = text.empty() ? 0 : Below(text.size());
  switch (Below(9)) {
    case 0: text.resize(at); break;                  // cut short
    // Starts at 1 because a NUL would end the text early once it is passed on as a C string.
    case 1: text.insert(at, 1, static_cast<char>(1 + Below(255))); break;
    case 2: if (!text.empty()) text.erase(at, 1); break;
    case 3: if (!text.empty()) text[at] = static_cast<char>(1 + Below(255)); break;
    case 4: text.insert(at, text.substr(at, Below(16))); break;
    case 5: text = "[" + text + "]"; break;
    case 6: text = "\xEF\xBB\xBF" + text; break;     // byte-order mark
    case 7: text += Chance(50) ? " x" : ","; break;
    default: text.insert(at, "\xC3"); break;
  }
  return text;
}

std::string CallGenerator::Huge() {
  // Gives 50000 to 199999. The single string is five times as long, and the object forms use an
  // eighth: 6250 to 24999 levels or keys.
  const uint32_t size = 50000 + Below(150000);
  switch (Below(6)) {
    case 0: {                                        // many elements
      std::string text = "[";
      for (uint32_t i = 0; i < size; ++i) text += i ? ",1" : "1";
      return text + "]";
    }
    case 1:                                          // one long string
      return "[" + Quoted(std::string(size * 5, 'w')) + "]";
    case 2:                                          // deep, closed
      return "[" + std::string(size, '[') + std::string(size, ']') + "]";
    case 3:                                          // deep, cut off
      return std::string(size, '[');
    case 4: {                                        // deep objects
      std::string text = "[";
      for (uint32_t i = 0; i < size / 8; ++i) text += "{\"a\":";
      text += "1";
      for (uint32_t i = 0; i < size / 8; ++i) text += "}";
      return text + "]";
    }
    default: {                                       // wide object
      std::string text = "{";
      for (uint32_t i = 0; i < size / 8; ++i) {
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" +
                std::to_string(i);
      }
      return text + "}";
    }
  }
}

GeneratedCall CallGenerator::Next() {
  GeneratedCall call;
  const ClassShape* shape =
      Chance(8) || classes_.empty() ? nullptr
                                    : &classes_[Below(classes_.size())];
  const MemberShape* member = nullptr;
  // Has to run before Parameters, which reads the member set here.
  std::string name = MemberName(shape, &member);
  std::string classText = ClassText(shape);

  // Four in five calls take 99, which lands in the default: the regular form.
  switch (Chance(20) ? Below(8) : 99) {
    case 0: call.spec = name; break;                        // no bar
    case 1: call.spec = classText; break;
    case 2: call.spec = name + "|" + classText +
                        std::string(1 + Below(200), '|') + name;
            break;                                          // many bars
    case 3: call.spec = Chance(50) ? "" : Chance(50) ? "|" : name + "|"; break;
    case 4: call.spec = "|" + classText; break;
    case 5: call.spec = MutateText(name + "|" + classText); break;
    case 6: call.spec = std::string(Below(500), '|') + name; break;
    default: call.spec = name + "|" + classText; break;
  }

  if (Chance(1)) {
    call.nullJson = true;
  } else if (Chance(1)) {
    call.json = Huge();
  } else {
    call.json = Parameters(member);
    if (Chance(15)) call.json = MutateText(call.json);
  }
  // The flag leaves spec filled in; MakeCall passes a null pointer in its place.
  if (Chance(1)) call.nullSpec = true;
  if (Chance(1)) call.nullOut = true;
  return call;
}

bool IsForbiddenCall(const std::string& spec,
                     const std::vector<std::string>& forbiddenNames) {
  const std::u32string decoded = PermissiveDecode(spec);
  // Without a bar, find returns npos and the whole text counts as the name.
  const std::u32string name = decoded.substr(0, decoded.find(U'|'));
  for (const std::string& forbidden : forbiddenNames) {
    // Widens the name byte by byte, so forbidden names have to be plain ASCII to match.
    if (name == std::u32string(forbidden.begin(), forbidden.end())) return true;
  }
  return false;
}

}  // namespace pelorin::reliability
