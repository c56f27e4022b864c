// Fuzzes both text conversions against an independent decoder and the round
// trips they promise:
// - Utf8ToWide fails exactly where the reference decoder fails, with the
//   documented error and no text; otherwise it gives the reference's units;
// - WideToUtf8 then Utf8ToWide gives back every wide text, surrogates and all;
// - re-encoding decoded text gives its shortest form, which is the input
//   itself when the input was shortest and had no sequence of four or more
//   bytes;
// - the forms that write into a caller's buffer agree with the string forms
//   and stay within the room they promise to need (each buffer is allocated
//   at exactly that size, so AddressSanitizer sees any write past it).
// The input is used twice: as UTF-8 bytes, and as 16-bit units.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/utf.h"

namespace {

#define CHECK(condition)                                               \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                    \
    }                                                                  \
  } while (0)

struct Reference {
  bool ok = true;
  std::u16string units;
  std::string shortest;    // the decoded values, each in its shortest form
  bool reencodes = true;   // every sequence shortest and at most three bytes
};

void AppendShortest(uint32_t value, std::string& out) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

// Decodes by counting the lead byte's leading one bits, a different route
// from the library's table.
Reference Decode(const std::string& bytes) {
  Reference ref;
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned lead = static_cast<unsigned char>(bytes[i]);
    int ones = 0;
    while (ones < 8 && (lead & (0x80u >> ones))) ++ones;
    if (ones == 1) return Reference{false, {}, {}, false};
    const int length = ones == 0 ? 1 : (ones > 6 ? 6 : ones);
    uint64_t value = ones == 0 ? lead : (ones >= 6 ? lead & 3u : lead & (0x7Fu >> ones));
    if (bytes.size() - i < static_cast<size_t>(length)) return Reference{false, {}, {}, false};
    for (int k = 1; k < length; ++k) {
      const unsigned c = static_cast<unsigned char>(bytes[i + k]);
      if (c < 0x80 || c > 0xBF) return Reference{false, {}, {}, false};
      value = value * 64 + (c - 0x80);
    }
    if (value > 0x10FFFF) return Reference{false, {}, {}, false};
    const int minimal = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
    if (length != minimal || length > 3) ref.reencodes = false;
    if (value >= 0x10000) {
      const uint32_t high = 0xD800 + static_cast<uint32_t>((value - 0x10000) / 0x400);
      const uint32_t low = 0xDC00 + static_cast<uint32_t>((value - 0x10000) % 0x400);
      ref.units += static_cast<char16_t>(high);
      ref.units += static_cast<char16_t>(low);
      AppendShortest(high, ref.shortest);
      AppendShortest(low, ref.shortest);
    } else {
      ref.units += static_cast<char16_t>(value);
      AppendShortest(static_cast<uint32_t>(value), ref.shortest);
    }
    i += length;
  }
  return ref;
}

// Decodes into a buffer of exactly bytes.size() units; false where it threw
// the documented error.
bool DecodeIntoBuffer(const std::string& bytes, std::u16string& wide) {
  std::unique_ptr<char16_t[]> buffer(new char16_t[bytes.size()]);
  try {
    const size_t length = pelorin::Utf8ToWide(bytes, buffer.get());
    CHECK(length <= bytes.size());
    wide.assign(buffer.get(), length);
    return true;
  } catch (const std::range_error& e) {
    CHECK(std::strcmp(e.what(), "bad conversion") == 0);
    return false;
  }
}

// Encodes into a buffer of exactly Utf8Length(wide) bytes.
std::string EncodeIntoBuffer(std::u16string_view wide) {
  const size_t length = pelorin::Utf8Length(wide);
  std::unique_ptr<char[]> buffer(new char[length]);
  pelorin::WideToUtf8(wide, buffer.get());
  return std::string(buffer.get(), length);
}

void FuzzNarrow(const std::string& bytes) {
  const Reference ref = Decode(bytes);
  std::u16string fromBuffer;
  const bool bufferOk = DecodeIntoBuffer(bytes, fromBuffer);
  std::u16string wide;
  try {
    wide = pelorin::Utf8ToWide(bytes);
  } catch (const std::range_error& e) {
    CHECK(!ref.ok);
    CHECK(!bufferOk);
    CHECK(std::strcmp(e.what(), "bad conversion") == 0);
    return;
  }
  CHECK(ref.ok);
  CHECK(bufferOk);
  CHECK(fromBuffer == wide);
  CHECK(wide == ref.units);
  const std::string again = pelorin::WideToUtf8(wide);
  CHECK(again == ref.shortest);
  CHECK(EncodeIntoBuffer(wide) == again);
  if (ref.reencodes) CHECK(again == bytes);
  CHECK(pelorin::Utf8ToWide(again) == wide);
}

void FuzzWide(const uint8_t* data, size_t size) {
  std::u16string wide(size / 2, u'\0');
  std::memcpy(&wide[0], data, wide.size() * 2);
  const std::string narrow = pelorin::WideToUtf8(wide);
  size_t expected = 0;
  for (char16_t u : wide) expected += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
  CHECK(narrow.size() == expected);
  CHECK(pelorin::Utf8Length(wide) == expected);
  CHECK(EncodeIntoBuffer(wide) == narrow);
  CHECK(pelorin::Utf8ToWide(narrow) == wide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNarrow(std::string(reinterpret_cast<const char*>(data), size));
  FuzzWide(data, size);
  return 0;
}
