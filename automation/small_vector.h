// A short array that lives inside its owner up to N elements and takes a
// heap block only beyond that. Method records use it for their parameters,
// and a call for its records: almost every member has a handful of
// parameters and one or a few records, and a heap block for each would be a
// good part of a call's own cost. The N inline elements are constructed with
// the array; elements are copied and moved by assignment.
//
// Nothing here throws: a heap block comes from operator new[](std::nothrow),
// and a block that cannot be had is a false return (assign, push_back). A
// copy (construction or assignment from a list, a vector or another array)
// that cannot get its block is left empty; the library copies only arrays
// that fit inside (a record list is filled with empty records).
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

namespace pelorin {

template <typename T, size_t N>
class SmallVector {
 public:
  SmallVector() = default;
  ~SmallVector() { delete[] heap_; }
  SmallVector(std::initializer_list<T> values) { CopyFrom(values.begin(), values.size()); }
  SmallVector(const SmallVector& other) { CopyFrom(other.data(), other.size()); }
  SmallVector(SmallVector&& other) noexcept { MoveFrom(other); }
  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) CopyFrom(other.data(), other.size());
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) MoveFrom(other);
    return *this;
  }
  SmallVector& operator=(std::initializer_list<T> values) {
    CopyFrom(values.begin(), values.size());
    return *this;
  }
  SmallVector& operator=(const std::vector<T>& values) {
    CopyFrom(values.data(), values.size());
    return *this;
  }

  // Replaces the contents with `count` copies of `value`. Returns false,
  // leaving the array empty, when more than N elements need a block that
  // cannot be had.
  [[nodiscard]] bool assign(size_t count, const T& value) {
    if (!Reserve(count)) return false;
    std::fill_n(data(), count, value);
    size_ = count;
    return true;
  }
  // Returns false, the contents unchanged, when the array must grow and the
  // block cannot be had.
  [[nodiscard]] bool push_back(const T& value) {
    if (size_ == capacity_ && !Grow(capacity_ * 2)) return false;
    data()[size_++] = value;
    return true;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return heap_ != nullptr ? heap_ : inline_; }
  const T* data() const { return heap_ != nullptr ? heap_ : inline_; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

  friend bool operator==(const SmallVector& a, const SmallVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const SmallVector& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const std::vector<T>& a, const SmallVector& b) { return b == a; }

 private:
  void CopyFrom(const T* values, size_t count) {
    if (!Reserve(count)) return;
    std::copy(values, values + count, data());
    size_ = count;
  }
  // Takes over `other`'s block, or moves its inline elements; allocates
  // nothing. `other` is empty afterwards.
  void MoveFrom(SmallVector& other) {
    delete[] heap_;
    heap_ = nullptr;
    capacity_ = N;
    if (other.heap_ != nullptr) {
      heap_ = other.heap_;
      capacity_ = other.capacity_;
      other.heap_ = nullptr;
      other.capacity_ = N;
    } else {
      std::move(other.inline_, other.inline_ + other.size_, inline_);
    }
    size_ = other.size_;
    other.size_ = 0;
  }
  // Room for `count` elements; the contents are dropped. False, the array
  // empty, when the block cannot be had.
  bool Reserve(size_t count) {
    size_ = 0;
    return count <= capacity_ || Grow(count);
  }
  // False when the block cannot be had; the contents so far are kept either
  // way.
  bool Grow(size_t capacity) {
    T* const block = new (std::nothrow) T[capacity];
    if (block == nullptr) return false;
    std::move(data(), data() + size_, block);
    delete[] heap_;
    heap_ = block;
    capacity_ = capacity;
    return true;
  }

  T inline_[N];
  T* heap_ = nullptr;  // owned
  size_t size_ = 0;
  size_t capacity_ = N;
};

}  // namespace pelorin
