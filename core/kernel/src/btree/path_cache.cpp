/*
 * Remembers which leaf covers a key range, so that a later key in that range can be matched to its
 * leaf by a linear scan of a small table. Fences gathered on a descent are narrowed by the
 * separators of a split and then stored, and a lookup tests a key against them. Lookups and stores
 * draw stamps from one shared clock, which makes the least recently used entry the one to replace.
 * Storing first drops entries of the same tree that conflict with the new range, so lookup can
 * stop at its first match.
 */
#include "core/kernel/src/btree/path_cache.h"

#include <cstring>

#include "core/kernel/src/btree/record.h"

namespace zorvial::kernel {

namespace {

// The caller ensures that the key is at most kFenceLimit bytes; neither the copy nor the narrowed
// length checks it.
void copy_fence(uint8_t* dst, uint8_t& len, Bytes key) {
  len = static_cast<uint8_t>(key.size());
  if (!key.empty()) std::memcpy(dst, key.data(), key.size());
}

// The low fence is inclusive and the high one exclusive: for b to d, key b matches and key d does
// not. An absent fence leaves that side open.
bool in_range(const PathCacheEntry& e, Bytes key) {
  if (e.low_present && compare_keys(key, e.low_key()) < 0) return false;
  if (e.high_present && compare_keys(key, e.high_key()) >= 0) return false;
  return true;
}

// Ranges that only touch do not overlap: b to d and d to f share no key.
bool overlaps(const PathCacheEntry& e, const KeyFences& f) {
  if (e.low_present && f.high_present && compare_keys(e.low_key(), f.high_key()) >= 0) return false;
  if (e.high_present && f.low_present && compare_keys(f.low_key(), e.high_key()) >= 0) return false;
  return true;
}

}  // namespace

void KeyFences::set_low(Bytes key) {
  low_present = 1;
  // The fence stays marked present with length 0, which is not its real value, so cacheable must
  // keep such a range out of the table. No later setter turns cacheable back on.
  if (key.size() > kFenceLimit) {
    low_len = 0;
    cacheable = 0;
    return;
  }
  copy_fence(low, low_len, key);
}

void KeyFences::set_high(Bytes key) {
  high_present = 1;
  if (key.size() > kFenceLimit) {
    high_len = 0;
    cacheable = 0;
    return;
  }
  copy_fence(high, high_len, key);
}

std::optional<PathCacheHit> PathCache::lookup(uint16_t tree_id, Bytes key) {
  for (auto& e : entries) {
    if (e.tree_id != tree_id || e.first_byte != key[0] || !in_range(e, key)) continue;
    // A hit renews the stamp, which protects the entry from eviction in remember.
    e.stamp = ++clock;
    ++hits;
    return PathCacheHit{e.leaf, e.right_sibling};
  }
  ++misses;
  return std::nullopt;
}

void PathCache::remember(uint16_t tree_id, Bytes key, uint32_t leaf, uint32_t right_sibling,
                         const KeyFences& fences) {
  if (key.empty() || !enabled || !fences.cacheable) return;
  std::optional<size_t> cleared;
  for (size_t i = 0; i < entries.size(); ++i) {
    PathCacheEntry& e = entries[i];
    if (e.tree_id != tree_id) continue;
    // An old entry for the same leaf goes whatever its first byte. Overlap matters only under an
    // equal first byte, since lookup never matches an entry on another one.
    if (e.leaf == leaf || (e.first_byte == key[0] && overlaps(e, fences))) {
      e = PathCacheEntry{};
      if (!cleared) cleared = i;
    }
  }
  // Slot choice: the first one cleared above, else the first empty one, else the lowest stamp.
  // Stamps 5, 3, 9 in a full table would give up the 3.
  size_t at = 0;
  if (cleared) {
    at = *cleared;
  } else {
    bool found = false;
    for (size_t i = 0; i < entries.size() && !found; ++i)
      if (entries[i].tree_id == 0) at = i, found = true;
    if (!found)
      for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].stamp < entries[at].stamp) at = i;
  }
  PathCacheEntry& e = entries[at];
  e = PathCacheEntry{};
  e.stamp = ++clock;
  e.leaf = leaf;
  e.right_sibling = right_sibling;
  e.low_present = fences.low_present;
  copy_fence(e.low, e.low_len, fences.low_key());
  e.high_present = fences.high_present;
  copy_fence(e.high, e.high_len, fences.high_key());
  e.tree_id = tree_id;
  e.first_byte = key[0];
}

void PathCache::remember_left(uint16_t tree_id, Bytes key, uint32_t leaf, uint32_t right_sibling,
                              const KeyFences& fences, Bytes separator) {
  // Works on a copy, so the caller can pass the same fences for the other pages of the split.
  KeyFences f = fences;
  f.set_high(separator);
  remember(tree_id, key, leaf, right_sibling, f);
}

void PathCache::remember_right(uint16_t tree_id, Bytes key, uint32_t leaf, uint32_t right_sibling,
                               const KeyFences& fences, Bytes separator) {
  KeyFences f = fences;
  f.set_low(separator);
  remember(tree_id, key, leaf, right_sibling, f);
}

void PathCache::remember_middle(uint16_t tree_id, Bytes key, uint32_t leaf, uint32_t right_sibling,
                                const KeyFences& fences, Bytes separator1, Bytes separator2) {
  KeyFences f = fences;
  f.set_low(separator1);
  f.set_high(separator2);
  remember(tree_id, key, leaf, right_sibling, f);
}

void PathCache::invalidate_page(uint16_t tree_id, uint32_t page) {
  for (auto& e : entries)
    if (e.tree_id == tree_id && e.leaf == page) e = PathCacheEntry{};
}

void PathCache::invalidate_tree(uint16_t tree_id) {
  for (auto& e : entries)
    if (e.tree_id == tree_id) e = PathCacheEntry{};
}

void PathCache::clear_entries() { entries.fill(PathCacheEntry{}); }

}  // namespace zorvial::kernel
