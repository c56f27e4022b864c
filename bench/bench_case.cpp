/*
 * Builds the benchmark's table of calls and renders each one as text for Invoke and for VBScript.
 * The argument makers fill an ArgValue, whose type tag decides which of its fields is read later.
 * AllCases combines them with a class, a method and the expected result. SpecText, JsonText and
 * ScriptCall then turn the same case into its texts, so both forms carry the same values. Nothing
 * is shared between calls.
 */
#include "bench/bench_case.h"

#include <cstdio>

namespace pelorin::bench {
namespace {

// Seventeen significant digits are enough to read the same double back. %g drops trailing zeros,
// so 3.5 stays "3.5" and 2.0 becomes "2". The longest finite result has 24 characters, which fits
// the buffer.
std::string RealText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// The value as it is written: a VT_VARIANT parameter's in its natural type.
ArgValue Payload(const ArgValue& arg) {
  ArgValue value = arg;
  if (arg.type == VT_VARIANT) value.type = arg.natural;
  return value;
}

std::string JsonValue(const ArgValue& arg) {
  const ArgValue v = Payload(arg);
  switch (v.type) {
    case VT_BOOL: return v.integer ? "true" : "false";
    case VT_R4:
    case VT_R8:   return RealText(v.real);
    case VT_BSTR: {
      std::string json = "\"";
      for (char c : v.text) {
        // The backslash goes in before the character it protects: C:\dir is written as "C:\\dir".
        if (c == '"' || c == '\\') json += '\\';
        json += c;
      }
      return json + "\"";
    }
    // The integer types land here. The field is an int64_t, so a VT_UI1 of 8 prints as the number
    // 8, not as a character.
    default:      return std::to_string(v.integer);
  }
}

// VBScript literals need no escapes but a doubled quote; backslashes are
// plain characters there.
std::string ScriptValue(const ArgValue& arg) {
  const ArgValue v = Payload(arg);
  switch (v.type) {
    case VT_BOOL: return v.integer ? "True" : "False";
    case VT_R4:
    case VT_R8:   return RealText(v.real);
    case VT_BSTR: {
      std::string literal = "\"";
      for (char c : v.text) {
        if (c == '"') literal += '"';
        literal += c;
      }
      return literal + "\"";
    }
    default:      return std::to_string(v.integer);
  }
}

// MakeString's text: `length` units 'a'..'z' repeating.
std::string Alphabet(size_t length) {
  std::string text(length, ' ');
  // The pattern restarts at 'a' after every 26 units, so 1024 units end in 'j' (1023 % 26 is 9).
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

}  // namespace

ArgValue IntegerArg(VARTYPE type, int64_t value) {
  ArgValue arg;
  arg.type = type;
  arg.integer = value;
  return arg;
}

ArgValue RealArg(VARTYPE type, double value) {
  ArgValue arg;
  arg.type = type;
  arg.real = value;
  return arg;
}

// True is stored as 1, not as VARIANT_TRUE (-1), so code filling a VARIANT must convert it.
ArgValue BoolArg(bool value) { return IntegerArg(VT_BOOL, value ? 1 : 0); }

ArgValue TextArg(const std::string& value) {
  ArgValue arg;
  arg.type = VT_BSTR;
  arg.text = value;
  arg.wideText = Widen(value);
  return arg;
}

// `value` must not itself be a VT_VARIANT, because Payload unwraps one level only.
ArgValue VariantArg(const ArgValue& value) {
  ArgValue arg = value;
  arg.natural = value.type;
  arg.type = VT_VARIANT;
  return arg;
}

std::string SpecText(const BenchCase& c) { return c.method + "|" + c.classText; }

std::string JsonText(const BenchCase& c) {
  if (c.args.empty()) return "{}";
  std::string json = "[";
  for (size_t i = 0; i < c.args.size(); ++i) {
    if (i != 0) json += ",";
    json += JsonValue(c.args[i]);
  }
  return json + "]";
}

std::string ScriptCall(const BenchCase& c, const std::string& object) {
  // The parentheses are written even without arguments, as in o.Answer().
  std::string call = object + "." + c.method + "(";
  for (size_t i = 0; i < c.args.size(); ++i) {
    if (i != 0) call += ", ";
    call += ScriptValue(c.args[i]);
  }
  return call + ")";
}

std::vector<BenchCase> AllCases(bool withFixture) {
  std::vector<BenchCase> cases;
  cases.push_back({"FSO.BuildPath, 2 strings", "Scripting.FileSystemObject",
                   "BuildPath", {TextArg("C:\\dir"), TextArg("file.txt")},
                   "C:\\dir\\file.txt"});
  if (!withFixture) return cases;

  const std::string fixture = "Pelorin.Fixture";
  cases.push_back({"fixture Answer, 0 args", fixture, "Answer", {}, "42", true});
  cases.push_back({"fixture Describe, 2 args", fixture, "Describe",
                   {IntegerArg(VT_I4, 7), TextArg("ab")}, "7 ab", true});
  cases.push_back({"fixture Eight, 8 mixed args", fixture, "Eight",
                   {IntegerArg(VT_I4, 1), TextArg("two"), RealArg(VT_R8, 3.5),
                    BoolArg(true), IntegerArg(VT_I2, 5), RealArg(VT_R4, 6.5),
                    VariantArg(IntegerArg(VT_I4, 7)), IntegerArg(VT_UI1, 8)},
                   "14", true});
  cases.push_back({"fixture MakeString, 1 KiB", fixture, "MakeString",
                   {IntegerArg(VT_I4, 1024)}, Alphabet(1024), true});
  cases.push_back({"fixture MakeString, 1 MiB", fixture, "MakeString",
                   {IntegerArg(VT_I4, 1048576)}, Alphabet(1048576), true});
  // The widths are strings because each is pasted into both the label and the ProgID, such as
  // Pelorin.Fixture.Wide10.
  for (const char* width : {"10", "100", "1000"}) {
    cases.push_back({std::string("Wide") + width + " Ping, " + width + " functions",
                     std::string("Pelorin.Fixture.Wide") + width, "Ping",
                     {IntegerArg(VT_I4, 1)}, "2", true});
  }
  return cases;
}

std::wstring Widen(const std::string& ascii) {
  // Each char becomes one wide unit with no decoding, so only ASCII comes out right.
  return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace pelorin::bench
