// PathCache: a fixed table of 16 leaves of B-trees, each with the key range (fences) a write
// descent proved for it, serving only keys that start with one byte. Insertion consults it to
// skip the descent; every use re-checks the leaf, so an entry is a hint and never a truth.
//
// Terms: an entry is empty when its tree id is 0 (no tree has id 0). Its range is key >= low
// (when low_present) and key < high (when high_present).
//
// Invariants:
//   (1) fences are at most 48 bytes; a longer separator makes a range not cacheable;
//   (2) any change that could make an entry wrong removes it: a leaf rebuilt (split or
//       redistribution) loses its entries, a redistribution window loses all of them, and a
//       delete empties the whole table;
//   (3) the cache never holds page contents and never pins a page.
//
// Thread-safety: none; used under its owner's write path, one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/kernel/src/base/bytes.h"

namespace zorvial::kernel {

inline constexpr size_t kFenceLimit = 48;
inline constexpr size_t kPathCacheEntries = 16;

// The key range of a leaf as a write descent proved it.
struct KeyFences {
  uint8_t low_present = 0;
  uint8_t low_len = 0;
  uint8_t low[kFenceLimit] = {};
  uint8_t high_present = 0;
  uint8_t high_len = 0;
  uint8_t high[kFenceLimit] = {};
  uint8_t cacheable = 1;  // every fence met was at most 48 bytes

  Bytes low_key() const { return Bytes(low, low_len); }
  Bytes high_key() const { return Bytes(high, high_len); }
  // Sets a fence; a key over 48 bytes clears cacheable instead.
  void set_low(Bytes key);
  void set_high(Bytes key);
};

struct PathCacheEntry {
  uint64_t stamp = 0;
  uint32_t leaf = 0;
  uint32_t right_sibling = 0;
  uint8_t low_present = 0;
  uint8_t low_len = 0;
  uint8_t low[kFenceLimit] = {};
  uint8_t high_present = 0;
  uint8_t high_len = 0;
  uint8_t high[kFenceLimit] = {};
  uint16_t tree_id = 0;
  uint8_t first_byte = 0;

  Bytes low_key() const { return Bytes(low, low_len); }
  Bytes high_key() const { return Bytes(high, high_len); }
};

struct PathCacheHit {
  uint32_t leaf;
  uint32_t right_sibling;
};

struct PathCache {
  std::array<PathCacheEntry, kPathCacheEntries> entries{};
  uint64_t clock = 0;
  uint64_t fast_inserts = 0;
  uint64_t hits = 0;
  uint64_t misses = 0;
  bool enabled = false;

  // The first entry of the tree whose first byte and range hold the key, or a miss (counted).
  // REQUIRES: key not empty.
  std::optional<PathCacheHit> lookup(uint16_t tree_id, Bytes key);
  // Stores the leaf's range, evicting entries of the tree it overlaps. Nothing happens for an
  // empty key, a disabled cache or fences that are not cacheable.
  void remember(uint16_t tree_id, Bytes key, uint32_t leaf, uint32_t right_sibling,
                const KeyFences& fences);
  // After a split: the left page, high fence = separator, right sibling = the new page.
  void remember_left(uint16_t tree_id, Bytes key, uint32_t leaf, uint32_t right_sibling,
                     const KeyFences& fences, Bytes separator);
  // After a split: the new right page, low fence = separator.
  void remember_right(uint16_t tree_id, Bytes key, uint32_t leaf, uint32_t right_sibling,
                      const KeyFences& fences, Bytes separator);
  // After a three-way split: the middle page, between the two separators.
  void remember_middle(uint16_t tree_id, Bytes key, uint32_t leaf, uint32_t right_sibling,
                       const KeyFences& fences, Bytes separator1, Bytes separator2);
  void invalidate_page(uint16_t tree_id, uint32_t page);
  void invalidate_tree(uint16_t tree_id);
  // Empties all 16 entries; counters and clock stay.
  void clear_entries();
};

}  // namespace zorvial::kernel
