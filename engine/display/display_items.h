// The item array of a display list: 32-bit integers appended at the end, in one block that
// grows by moving its pages rather than copying them, so a recording of a few hundred megabytes
// is never held twice while it grows and its unwritten room takes no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/system/memory.h"

namespace krt {

class DisplayItems {
 public:
  using value_type = int32_t;
  using iterator = int32_t*;
  using const_iterator = const int32_t*;

  DisplayItems() = default;
  ~DisplayItems() { platform::FreeGrowable(data_, capacity_ * sizeof(int32_t)); }
  DisplayItems(const DisplayItems&) = delete;
  DisplayItems& operator=(const DisplayItems&) = delete;
  DisplayItems(DisplayItems&& other) noexcept { Swap(other); }
  DisplayItems& operator=(DisplayItems&& other) noexcept {
    DisplayItems emptied;
    emptied.Swap(other);
    Swap(emptied);
    return *this;
  }

  // Room for `capacity` integers in all; false, the items untouched, when it cannot be had.
  bool Reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    void* block = platform::ResizeGrowable(data_, capacity_ * sizeof(int32_t), capacity * sizeof(int32_t));
    if (!block) return false;
    data_ = static_cast<int32_t*>(block);
    capacity_ = capacity;
    return true;
  }
  // Callers reserve first: appends never grow the block.
  void push_back(int32_t value) { data_[size_++] = value; }
  void insert(const_iterator, std::initializer_list<int32_t> values) {
    std::memcpy(data_ + size_, values.begin(), values.size() * sizeof(int32_t));
    size_ += values.size();
  }
  // n copies of the value; callers reserve first.
  void append(size_t n, int32_t value) {
    std::fill(data_ + size_, data_ + size_ + n, value);
    size_ += n;
  }
  void clear() { size_ = 0; }
  void shrink_to(size_t n) {
    if (n < size_) size_ = n;
  }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  int32_t* data() { return data_; }
  const int32_t* data() const { return data_; }
  int32_t& operator[](size_t i) { return data_[i]; }
  const int32_t& operator[](size_t i) const { return data_[i]; }
  const int32_t& back() const { return data_[size_ - 1]; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }

  operator std::vector<int32_t>() const { return {begin(), end()}; }
  friend bool operator==(const DisplayItems& a, const std::vector<int32_t>& b) {
    return a.size_ == b.size() && (a.size_ == 0 || std::memcmp(a.data_, b.data(), a.size_ * sizeof(int32_t)) == 0);
  }

 private:
  void Swap(DisplayItems& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  int32_t* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace krt
