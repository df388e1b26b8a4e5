// The node pool: a per-thread cache of the small blocks that parsed trees' nodes live in (the
// operand pair of a binary operator, a function's argument list, a SELECT's box), so parsing a
// statement and releasing it reuse the same blocks instead of a round trip through the general
// allocator for each node.
//
// Invariants: (1) a block is handed out for one size class (its byte count rounded up to 16)
// and comes back to a list of the same class; (2) each thread's lists hold at most
// kNodePoolBlocks blocks per class, the rest go back to the general allocator; (3) a thread's
// lists are emptied when the thread ends, and a block released after that goes straight back
// to the general allocator.
//
// Thread safety: blocks may be released on any thread (a statement parsed on one thread and
// released on another); each thread touches only its own lists.
#pragma once

#include <cstddef>
#include <new>

namespace zorvial::lang {

// The largest block the pool keeps (room for a SELECT statement's box); bigger ones pass through
// to the general allocator. A thread keeps at most about 150 KiB.
inline constexpr size_t kNodePoolLargest = 384;
// The most blocks one thread keeps per size class.
inline constexpr size_t kNodePoolBlocks = 32;

// A block of `bytes`, aligned to 16. Throws std::bad_alloc as operator new does.
void* node_allocate(size_t bytes);
// Gives back a block node_allocate returned for the same `bytes`.
void node_release(void* block, size_t bytes) noexcept;

// An allocator over the node pool, for the containers of parsed trees.
template <class T>
struct NodeAllocator {
  using value_type = T;

  NodeAllocator() = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) {}  // NOLINT: converting by design

  T* allocate(size_t count) {
    static_assert(alignof(T) <= 16);
    return static_cast<T*>(node_allocate(count * sizeof(T)));
  }
  void deallocate(T* block, size_t count) noexcept { node_release(block, count * sizeof(T)); }

  template <class U>
  bool operator==(const NodeAllocator<U>&) const {
    return true;
  }
};

}  // namespace zorvial::lang
