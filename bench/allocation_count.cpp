#include "bench/allocation_count.h"

#include <cstdlib>
#include <new>
#include <optional>

#include "automation/platform_recorder.h"

// The originals behind the link-time wrap (-Wl,--wrap=malloc and friends).
extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);

namespace pelorin::bench {
namespace {

// Volatile: the compiler takes malloc for a builtin that reads no global,
// and would otherwise drop the switch around a malloc call.
volatile bool g_counting = false;
AllocationCounts g_counts;
// Counts the platform's allocations while counting is on; made in place, so
// that starting to count allocates nothing.
std::optional<PlatformRecorder> g_recorder;

void CountMalloc(size_t size) {
  if (!g_counting) return;
  ++g_counts.mallocs;
  g_counts.mallocBytes += size;
}

void* CountedNew(size_t size) {
  if (g_counting) {
    ++g_counts.news;
    g_counts.newBytes += size;
  }
  // Straight to the original, so the wrap below does not count it twice.
  void* block = __real_malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void StartCounting() {
  g_counts = {};
  g_recorder.emplace();
  g_counting = true;
}

AllocationCounts StopCounting() {
  g_counting = false;
  const PlatformRecord& record = g_recorder->Record();
  g_counts.sysAllocStrings = static_cast<uint64_t>(record.Calls(PlatformEntry::kSysAllocString));
  g_counts.coTaskMemAllocs = static_cast<uint64_t>(record.Calls(PlatformEntry::kCoTaskMemAlloc));
  g_recorder.reset();
  return g_counts;
}

bool MallocIsCounted() {
  StartCounting();
  // Through a volatile pointer, or the compiler drops the unused block.
  void* volatile block = std::malloc(16);
  const AllocationCounts counts = StopCounting();
  std::free(block);
  return counts.mallocs == 1;
}

}  // namespace pelorin::bench

extern "C" void* __wrap_malloc(size_t size) {
  pelorin::bench::CountMalloc(size);
  return __real_malloc(size);
}

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  pelorin::bench::CountMalloc(count * size);
  return __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* block, size_t size) {
  if (size != 0) pelorin::bench::CountMalloc(size);
  return __real_realloc(block, size);
}

void* operator new(size_t size) { return pelorin::bench::CountedNew(size); }
void* operator new[](size_t size) { return pelorin::bench::CountedNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return pelorin::bench::CountedNew(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
