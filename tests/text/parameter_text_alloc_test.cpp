// Exhausted memory during a parse: every allocation that a parse makes is
// failed in turn. This program replaces the global operator new, so it
// counts and can fail every heap allocation made by the parse (the library
// uses the nothrow forms only).
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/repeat.h"
#include "text/parameter_text.h"

namespace {

// Counts only between Start() and Stop(), so GoogleTest's own allocations
// stay out of the figures.
struct HeapWatch {
  bool counting = false;
  long made = 0;    // allocations since Start()
  long live = 0;    // of those, not yet freed
  long failAt = 0;  // 1-based allocation to fail, 0 for none
  size_t bytes = 0; // asked for since Start()

  void Start(long fail = 0) {
    made = 0;
    live = 0;
    bytes = 0;
    failAt = fail;
    counting = true;
  }
  void Stop() { counting = false; }
};

HeapWatch watch;

// Null for the allocation to fail.
void* Allocate(std::size_t size) {
  if (watch.counting) {
    if (++watch.made == watch.failAt) return nullptr;
    ++watch.live;
    watch.bytes += size;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}

void Deallocate(void* block) {
  if (block == nullptr) return;
  if (watch.counting) --watch.live;
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Deallocate(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Deallocate(block); }
void operator delete(void* block) noexcept { Deallocate(block); }
void operator delete[](void* block) noexcept { Deallocate(block); }
void operator delete(void* block, std::size_t) noexcept { Deallocate(block); }
void operator delete[](void* block, std::size_t) noexcept { Deallocate(block); }

namespace pelorin {
namespace {

using test::Repeat;

struct Case {
  const char* name;
  std::string text;
  bool accepted;
  uint32_t count;
};

// Texts that outgrow each of the object's buffers: the elements (many of
// them), the strings (many, and one long one with a chunk of its own), the
// reader's stack (a long string, deep nesting), a root array with numbers
// read twice, and a text refused after it has allocated.
std::vector<Case> Cases() {
  std::string many = "[";
  for (int i = 0; i < 3000; ++i) many += std::to_string(i) + ",\"s" + std::to_string(i) + "\",";
  many += "null]";
  std::string reals = "[";
  for (int i = 0; i < 3000; ++i) reals += std::to_string(i) + ".5,\"" + Repeat("s", i % 300) + "\",";
  reals += "1e-5]";
  return {
      {"long string", "[\"" + std::string(100000, 'x') + "\",1]", true, 2},
      {"many elements", many, true, 6001},
      {"deep nesting", Repeat("[{\"k\":", 3000) + "1" + Repeat("}]", 3000), true, 1},
      {"numbers read twice, strings in chunks", reals, true, 6001},
      {"refused late", many.substr(0, many.size() - 1) + ",]", false, 0},
  };
}

TextStatus Expected(const Case& c) { return c.accepted ? TextStatus::kOk : TextStatus::kRefused; }

// Short texts, measured or (up to 31 bytes) not: as many elements, as deep
// a nesting and as long a string or number as such a text can hold.
TEST(ParameterTextAllocation, ShortTextTakesNoHeap) {
  const struct {
    std::string text;
    uint32_t count;
  } rows[] = {
      {"[1,\"abc\",true,null,-2.5,{},[1,2,3],\"\\u00e9\"]", 8},
      {"[1,2,3,4,5,6,7,8,9,0,1,2,3,4,5]", 15},
      {"[1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6]", 16},
      {Repeat("[", 15) + Repeat("]", 15), 1},
      {Repeat("[", 16) + Repeat("]", 16), 1},
      {"[\"" + std::string(27, 'x') + "\"]", 1},
      {"[-" + std::string(28, '9') + "]", 1},
      {"[0.000000000000000000000001e-5]", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    ParameterText params;
    watch.Start();
    const TextStatus parsed = params.Parse(row.text.c_str());
    watch.Stop();
    EXPECT_EQ(parsed, TextStatus::kOk);
    EXPECT_EQ(params.Count(), row.count);
    EXPECT_EQ(watch.made, 0);
  }
}

// A long list of short values: the root's elements are counted before the
// parse, so their list is one block of their exact number, at most 16
// bytes a value, and never grows by copying; nothing else reaches the heap.
TEST(ParameterTextAllocation, ElementsTakeOneBlockOfTheirCount) {
  for (const uint32_t count : {17u, 1000u, 100000u}) {
    SCOPED_TRACE(count);
    std::string text = "[0";
    for (uint32_t i = 1; i < count; ++i) text += i % 2 == 0 ? ",1" : ", null";
    text += "]";
    ParameterText params;
    watch.Start();
    const TextStatus parsed = params.Parse(text.c_str());
    watch.Stop();
    ASSERT_EQ(parsed, TextStatus::kOk);
    EXPECT_EQ(params.Count(), count);
    EXPECT_EQ(params.Kind(count - 1), count % 2 == 1 ? JsonKind::kNumber : JsonKind::kNull);
    EXPECT_EQ(watch.made, 1);
    EXPECT_LE(watch.bytes, size_t{16} * count);
  }
}

// For each case every allocation k fails in turn: the parse gives
// kOutOfMemory, nothing it allocated stays behind, the object reads as
// empty and parses the same text afterwards.
TEST(ParameterTextAllocation, SurvivesFailureAtEveryAllocation) {
  long swept = 0;
  long leaked = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    long total = 0;
    {
      ParameterText params;
      watch.Start();
      EXPECT_EQ(params.Parse(c.text.c_str()), Expected(c));
      watch.Stop();
      EXPECT_EQ(params.Count(), c.count);
      total = watch.made;
    }
    EXPECT_GT(total, 0) << "the case should reach the heap";
    for (long k = 1; k <= total; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      watch.Start(k);
      {
        ParameterText params;
        EXPECT_EQ(params.Parse(c.text.c_str()), TextStatus::kOutOfMemory);
        EXPECT_EQ(params.Count(), 0u);
        EXPECT_EQ(params.Kind(0), JsonKind::kNull);
        watch.failAt = 0;
        EXPECT_EQ(params.Parse(c.text.c_str()), Expected(c));
        EXPECT_EQ(params.Count(), c.count);
      }
      watch.Stop();
      EXPECT_EQ(watch.live, 0);
      leaked += watch.live;
      ++swept;
    }
  }
  std::printf("allocation failures swept: %ld, blocks leaked: %ld\n", swept, leaked);
}

}  // namespace
}  // namespace pelorin
