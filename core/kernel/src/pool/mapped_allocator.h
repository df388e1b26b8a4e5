// MappedAllocator<T>: a standard allocator whose allocations of fs::kHugePageBytes or more are
// anonymous mappings of their own (fs::map_zeroed_memory: on a huge-page boundary, advised for
// huge pages), and smaller ones the global operator new's. A table read at random, such as a
// cache's probe array, then misses the TLB once per 2 MiB rather than once per 4 KiB where the
// system grants huge pages.
//
// Thread-safety: stateless; as the global allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "core/kernel/src/io/fs.h"

namespace zorvial::kernel {

template <class T>
struct MappedAllocator {
  using value_type = T;
  static constexpr size_t kMappedBytes = fs::kHugePageBytes;

  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes < kMappedBytes)
      return static_cast<T*>(::operator new (bytes, std::align_val_t{alignof(T)}));
    auto mapped = fs::map_zeroed_memory(bytes);
    if (!mapped) throw std::bad_alloc();
    return reinterpret_cast<T*>(*mapped);
  }
  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < kMappedBytes) return ::operator delete (p, bytes, std::align_val_t{alignof(T)});
    fs::unmap_memory(reinterpret_cast<uint8_t*>(p), bytes);
  }

  template <class U>
  bool operator==(const MappedAllocator<U>&) const noexcept {
    return true;
  }
};

// A vector whose large buffers are mappings of their own.
template <class T>
using MappedVector = std::vector<T, MappedAllocator<T>>;

}  // namespace zorvial::kernel
