#include "text/parameter_text.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include "text/number_guard.h"

namespace pelorin {
namespace {

// Memory for the pool's chunks. It comes from ::operator new, so running out
// throws std::bad_alloc: the parser's own allocator would return null, which
// the parser does not check everywhere.
struct HeapAllocator {
  void* Malloc(size_t size) { return size == 0 ? nullptr : ::operator new(size); }
  static void Free(void* block) { ::operator delete(block); }
};

// Memory for the two parse stacks, the reader's and the document's. Blocks
// are cut from a buffer inside the document while it has room and come from
// ::operator new after that (so running out throws std::bad_alloc). The
// stacks free a block without an allocator object (the parser calls the
// static Free), so every block starts with a header that says where it came
// from. Buffer space is never reused; it goes with the document.
class StackAllocator {
 public:
  StackAllocator(unsigned char* buffer, size_t size)
      : next_(buffer), end_(buffer + size) {}
  // Without a buffer (the parser can make one of its own, though it never
  // does here: both stacks are given this document's).
  StackAllocator() = default;

  void* Malloc(size_t size) {
    if (size == 0) return nullptr;
    if (size > SIZE_MAX / 2 - kHeaderSize) throw std::bad_alloc();
    const size_t rounded = (size + kHeaderSize - 1) / kHeaderSize * kHeaderSize;
    Header* header;
    if (static_cast<size_t>(end_ - next_) >= kHeaderSize + rounded) {
      header = new (next_) Header{false, rounded};
      next_ += kHeaderSize + rounded;
    } else {
      // Twice the request: the stacks grow by half at a time, so every other
      // growth then fits the block it has.
      const size_t capacity = 2 * size;
      header = new (::operator new(kHeaderSize + capacity)) Header{true, capacity};
    }
    return reinterpret_cast<unsigned char*>(header) + kHeaderSize;
  }

  // Keeps the old block when it has room. Otherwise the new block is taken
  // before the old one is touched, so a throw leaves the old block as it was.
  void* Realloc(void* original, size_t originalSize, size_t newSize) {
    if (newSize == 0) {
      Free(original);
      return nullptr;
    }
    if (original != nullptr && newSize <= HeaderOf(original)->capacity) return original;
    void* block = Malloc(newSize);
    if (original != nullptr) {
      std::memcpy(block, original, originalSize);
      Free(original);
    }
    return block;
  }

  static void Free(void* block) {
    if (block == nullptr) return;
    Header* header = HeaderOf(block);
    if (header->fromHeap) ::operator delete(header);
  }

 private:
  struct Header {
    bool fromHeap;
    size_t capacity;  // bytes usable after the header
  };
  // Keeps every block as aligned as the buffer or ::operator new made it.
  static constexpr size_t kHeaderSize = 16;
  static_assert(sizeof(Header) <= kHeaderSize, "the header fits its room");

  static Header* HeaderOf(void* block) {
    return reinterpret_cast<Header*>(static_cast<unsigned char*>(block) - kHeaderSize);
  }

  unsigned char* next_ = nullptr;
  unsigned char* end_ = nullptr;
};

using Pool = rapidjson::MemoryPoolAllocator<HeapAllocator>;
using Json = rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, StackAllocator>;
using Value = Json::ValueType;

// The grammar of the default flags, parsed without recursion so that no
// depth of nesting uses up the stack.
constexpr unsigned kParseFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag;

// The parser's defaults: the pool grows in 64 KiB chunks and the document's
// stack starts at 1 KiB (the reader's at 256 bytes).
constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kDocumentStackSize = 1024;

// The same grammar, with every number handed over as its text.
constexpr unsigned kNumberTextFlags = kParseFlags | rapidjson::kParseNumbersAsStringsFlag;

// The parser's quick reading of a number with a fraction or an exponent is
// not always the nearest double: about one text in ten with an exponent
// comes out a unit in the last place off, and with x87 arithmetic (32-bit)
// it differs from SSE (64-bit) for some texts, so that the two DLLs would
// read -922337203685477.5808 as two different amounts. Its full-precision
// mode reads them exactly but crashed on long fractions. So the parse
// decides what is a number and which ones are integers (those it reads
// exactly), and the root array's other numbers are read again from their
// text here, to the nearest double. A number beyond the range of a double
// keeps what the parse made of it: infinity above, zero below.
class RootNumberReader
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RootNumberReader> {
 public:
  explicit RootNumberReader(Value& root) : root_(root) {}

  // Every value at depth 1 is the next element of the root array.
  bool Default() {
    Next();
    return true;
  }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (depth_ == 1 && index_ < root_.Size() && root_[index_].IsDouble()) {
      double value = 0;
      const std::from_chars_result read = std::from_chars(text, text + length, value);
      if (read.ec == std::errc() && read.ptr == text + length) root_[index_].SetDouble(value);
    }
    Next();
    return true;
  }
  bool Key(const char*, rapidjson::SizeType, bool) { return true; }
  bool StartObject() { return Open(); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

 private:
  void Next() {
    if (depth_ == 1) ++index_;
  }
  bool Open() {
    Next();
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  Value& root_;
  size_t depth_ = 0;
  rapidjson::SizeType index_ = 0;
};

bool HasDouble(const Value& root) {
  for (const Value& element : root.GetArray()) {
    if (element.IsDouble()) return true;
  }
  return false;
}

}  // namespace

// Members are built in order: the buffers and allocators before the document
// that uses them, which is also destroyed first.
struct ParameterText::Document {
  Document()
      : stacks(stackBuffer, sizeof stackBuffer),
        pool(poolBuffer, sizeof poolBuffer, kChunkSize, &heap),
        json(&pool, kDocumentStackSize, &stacks) {}

