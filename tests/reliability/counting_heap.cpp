/*
 * Routes the replaced global operators new and delete through one pair of functions, Allocate and
 * Release, which keep the counters and choose between the plain and the aligned C allocator.
 * TakeTurn sits at the head of Allocate and decides whether an attempt fails. A test arms a
 * failure with FailHeapAllocationAt, runs its code, then reads the attempts and the outcome; the
 * allocation and release totals run on across arming.
 */
#include "tests/reliability/counting_heap.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace pelorin::reliability {
namespace {

// Plain globals: the tests run on one thread, and the library starts none.
HeapCounts g_counts;
// 0 means no failure is armed. Like the counters it is constant-initialised, so an operator new
// called from another file's static constructor already finds it set.
int64_t g_failAt = 0;
int64_t g_attempts = 0;
bool g_failed = false;

// True when this allocation is the one to fail.
bool TakeTurn() {
  // Counted before the test, so the first attempt is 1 and the failed attempt is included in the
  // count.
  ++g_attempts;
  if (g_failAt != 0 && g_attempts == g_failAt) {
    g_failed = true;
    return true;
  }
  return false;
}

void* Allocate(std::size_t size, std::size_t alignment) {
  // Fails before anything is allocated or counted, so an injected failure leaves Live unchanged.
  if (TakeTurn()) return nullptr;
  // malloc(0) may return null, which would look like a failure; operator new must return a
  // non-null pointer on success.
  if (size == 0) size = 1;
  void* block = alignment <= alignof(std::max_align_t)
                    ? std::malloc(size)
                    : _aligned_malloc(size, alignment);
  if (block != nullptr) ++g_counts.allocations;
  return block;
}

void Release(void* block, std::size_t alignment) {
  if (block == nullptr) return;
  ++g_counts.releases;
  // Must use the same threshold as Allocate: a block from _aligned_malloc may not go to free, nor
  // the reverse.
  if (alignment <= alignof(std::max_align_t)) {
    std::free(block);
  } else {
    _aligned_free(block);
  }
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* block = Allocate(size, alignment);
  // No new-handler is called, so a failure surfaces on the first attempt.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

// Returns a copy, so two snapshots can be subtracted.
HeapCounts Heap() { return g_counts; }

void FailHeapAllocationAt(int64_t k) {
  g_failAt = k;
  g_attempts = 0;
  g_failed = false;
}

int64_t HeapAttemptsSinceArmed() { return g_attempts; }

bool HeapFailureHappened() { return g_failed; }

}  // namespace pelorin::reliability

using pelorin::reliability::Allocate;
using pelorin::reliability::AllocateOrThrow;
using pelorin::reliability::kPlain;
using pelorin::reliability::Release;

void* operator new(std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { Release(block, kPlain); }
void operator delete[](void* block) noexcept { Release(block, kPlain); }
void operator delete(void* block, std::size_t) noexcept {
  Release(block, kPlain);
}
void operator delete[](void* block, std::size_t) noexcept {
  Release(block, kPlain);
}
// The language calls this form when a constructor throws after new (std::nothrow); without a count
// here that block would look leaked.
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block, kPlain);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block, kPlain);
}
void operator delete(void* block, std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::size_t,
                     std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::size_t,
                       std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment,
                       const std::nothrow_t&) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
