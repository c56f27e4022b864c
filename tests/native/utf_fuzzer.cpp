// Fuzzes both text conversions against an independent decoder and the round
// trips they promise:
// - Utf8ToWide fails exactly where the reference decoder fails; otherwise it
//   gives the reference's units;
// - WideToUtf8 then Utf8ToWide gives back every wide text, surrogates and all;
// - re-encoding decoded text gives its shortest form (a surrogate pair in
//   four bytes, a lone surrogate in three), which is the input itself unless
//   a high surrogate value was directly followed by a low one (such a pair
//   comes back in four bytes); an overlong form never decodes;
// - runs of each unit encode like the unit alone, repeated, and WideLength
//   finds the first NUL unit of a text;
// - every encoder kernel this processor can run writes the same bytes,
//   stopping at the first NUL or not;
// - both stay within the room they promise to need in a caller's buffer
//   (each buffer is allocated at exactly that size, so AddressSanitizer sees
//   any write past it).
// The input is used twice: as UTF-8 bytes, and as 16-bit units.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "text/utf.h"
#include "text/utf_encoder.h"
#include "tests/native/fuzz_check.h"

namespace {

struct Reference {
  bool ok = true;
  std::u16string units;
  std::string shortest;    // the units' characters, each in its shortest form
  bool reencodes = true;   // no surrogate pair written as two three-byte
                           // sequences
};

// Appends `value` (a character, or a lone surrogate value) in its shortest
// form, by the number of value bits it needs.
void AppendShortest(uint32_t value, std::string& out) {
  int bits = 0;
  while (bits < 21 && (value >> bits) != 0) ++bits;
  if (bits <= 7) {
    out += static_cast<char>(value);
    return;
  }
  const int length = bits <= 11 ? 2 : bits <= 16 ? 3 : 4;
  const unsigned leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
  out += static_cast<char>(leads[length] | (value >> (6 * (length - 1))));
  for (int k = length - 2; k >= 0; --k) {
    out += static_cast<char>(0x80 | ((value >> (6 * k)) & 0x3F));
  }
}

// The shortest UTF-8 of 16-bit units, pairs joined into their characters.
std::string Shortest(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t unit = units[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() &&
        units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      AppendShortest(0x10000 + (unit - 0xD800) * 0x400 + (units[i + 1] - 0xDC00), out);
      ++i;
    } else {
      AppendShortest(unit, out);
    }
  }
  return out;
}

// Decodes by counting the lead byte's leading one bits, a different route
// from the library's table.
Reference Decode(const std::string& bytes) {
  Reference ref;
  bool previousWasHigh = false;  // the value before was a high surrogate
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned lead = static_cast<unsigned char>(bytes[i]);
    int ones = 0;
    while (ones < 8 && (lead & (0x80u >> ones))) ++ones;
    // A continuation byte, or the lead of a five- or six-byte form (or FE,
    // FF), cannot begin a sequence.
    if (ones == 1 || ones > 4) return Reference{false, {}, {}, false};
    const int length = ones == 0 ? 1 : ones;
    uint64_t value = ones == 0 ? lead : lead & (0x7Fu >> ones);
    if (bytes.size() - i < static_cast<size_t>(length)) return Reference{false, {}, {}, false};
    for (int k = 1; k < length; ++k) {
      const unsigned c = static_cast<unsigned char>(bytes[i + k]);
      if (c < 0x80 || c > 0xBF) return Reference{false, {}, {}, false};
      value = value * 64 + (c - 0x80);
    }
    if (value > 0x10FFFF) return Reference{false, {}, {}, false};
    // A value written in more bytes than it needs (overlong) fails.
    const int minimal = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
    if (length != minimal) return Reference{false, {}, {}, false};
    const bool low = value >= 0xDC00 && value < 0xE000;
    if (low && previousWasHigh) ref.reencodes = false;
    previousWasHigh = value >= 0xD800 && value < 0xDC00;
    if (value >= 0x10000) {
      ref.units += static_cast<char16_t>(0xD800 + (value - 0x10000) / 0x400);
      ref.units += static_cast<char16_t>(0xDC00 + (value - 0x10000) % 0x400);
    } else {
      ref.units += static_cast<char16_t>(value);
    }
    i += length;
  }
  ref.shortest = Shortest(ref.units);
  return ref;
}