  // Holds a short text's values and strings.
  alignas(16) unsigned char poolBuffer[1024];
  // Holds both parse stacks at their starting sizes, with room to grow.
  alignas(16) unsigned char stackBuffer[2048];
  // Holds the stack of the second reading, for the root array's numbers.
  alignas(16) unsigned char rereadBuffer[512];
  HeapAllocator heap;
  StackAllocator stacks;
  Pool pool;
  Json json;
};

ParameterText::ParameterText() {
  static_assert(sizeof(Document) <= kStorageSize, "the document fits its storage");
  static_assert(alignof(Document) <= kStorageAlign, "storage is aligned for it");
}

ParameterText::~ParameterText() { Clear(); }

void ParameterText::Clear() {
  if (document_ != nullptr) {
    document_->~Document();
    document_ = nullptr;
  }
  count_ = 0;
}

// Throws std::bad_alloc. The parser cleans up its stacks as the exception
// passes; the document, with whatever the pool already held, is destroyed
// here, so a failed parse leaves no arguments and no memory behind.
bool ParameterText::Parse(const char* text) {
  Clear();
  if (text == nullptr) return true;
  if (!NumbersFitParser(text)) return false;
  document_ = new (storage_) Document();
  Json& json = document_->json;
  try {
    json.Parse<kParseFlags>(text);
    if (!json.HasParseError() && json.IsArray() && HasDouble(json)) {
      // The text was accepted once, so it is accepted again.
      StackAllocator rereadStack(document_->rereadBuffer, sizeof document_->rereadBuffer);
      rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator> reader(
          &rereadStack);
      RootNumberReader numbers(json);
      rapidjson::StringStream stream(text);
      reader.Parse<kNumberTextFlags>(stream, numbers);
    }
  } catch (...) {
    Clear();
    throw;
  }
  if (!json.HasParseError()) {
    if (json.IsArray()) {
      count_ = json.Size();
      return true;
    }
    if (json.IsObject() && json.ObjectEmpty()) return true;
  }
  // A text that does not parse, and a root that is no argument list.
  Clear();
  return false;
}

uint32_t ParameterText::Count() const { return count_; }

// Only an array root gives count_ > 0, so an index below it names an element.

JsonKind ParameterText::Kind(uint32_t index) const {
  if (index >= count_) return JsonKind::kNull;
  const Value* v = &document_->json[index];
  if (v->IsNull()) return JsonKind::kNull;
  if (v->IsFalse()) return JsonKind::kFalse;
  if (v->IsTrue()) return JsonKind::kTrue;
  if (v->IsObject()) return JsonKind::kObject;
  if (v->IsArray()) return JsonKind::kArray;
  if (v->IsString()) return JsonKind::kString;
  return JsonKind::kNumber;
}

JsonNumber ParameterText::Number(uint32_t index) const {
  JsonNumber number{};
  if (index >= count_) return number;
  const Value* v = &document_->json[index];
  if (!v->IsNumber()) return number;
  number.value = v->GetDouble();
  number.isInt32 = v->IsInt();
  number.isInt64 = v->IsInt64();
  if (v->IsInt64()) {
    number.isInteger = true;
    number.bits = static_cast<uint64_t>(v->GetInt64());
  } else if (v->IsUint64()) {
    number.isInteger = true;
    number.bits = v->GetUint64();
  }
  return number;
}

const char* ParameterText::String(uint32_t index) const {
  if (index >= count_) return "";
  const Value* v = &document_->json[index];
  if (!v->IsString()) return "";
  return v->GetString();
}

}  // namespace pelorin
