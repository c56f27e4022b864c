#include "text/parameter_text.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>

// The parser makes an allocator object of its own only when it is given
// none, which never happens here; spelled nothrow all the same, so that
// nothing of the runtime that can throw is linked for it.
#define RAPIDJSON_NEW(x) new (std::nothrow) x
#include <fast_float/fast_float.h>
#include <rapidjson/reader.h>

#include "text/double_rounding.h"
#include "text/json_extent.h"
#include "text/word_scan.h"

// This file specialises a private member of the reader (its string scan),
// and the reservation below counts on how the reader uses its stack: both
// as RapidJSON 1.1.0 has them. Another version must be read against them
// first.
static_assert(RAPIDJSON_MAJOR_VERSION == 1 && RAPIDJSON_MINOR_VERSION == 1 &&
                  RAPIDJSON_PATCH_VERSION == 0,
              "text/parameter_text.cpp was written against RapidJSON 1.1.0's reader");

namespace pelorin {
namespace {

// The grammar of the default flags, parsed without recursion so that no
// depth of nesting uses up the stack, with every number handed over as its
// text (RawNumber), which the handler reads itself. The reader's own
// reading of numbers is not used: it adds the written exponent and the
// count of fraction digits in an int, which overflows for an exponent near
// -2^31, and its quick reading is not always the nearest double. The
// grammar is the same either way: a number is refused for the same reasons
// (an integer part or a positive exponent beyond a double's range) before
// the reader looks at the flag.
constexpr unsigned kParseFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseNumbersAsStringsFlag;

// The reader's stack, reserved in full before a parse starts: the reader
// takes memory only there, and does not check what its allocator returns,
// so no allocation may fail once it runs.
//
// What the iterative reader keeps on it (RapidJSON 1.1.0, reader.h): two
// SizeType per open array or object (the state to return to and the
// element count), and, on top of those, the string being read, decoded,
// with a NUL, or the number being read, its text with a NUL.
// A decoded string has no more bytes than the string has between its
// quotes. So 2 * sizeof(SizeType) per level of the deepest nesting plus the
// longest token and its NUL is never exceeded (json_extent.h).
constexpr size_t kLevelBytes = 2 * sizeof(rapidjson::SizeType);
constexpr size_t kStackSlack = 16;
size_t ReaderStackBound(const JsonExtent& extent, bool& fits) {
  fits = extent.deepest <= (SIZE_MAX / 2 - extent.longestToken) / kLevelBytes;
  return fits ? kLevelBytes * extent.deepest + extent.longestToken + 1 + kStackSlack : 0;
}

// The reader's stack inside the object, enough for any short text.
constexpr size_t kInlineStackBytes = 512;

// A text of at most this many bytes is not measured: what the reservation
// needs to know follows from its length alone. Its nesting and its longest
// token are no longer than it is, so its stack fits inside the object, and
// its root array has fewer elements than the object holds (each but the
// last takes a comma and one byte at least).
constexpr size_t kUnmeasuredBytes = 31;
static_assert(kLevelBytes * kUnmeasuredBytes + kUnmeasuredBytes + 1 + kStackSlack <=
                  kInlineStackBytes,
              "a short text's stack fits inside the object");

// The bounds the reservation needs (JsonExtent's): a short text's from its
// length, any other's from the measuring pass.
JsonExtent ExtentOf(const char* text) {
  size_t length = 0;
  while (length <= kUnmeasuredBytes && text[length] != '\0') ++length;
  if (length > kUnmeasuredBytes) return MeasureJson(text);
  JsonExtent bound;
  bound.rootElements = length / 2;
  bound.deepest = length;
  bound.longestToken = length;
  bound.length = length;
  return bound;
}

// The reader's memory: the one block reserved for it, handed out whole at
// its first request and kept for every later one. The stack frees its block
// with the static Free, which has nothing to do: the block belongs to the
// parse (StackReservation).
class ReservedStack {
 public:
  ReservedStack(void* block, size_t size) : block_(block), size_(size) {}
  // The parser needs the type to be default-constructible; it is never used
  // so (every reader is given an allocator).
  ReservedStack() = default;

  void* Malloc(size_t size) { return Realloc(nullptr, 0, size); }
  // ReaderStackBound covers every request, so none can fail. Should one
  // ever ask for more, it gets null in a release build (and stops the
  // fuzzers and the debug tests here).
  void* Realloc(void*, size_t, size_t newSize) {
    assert(newSize <= size_ && "the reader's stack outgrew its reservation");
    return newSize <= size_ ? block_ : nullptr;
  }
  static void Free(void*) {}

