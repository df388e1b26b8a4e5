// ZeroedArray<T>: a fixed array of n elements over an anonymous mapping that the operating
// system zero-fills page by page on first touch. Creating one touches none of its memory, so
// a table with one entry per frame costs the same to create at any budget; the pages of the
// entries actually used are supplied as they are first read or written.
//
// T must be trivially copyable with all-zero bytes as its initial value (a struct of integers
// and bools whose default members are all zero).
//
// Thread-safety: none; the owner serializes every use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::kernel {

template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  // REQUIRES: n > 0. Empty (ok() false, size() 0) when the mapping cannot be made.
  explicit ZeroedArray(size_t n) {
    ZV_ASSERT(n > 0, "a ZeroedArray of zero elements is a zero-size allocation");
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) return;
    auto mapped = fs::map_zeroed_memory(n * sizeof(T));
    if (!mapped) return;
    data_ = reinterpret_cast<T*>(*mapped);
    size_ = n;
  }
  ~ZeroedArray() { fs::unmap_memory(reinterpret_cast<uint8_t*>(data_), size_ * sizeof(T)); }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;

  bool ok() const { return data_ != nullptr; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  // Bounds-checked access: an index past the end is a panic.
  T& at(size_t i) {
    ZV_ASSERT(i < size_, "index ", i, " is outside a table of ", size_);
    return data_[i];
  }
  const T& at(size_t i) const {
    ZV_ASSERT(i < size_, "index ", i, " is outside a table of ", size_);
    return data_[i];
  }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zorvial::kernel
