// IndexReadCache: decoded index records that an index family keeps with the handle between
// calls, so that a warm read does not go through the tree again. The handle only owns it; the
// family that fills it defines what it holds and proves it fresh before every use (for example
// against PageWalStore::main_changes of its key families). One per handle, used by the
// handle's one thread at a time; dropped with the handle.
//
// vector_cache_bound: the bound of a vector index's read cache, `multiple` x the store's
// budget_bytes (saturating): beside the pool, so that the default budget holds a 100,000-row
// index of 128 lanes, and a lower budget gives smaller caches (slower, never other answers).
#pragma once

#include <cstdint>
#include <limits>

namespace zorvial::engine {

inline uint64_t vector_cache_bound(uint64_t budget_bytes, uint64_t multiple) {
  if (multiple != 0 && budget_bytes > std::numeric_limits<uint64_t>::max() / multiple)
    return std::numeric_limits<uint64_t>::max();
  return budget_bytes * multiple;
}

class IndexReadCache {
 public:
  virtual ~IndexReadCache() = default;
};

}  // namespace zorvial::engine