 private:
  void* block_ = nullptr;
  size_t size_ = 0;
};

// The block behind ReservedStack: inside the object for a short text,
// otherwise from the heap, where it can be refused before parsing starts.
class StackReservation {
 public:
  StackReservation() = default;
  ~StackReservation() { ::operator delete(heap_, std::nothrow); }
  StackReservation(const StackReservation&) = delete;
  StackReservation& operator=(const StackReservation&) = delete;

  bool Reserve(size_t size) {
    size_ = size;
    if (size <= sizeof inline_) return true;
    heap_ = ::operator new(size, std::nothrow);
    return heap_ != nullptr;
  }
  ReservedStack Allocator() {
    return ReservedStack(heap_ != nullptr ? heap_ : inline_, size_);
  }

 private:
  void* heap_ = nullptr;
  size_t size_ = 0;
  alignas(16) unsigned char inline_[kInlineStackBytes];
};

using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ReservedStack>;

// What the string scan below finds for the handler in the string being
// read: where its first NUL was decoded, if it has one. A NUL can only come
// from a \u0000 escape (a raw 00 byte ends the text), which the reader
// decodes between two calls of the scan, so the scan sees it as the last
// byte written when it is next called. The place stays good until the
// handler has the string: the reader's stack never moves (ReservedStack),
// and a text parsed in place stays where it is.
struct StringNotes {
  const char* firstNul = nullptr;
};

// The text as the reader reads it, carrying the notes of the parse: the
// scan is a static member of the reader and sees nothing else. Copied into
// registers by the reader like the streams they extend (StreamTraits below).
struct NotingStream : rapidjson::StringStream {
  NotingStream(const char* text, StringNotes* n) : rapidjson::StringStream(text), notes(n) {}
  StringNotes* notes;
};
struct NotingInsituStream : rapidjson::InsituStringStream {
  NotingInsituStream(char* text, StringNotes* n) : rapidjson::InsituStringStream(text), notes(n) {}
  StringNotes* notes;
};

// Whether a byte of `w` ends a run of plain string bytes: a control byte
// (below 0x20, the NUL among them), a quotation mark or a backslash. Bytes
// from 0x80 up are masked out before the sum, so it carries into no other
// byte.
inline bool HasStringSpecial(word_scan::Word w) {
  using word_scan::Bytes;
  const word_scan::Word control = ~((w & Bytes(0x7F)) + Bytes(0x60)) & ~w & Bytes(0x80);
  return (control | word_scan::BytesEqual(w, '"') | word_scan::BytesEqual(w, '\\')) != 0;
}

inline bool IsStringSpecial(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

// The first byte from `p` on that ends a run of plain string bytes.
template <typename Char>
PELORIN_READS_WHOLE_WORDS inline Char* SkipPlainStringBytes(Char* p) {
  p = word_scan::SkipPlainWords(p, IsStringSpecial, HasStringSpecial);
  while (!IsStringSpecial(*p)) ++p;
  return p;
}

}  // namespace
}  // namespace pelorin

template <>
struct rapidjson::StreamTraits<pelorin::NotingStream> {
  enum { copyOptimization = 1 };
};
template <>
struct rapidjson::StreamTraits<pelorin::NotingInsituStream> {
  enum { copyOptimization = 1 };
};

// The parser copies a string byte by byte unless it is given a way to pass
// over the plain bytes before the next quotation mark, backslash or control
// byte. This one passes over them whole aligned words at a time
// (word_scan::SkipPlainWords) and pushes the run it passed over onto the
// stack at once; it leaves the text at the first byte the parser must look
// at itself. (The parser's own SSE2 version, RAPIDJSON_SSE2, is not used: in
// this version of the parser it takes the raw bytes 1A to 1F for plain ones,
// so a string holding one would parse.) On the way in it notes a NUL that
// an escape has just decoded (StringNotes); at the string's first call
// nothing has been written yet.
template <>
template <>
PELORIN_READS_WHOLE_WORDS inline void pelorin::Reader::ScanCopyUnescapedString<
    pelorin::NotingStream, pelorin::Reader::StackStream<char>>(
    pelorin::NotingStream& is, pelorin::Reader::StackStream<char>& os) {
  if (os.Length() != 0 && is.notes->firstNul == nullptr) {
    const char* const last = static_cast<const char*>(os.Push(0)) - 1;
    if (*last == '\0') is.notes->firstNul = last;
  }
  const char* const start = is.src_;
  const char* p = pelorin::SkipPlainStringBytes(start);
  const size_t length = static_cast<size_t>(p - start);
  if (length != 0) std::memcpy(os.Push(static_cast<rapidjson::SizeType>(length)), start, length);
  is.src_ = p;
}

// The same for a text parsed in place: while no escape has been met in the
// string, its plain bytes are passed over where they are; after one, the
// run passed over moves down to where the decoded string has come to. At
// the string's first call the byte before the place it is decoded to is its
// opening quotation mark.
template <>
template <>
PELORIN_READS_WHOLE_WORDS inline void pelorin::Reader::ScanCopyUnescapedString<
    pelorin::NotingInsituStream, pelorin::NotingInsituStream>(
    pelorin::NotingInsituStream& is, pelorin::NotingInsituStream& os) {
  (void)os;  // the same stream, read at src_ and written at dst_
  char* const q = is.dst_;
  if (q[-1] == '\0' && is.notes->firstNul == nullptr) is.notes->firstNul = q - 1;
  char* const start = is.src_;
  char* const p = pelorin::SkipPlainStringBytes(start);
  const size_t length = static_cast<size_t>(p - start);
  if (q != start) std::memmove(q, start, length);
  is.src_ = p;
  is.dst_ = q + length;
}

namespace pelorin {

// Builds the elements of a ParameterText from the reader's events, in the
// one parse. Only the root and its elements are kept; what is nested deeper
// is read and dropped. A failed allocation stops the parse (the handler
// returns false) and is remembered.
class ParameterTextBuilder
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ParameterTextBuilder> {
 public:
  ParameterTextBuilder(ParameterText& params, StringNotes& notes)
      : params_(params), notes_(notes) {}

  bool Null() { return Scalar(JsonKind::kNull); }
  bool Bool(bool value) { return Scalar(value ? JsonKind::kTrue : JsonKind::kFalse); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (!InRootArray()) return Scalar(JsonKind::kNumber);
    return Add(ReadNumber(text, length));
  }
  // A string the parser leaves in place (`copy` false: in the text's copy,
  // with a NUL after it) is kept where it is. What is kept of it ends at its
  // first NUL, which the scan noted while it was read.
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    const char* const nul = notes_.firstNul;
    notes_.firstNul = nullptr;
    if (!InRootArray()) return Scalar(JsonKind::kString);
    const size_t kept = nul != nullptr ? static_cast<size_t>(nul - text) : length;
    ParameterText::Element e{};
    e.kind = JsonKind::kString;
    e.string = copy ? params_.KeepString(text, kept) : text;
    if (e.string == nullptr) return OutOfMemory();
    e.stringLength = static_cast<uint32_t>(kept);
    return Add(e);
  }
  // A key at depth 1 is a member of an object root, which is no argument
  // list: the parse stops there.
  bool Key(const char*, rapidjson::SizeType, bool) {
    notes_.firstNul = nullptr;
    return depth_ != 1;
  }
  bool StartObject() { return Open(JsonKind::kObject); }
  bool StartArray() { return Open(JsonKind::kArray); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool OutOfMemoryMet() const { return outOfMemory_; }
  // Whether the root was an array, or an object (which the parse stopped
  // at if it had members).
  JsonKind RootKind() const { return rootKind_; }

 private:
  bool InRootArray() const { return depth_ == 1 && rootKind_ == JsonKind::kArray; }

  // A number as the reader hands it over: its text, which the grammar has
  // checked (-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?), read as the
  // reader itself would classify it. Written without fraction or exponent,
  // it is an integer when it fits 64 bits: up to 2^64 - 1, or down to -2^63
  // (so -0 is the integer 0). Any other number is the double nearest to its
  // text (fast_float, the reading behind the standard library's
  // std::from_chars, without that one's runtime parts): infinity beyond the
  // largest, zero or a subnormal below the least normal, and any exponent,
  // however long, taken whole.
  static ParameterText::Element ReadNumber(const char* text, size_t length) {
    ParameterText::Element e{};
    e.kind = JsonKind::kNumber;
    const char* const end = text + length;
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    // The magnitude takes one more digit while it stays within 64 bits
    // (compared with constants: no 64-bit division, which the 32-bit DLL
    // would call the runtime for).
    constexpr uint64_t kTenthOfMax = UINT64_MAX / 10;
    constexpr unsigned kLastDigitOfMax = UINT64_MAX % 10;
    uint64_t magnitude = 0;
    bool fits = true;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
      const unsigned digit = static_cast<unsigned>(*p - '0');
      if (magnitude > kTenthOfMax || (magnitude == kTenthOfMax && digit > kLastDigitOfMax)) {
        fits = false;
        break;
      }
      magnitude = magnitude * 10 + digit;
    }
    if (p == end && fits) {
      if (!negative && magnitude <= static_cast<uint64_t>(INT64_MAX)) {
        e.form = ParameterText::NumberForm::kSigned;
        e.integer = static_cast<int64_t>(magnitude);
        return e;
      }
      if (!negative) {
        e.form = ParameterText::NumberForm::kUnsigned;
        e.unsignedInteger = magnitude;
        return e;
      }
      if (magnitude <= uint64_t{1} << 63) {
        e.form = ParameterText::NumberForm::kSigned;
        e.integer = static_cast<int64_t>(0 - magnitude);  // two's complement
        return e;
      }
    }
    e.form = ParameterText::NumberForm::kReal;
    double value = 0;
    const fast_float::from_chars_result read = fast_float::from_chars(text, end, value);
    assert(read.ec == std::errc() && read.ptr == end && "a number the grammar let through");
    (void)read;
    e.real = value;
    return e;
  }

