// A short array that lives inside its owner up to N elements and takes a
// heap block only beyond that. Method records use it for their parameters,
// and a call for its records: almost every member has a handful of
// parameters and one or a few records, and a heap block for each would be a
// good part of a call's own cost. The N inline elements are constructed with
// the array; elements are copied and moved by assignment.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace pelorin {

template <typename T, size_t N>
class SmallVector {
 public:
  SmallVector() = default;
  SmallVector(std::initializer_list<T> values) { CopyFrom(values.begin(), values.size()); }
  SmallVector(const SmallVector& other) { CopyFrom(other.data(), other.size()); }
  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) CopyFrom(other.data(), other.size());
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

  // Replaces the contents with `count` copies of `value`. Throws
  // std::bad_alloc beyond N elements when memory runs out.
  void assign(size_t count, const T& value) {
    Reserve(count);
    std::fill_n(data(), count, value);
    size_ = count;
  }
  void push_back(const T& value) {
    if (size_ == capacity_) Grow(capacity_ * 2);
    data()[size_++] = value;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return heap_ ? heap_.get() : inline_; }
  const T* data() const { return heap_ ? heap_.get() : inline_; }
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
    Reserve(count);
    std::copy(values, values + count, data());
    size_ = count;
  }
  // Room for `count` elements; the contents may be dropped.
  void Reserve(size_t count) {
    if (count > capacity_) {
      size_ = 0;
      Grow(count);
    }
  }
  // Throws std::bad_alloc (or what T's constructor throws); the contents
  // so far are kept.
  void Grow(size_t capacity) {
    std::unique_ptr<T[]> block(new T[capacity]);
    std::move(data(), data() + size_, block.get());
    heap_ = std::move(block);
    capacity_ = capacity;
  }

  T inline_[N];
  std::unique_ptr<T[]> heap_;
  size_t size_ = 0;
  size_t capacity_ = N;
};

}  // namespace pelorin
