// Fuzzes the parameter text: any bytes are parsed; an accepted text has its
// every element read through the accessors. Texts of moderate depth are also
// parsed by the plain recursive parser with the default flags, the reference
// for the grammar: both must accept the same texts (the library refusing,
// in addition, roots that are no argument list and numbers beyond the
// parser's exponent arithmetic) and read the same elements.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <rapidjson/document.h>

#include "text/number_guard.h"
#include "text/parameter_text.h"

namespace {

#define CHECK(condition)                                               \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                    \
    }                                                                  \
  } while (0)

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
  if (!pelorin::NumbersFitParser(text)) {
    CHECK(!accepted);
    return;  // the reference parser would overflow on it
  }
  if (Depth(text) > kReferenceDepth) return;
  rapidjson::Document reference;
  reference.Parse(text);
  const bool list = !reference.HasParseError() &&
                    (reference.IsArray() || (reference.IsObject() && reference.ObjectEmpty()));
  CHECK(accepted == list);
  if (!accepted) return;
  const uint32_t count = reference.IsArray() ? reference.Size() : 0;
  CHECK(params.Count() == count);
  for (uint32_t i = 0; i < count; ++i) {
    const rapidjson::Value& v = reference[i];
    CHECK(params.Kind(i) == KindOf(v));
    if (v.IsString()) CHECK(std::strcmp(params.String(i), v.GetString()) == 0);
    if (v.IsNumber()) {
      const pelorin::JsonNumber n = params.Number(i);
      CHECK(SameDouble(n.value, v.GetDouble()));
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
  // The parser reads up to the first NUL, as the exported function does.
  const std::string text(reinterpret_cast<const char*>(data), size);
  pelorin::ParameterText params;
  const bool accepted = params.Parse(text.c_str());
  if (accepted) Walk(params);
  else CHECK(params.Count() == 0);
  Compare(text.c_str(), accepted, params);
  return 0;
}