  // Any value other than a string or a number of the root array.
  bool Scalar(JsonKind kind) {
    ParameterText::Element e{};
    e.kind = kind;
    return Add(e);
  }
  // Keeps `e` when it is an element of the root array; the root itself is
  // only noted.
  bool Add(const ParameterText::Element& e) {
    if (depth_ == 0) {
      rootKind_ = e.kind;
      return true;
    }
    if (!InRootArray()) return true;
    return params_.Append(e) || OutOfMemory();
  }
  bool Open(JsonKind kind) {
    ParameterText::Element e{};
    e.kind = kind;
    const bool kept = Add(e);
    ++depth_;
    return kept;
  }
  bool Close() {
    --depth_;
    return true;
  }
  bool OutOfMemory() {
    outOfMemory_ = true;
    return false;
  }

  ParameterText& params_;
  StringNotes& notes_;
  size_t depth_ = 0;
  JsonKind rootKind_ = JsonKind::kNull;
  bool outOfMemory_ = false;
};

namespace {

bool StartsWithArray(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  return *text == '[';
}

}  // namespace

ParameterText::ParameterText()
    : elements_(inlineElements_), next_(inlineStrings_), end_(inlineStrings_ + kInlineStringBytes) {}

ParameterText::~ParameterText() { Clear(); }

void ParameterText::Clear() {
  if (elements_ != inlineElements_) delete[] elements_;
  elements_ = inlineElements_;
  capacity_ = kInlineElements;
  count_ = 0;
  while (chunks_ != nullptr) {
    Chunk* const next = chunks_->next;
    ::operator delete(chunks_, std::nothrow);
    chunks_ = next;
  }
  next_ = inlineStrings_;
  end_ = inlineStrings_ + kInlineStringBytes;
  delete[] textCopy_;
  textCopy_ = nullptr;
}

bool ParameterText::ReserveElements(size_t count) {
  if (count <= capacity_) return true;
  if (count > SIZE_MAX / sizeof(Element)) return false;
  Element* const block = new (std::nothrow) Element[count];
  if (block == nullptr) return false;
  std::copy(elements_, elements_ + count_, block);
  if (elements_ != inlineElements_) delete[] elements_;
  elements_ = block;
  capacity_ = count;
  return true;
}

// The root array's elements were counted before the parse, so the room is
// there already; growing is only a fallback.
bool ParameterText::Append(const Element& element) {
  if (count_ == UINT32_MAX) return false;
  if (count_ == capacity_ && !ReserveElements(capacity_ * 2)) return false;
  elements_[count_++] = element;
  return true;
}

const char* ParameterText::KeepString(const char* bytes, size_t length) {
  if (length >= SIZE_MAX - sizeof(Chunk) - kChunkBytes) return nullptr;
  const size_t size = length + 1;
  char* place;
  if (static_cast<size_t>(end_ - next_) >= size) {
    place = next_;
    next_ += size;
  } else {
    // A long string gets a chunk of its own; the newest chunk keeps its
    // room for the short ones.
    const bool own = size > kChunkBytes / 4;
    const size_t room = own ? size : kChunkBytes;
    void* const block = ::operator new(sizeof(Chunk) + room, std::nothrow);
    if (block == nullptr) return nullptr;
    Chunk* const chunk = static_cast<Chunk*>(block);
    chunk->next = chunks_;
    chunks_ = chunk;
    place = reinterpret_cast<char*>(chunk + 1);
    if (!own) {
      next_ = place + size;
      end_ = place + room;
    }
  }
  std::memcpy(place, bytes, length);
  place[length] = '\0';
  return place;
}

// Everything the parse can need is had before it starts or comes through
// checked allocations (elements, strings), so no allocation fails inside
// the parser itself.
TextStatus ParameterText::Parse(const char* text) {
  Clear();
  if (text == nullptr) return TextStatus::kOk;
  // The reader works on a number's digits in floating point as it checks
  // their range, and fast_float multiplies in it on its quick path: both
  // round as IEEE doubles do, in every host.
  const DoubleRounding rounding;

  const JsonExtent extent = ExtentOf(text);
  static_assert(kUnmeasuredBytes / 2 <= kInlineElements, "a short text's elements fit inside");
  bool fits = false;
  const size_t stackSize = ReaderStackBound(extent, fits);
  StackReservation stack;
  if (!fits || !stack.Reserve(stackSize) ||
      (StartsWithArray(text) && !ReserveElements(extent.rootElements))) {
    Clear();
    return TextStatus::kOutOfMemory;
  }

  // A text whose longest token is long and makes up half of it or more is
  // parsed in place, in a copy: the copy takes no more than the chunks and
  // the stack would for its strings.
  const bool inPlace =
      extent.longestToken >= kInPlaceToken && extent.longestToken >= extent.length / 2;
  if (inPlace) {
    textCopy_ = new (std::nothrow) char[extent.length + 1];
    if (textCopy_ == nullptr) {
      Clear();
      return TextStatus::kOutOfMemory;
    }
    std::memcpy(textCopy_, text, extent.length + 1);
  }

  StringNotes notes;
  ParameterTextBuilder builder(*this, notes);
  bool parsed = false;
  {
    ReservedStack allocator = stack.Allocator();
    Reader reader(&allocator, stackSize);
    if (inPlace) {
      NotingInsituStream stream(textCopy_, &notes);
      parsed = !reader.Parse<kParseFlags | rapidjson::kParseInsituFlag>(stream, builder).IsError();
    } else {
      NotingStream stream(text, &notes);
      parsed = !reader.Parse<kParseFlags>(stream, builder).IsError();
    }
  }
  if (builder.OutOfMemoryMet()) {
    Clear();
    return TextStatus::kOutOfMemory;
  }
  // A text that does not parse, and a root that is no argument list: an
  // object with members stopped the parse, a scalar root is refused here.
  const JsonKind root = builder.RootKind();
  if (!parsed || (root != JsonKind::kArray && root != JsonKind::kObject)) {
    Clear();
    return TextStatus::kRefused;
  }
  return TextStatus::kOk;
}

uint32_t ParameterText::Count() const { return count_; }

JsonKind ParameterText::Kind(uint32_t index) const {
  if (index >= count_) return JsonKind::kNull;
  return elements_[index].kind;
}

JsonNumber ParameterText::Number(uint32_t index) const {
  JsonNumber number{};
  if (index >= count_) return number;
  const Element& e = elements_[index];
  if (e.kind != JsonKind::kNumber) return number;
  switch (e.form) {
    case NumberForm::kSigned:
      number.isInteger = true;
      number.isInt64 = true;
      number.isInt32 = e.integer >= INT32_MIN && e.integer <= INT32_MAX;
      number.bits = static_cast<uint64_t>(e.integer);
      number.value = static_cast<double>(e.integer);
      break;
    case NumberForm::kUnsigned:
      number.isInteger = true;
      number.bits = e.unsignedInteger;
      number.value = static_cast<double>(e.unsignedInteger);
      break;
    case NumberForm::kReal:
      number.value = e.real;
      break;
  }
  return number;
}

const char* ParameterText::String(uint32_t index) const {
  if (index >= count_) return "";
  const Element& e = elements_[index];
  if (e.kind != JsonKind::kString) return "";
  return e.string;
}

std::string_view ParameterText::StringView(uint32_t index) const {
  if (index >= count_) return std::string_view();
  const Element& e = elements_[index];
  if (e.kind != JsonKind::kString) return std::string_view();
  return std::string_view(e.string, e.stringLength);
}

}  // namespace pelorin
