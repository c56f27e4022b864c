// Fuzzes the parameter text: any bytes are parsed; an accepted text has its
// every element read through the accessors. Texts of moderate depth are also
// parsed by the plain recursive parser, the reference for the grammar: both
// must accept the same texts (the library refusing, in addition, roots that
// are no argument list) and read the same elements, each integer of the
// same kind as the reference's default reading makes it. That reading is
// left out for a text with an exponent of nine digits or more, which can
// overflow its arithmetic; the grammar is then checked with numbers read as
// text, which the reference's numbers do not reach. A number with a
// fraction or an exponent must be the nearest double to its text, as the C
// library's strtod reads it, where the reference reads it only roughly.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include "text/parameter_text.h"
#include "tests/native/fuzz_check.h"

namespace {

// Deep enough for every structure the grammar has, shallow enough for the
// recursive reference parser.
constexpr int kReferenceDepth = 200;

// The deepest nesting of brackets and braces outside strings.
int Depth(const char* text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (inString) {
      if (*p == '\\' && p[1] != '\0') ++p;
      else if (*p == '"') inString = false;
    } else if (*p == '"') {
      inString = true;
    } else if (*p == '[' || *p == '{') {
      if (++depth > deepest) deepest = depth;
    } else if (*p == ']' || *p == '}') {
      --depth;
    }
  }
  return deepest;
}

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reads every element and checks that the number's fields agree.
void Walk(const pelorin::ParameterText& params) {
  for (uint32_t i = 0; i < params.Count(); ++i) {
    switch (params.Kind(i)) {
      case pelorin::JsonKind::kNumber: {
        const pelorin::JsonNumber n = params.Number(i);
        CHECK(!n.isInt32 || n.isInt64);
        CHECK(!n.isInt64 || n.isInteger);
        if (n.isInt64) CHECK(n.value == static_cast<double>(static_cast<int64_t>(n.bits)));
        else if (n.isInteger) CHECK(n.value == static_cast<double>(n.bits));
        else CHECK(n.bits == 0);
        break;
      }
      case pelorin::JsonKind::kString:
        CHECK(params.String(i) != nullptr);
        (void)std::strlen(params.String(i));
        break;
      default:
        CHECK(params.String(i)[0] == '\0');
        CHECK(!params.Number(i).isInteger);
        break;
    }
  }
  CHECK(params.Kind(params.Count()) == pelorin::JsonKind::kNull);
}

// The texts of the root array's elements that are numbers (empty for the
// others), as the reference parser's grammar finds them.
class RootNumberTexts
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RootNumberTexts> {
 public:
  std::vector<std::string> texts;

  bool Default() { return Element({}); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return Element(std::string(text, length));
  }
  bool Key(const char*, rapidjson::SizeType, bool) { return true; }
  bool StartObject() { return Open(); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

 private:
  bool Element(std::string text) {
    if (depth_ == 1) texts.push_back(std::move(text));
    return true;
  }
  bool Open() {
    Element({});
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

// The double a number's text should give: strtod's reading, the nearest
// double (infinity beyond the largest, zero or a subnormal below the least
// normal).
double ExpectedDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Whether some 'e' or 'E' in the text, strings included, is followed by an
// optional sign and nine digits or more: an exponent the reference's
// default reading of numbers may overflow on (it adds the exponent to the
// count of fraction digits in an int).
bool MayHoldLongExponent(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != 'e' && *p != 'E') continue;
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    int digits = 0;
    while (*q >= '0' && *q <= '9') ++q, ++digits;
    if (digits >= 9) return true;
  }
  return false;
}

pelorin::JsonKind KindOf(const rapidjson::Value& v) {
  if (v.IsNull()) return pelorin::JsonKind::kNull;
  if (v.IsFalse()) return pelorin::JsonKind::kFalse;
  if (v.IsTrue()) return pelorin::JsonKind::kTrue;
  if (v.IsObject()) return pelorin::JsonKind::kObject;
  if (v.IsArray()) return pelorin::JsonKind::kArray;
  if (v.IsString()) return pelorin::JsonKind::kString;
  return pelorin::JsonKind::kNumber;
}

void Compare(const char* text, bool accepted, const pelorin::ParameterText& params) {
  if (Depth(text) > kReferenceDepth) return;
  // Numbers as their text: the same grammar, with no arithmetic on them.
  const bool numbersAsText = MayHoldLongExponent(text);
  rapidjson::Document reference;
  if (numbersAsText) {
    reference.Parse<rapidjson::kParseNumbersAsStringsFlag>(text);
  } else {
    reference.Parse(text);
  }
  const bool list = !reference.HasParseError() &&
                    (reference.IsArray() || (reference.IsObject() && reference.ObjectEmpty()));
  CHECK(accepted == list);
  if (!accepted) return;
  const uint32_t count = reference.IsArray() ? reference.Size() : 0;
  CHECK(params.Count() == count);
  RootNumberTexts numberTexts;
  if (count != 0) {
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text);
    CHECK(reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, numberTexts));
    CHECK(numberTexts.texts.size() == count);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const rapidjson::Value& v = reference[i];
    const std::string& number = numberTexts.texts[i];
    if (numbersAsText && !number.empty()) {
      // The reference holds it as a string; an integer's kind is checked on
      // the texts without long exponents.
      CHECK(params.Kind(i) == pelorin::JsonKind::kNumber);
      const pelorin::JsonNumber n = params.Number(i);
      if (n.isInteger) CHECK(n.value == ExpectedDouble(number));  // -0 is the integer 0
      else CHECK(SameDouble(n.value, ExpectedDouble(number)));
      continue;
    }
    CHECK(params.Kind(i) == KindOf(v));
    if (v.IsString()) CHECK(std::strcmp(params.String(i), v.GetString()) == 0);
    if (v.IsNumber()) {
      const pelorin::JsonNumber n = params.Number(i);
      if (v.IsDouble()) {
        CHECK(SameDouble(n.value, ExpectedDouble(number)));
      } else {
        CHECK(SameDouble(n.value, v.GetDouble()));
      }
      CHECK(n.isInt32 == v.IsInt());
      CHECK(n.isInt64 == v.IsInt64());
      CHECK(n.isInteger == (v.IsInt64() || v.IsUint64()));
      if (v.IsInt64()) CHECK(n.bits == static_cast<uint64_t>(v.GetInt64()));
      else if (v.IsUint64()) CHECK(n.bits == v.GetUint64());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser reads up to the first NUL, as the exported function does: the
  // text is the input with a NUL after it, in a block of exactly that size.
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';
  pelorin::ParameterText params;
  const pelorin::TextStatus parsed = params.Parse(text.get());
  CHECK(parsed != pelorin::TextStatus::kOutOfMemory);
  const bool accepted = parsed == pelorin::TextStatus::kOk;
  if (accepted) Walk(params);
  else CHECK(params.Count() == 0);
  Compare(text.get(), accepted, params);
  return 0;
}