// Decodes into a buffer of exactly bytes.size() units; false where the
// text is refused.
bool DecodeIntoBuffer(std::string_view bytes, std::u16string& wide) {
  std::unique_ptr<char16_t[]> buffer(new char16_t[bytes.size()]);
  size_t length = 0;
  if (!pelorin::Utf8ToWide(bytes, buffer.get(), length)) return false;
  CHECK(length <= bytes.size());
  wide.assign(buffer.get(), length);
  return true;
}

// Encodes into a buffer of exactly Utf8Length(wide) bytes.
std::string EncodeIntoBuffer(std::u16string_view wide) {
  const size_t length = pelorin::Utf8Length(wide);
  std::unique_ptr<char[]> buffer(new char[length]);
  CHECK(pelorin::WideToUtf8(wide, buffer.get()) == length);
  return std::string(buffer.get(), length);
}

void FuzzNarrow(std::string_view bytes) {
  const Reference ref = Decode(std::string(bytes));
  std::u16string wide;
  if (!DecodeIntoBuffer(bytes, wide)) {
    CHECK(!ref.ok);
    return;
  }
  CHECK(ref.ok);
  CHECK(wide == ref.units);
  const std::string again = EncodeIntoBuffer(wide);
  CHECK(again == ref.shortest);
  if (ref.reencodes) CHECK(std::string_view(again) == bytes);
  std::u16string back;
  CHECK(DecodeIntoBuffer(again, back));
  CHECK(back == wide);
}

// Every kernel the processor has, each through utf_encoder::Encode, into
// buffers of exactly the size of what it must write.
void FuzzKernels(std::u16string_view wide, const std::string& expected) {
  const size_t nul = std::min(wide.find(u'\0'), wide.size());
  const std::string upToNul = Shortest(std::u16string(wide.substr(0, nul)));
  const unsigned features = pelorin::utf_encoder::ProcessorFeatures();
  for (size_t k = 0; k < pelorin::utf_encoder::kKernelCount; ++k) {
    const pelorin::utf_encoder::Kernel& kernel = *pelorin::utf_encoder::kKernels[k];
    if (!pelorin::utf_encoder::CanRun(kernel, features)) continue;
    size_t units = 0;
    std::unique_ptr<char[]> all(new char[expected.size()]);
    CHECK(pelorin::utf_encoder::Encode(kernel, wide, all.get(), false, units) == expected.size());
    CHECK(units == wide.size() && std::string_view(all.get(), expected.size()) == expected);
    std::unique_ptr<char[]> before(new char[upToNul.size()]);
    CHECK(pelorin::utf_encoder::Encode(kernel, wide, before.get(), true, units) == upToNul.size());
    CHECK(units == nul && std::string_view(before.get(), upToNul.size()) == upToNul);
  }
}

void FuzzWide(const uint8_t* data, size_t size) {
  // The units in a block of exactly their size.
  const size_t count = size / 2;
  std::unique_ptr<char16_t[]> units(new char16_t[count]);
  std::memcpy(units.get(), data, count * 2);
  const std::u16string_view wide(units.get(), count);
  const std::string narrow = EncodeIntoBuffer(wide);
  const std::string expected = Shortest(std::u16string(wide));
  CHECK(narrow == expected);
  CHECK(pelorin::Utf8Length(wide) == expected.size());
  FuzzKernels(wide, expected);
  std::u16string back;
  CHECK(DecodeIntoBuffer(narrow, back));
  CHECK(back == wide);

  // The same units in runs (each one repeated), which the encoder takes a
  // word at a time, and with a NUL after them, which WideLength must find.
  if (count == 0) return;
  const size_t repeat = 1 + units[0] % 9;
  std::u16string runs;
  for (size_t i = 1; i < count; ++i) runs.append(repeat, units[i]);
  const std::unique_ptr<char16_t[]> exact(new char16_t[runs.size() + 1]);
  std::copy(runs.begin(), runs.end(), exact.get());
  exact[runs.size()] = u'\0';
  const std::u16string_view runsView(exact.get(), runs.size());
  CHECK(EncodeIntoBuffer(runsView) == Shortest(runs));
  FuzzKernels(runsView, Shortest(runs));
  const size_t firstNul = runs.find(u'\0');
  CHECK(pelorin::WideLength(exact.get()) == (firstNul == std::u16string::npos ? runs.size() : firstNul));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer's copy of the input ends where the input ends: the library is
  // given a view of exactly those bytes.
  FuzzNarrow(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzWide(data, size);
  return 0;
}
