// ScanRangeCache: copies of whole key ranges of the main tree that the vector scans read from
// end to end (an exact index's locators, a collection's sidecars, a quantized index's entries),
// held with the handle, so that a warm scan hands its visitor the same entries in the same
// order without walking the tree.
//
// (1) Exact: a range holds every (key, value) of the main tree under its prefix, in key order,
//     each value whole, as the tree held them when it was copied. The visitor sees what a walk
//     would hand it, so every answer, count, report and error of a scan is the walk's; a walk
//     of the tree can fail where a replay cannot (a page read), and a replay is only used when
//     the copy was taken whole.
// (2) Fresh: a range is kept with the store's change count of its prefix's first byte
//     (PageWalStore::main_changes, which a rollback moves too) and dropped when that count
//     moved; the cache empties when the handle's store is another one. A snapshot's store never
//     changes, so its cache holds that snapshot's entries; the writer's follows its own
//     transaction.
// (3) Taken on the second scan: a range is copied when a scan meets it with the same change
//     count as the scan before, so a workload that writes between scans never pays for copies.
// (4) Bounded: the kept ranges' bytes (keys, values and kEntryCharge per entry) stay within
//     bound() = budget_bytes / kBudgetShare of the store. A range above the bound is not kept
//     (its size is remembered until it changes, so it is not copied again); taking a range
//     drops the least recently used others until the kept bytes fit.
// (5) A range `find` answers stays valid until the next `find` or `clear`.
// One per handle (Database::scan_cache), used by the handle's one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/index_read_cache.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/kernel/src/btree/cursor.h"

namespace zorvial::engine {

// The entries of one key range, in key order.
class ScanRange {
 public:
  size_t size() const { return entries_.size(); }
  kernel::Bytes key(size_t at) const {
    return kernel::Bytes(bytes_.data() + entries_[at].at, entries_[at].key_size);
  }
  kernel::Bytes value(size_t at) const {
    return kernel::Bytes(bytes_.data() + entries_[at].at + entries_[at].key_size,
                         entries_[at].value_size);
  }
  // Hands `visitor` every entry in order until it answers kStop, as TxCursor::walk would.
  void replay(kernel::WalkVisitor visitor) const;
  // The same for a leaf visitor: every view stays valid through the replay, and leaf_end()
  // comes once after the last entry unless the visitor stopped, as at the end of a tree.
  void replay(kernel::LeafWalkVisitor visitor) const;

  // Appends one entry. REQUIRES: keys appended in ascending order.
  void append(kernel::Bytes key, kernel::Bytes value);
  // Gives back the room appending left over.
  void shrink();
  // The bytes the range is charged: the room its keys and values take, and kEntryCharge per
  // entry.
  uint64_t cost() const;

 private:
  struct Entry {
    size_t at = 0;
    uint32_t key_size = 0;
    uint32_t value_size = 0;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Entry> entries_;
};

class ScanRangeCache final : public IndexReadCache {
 public:
  // The share of the store's budget_bytes that the kept ranges may take: 1 / kBudgetShare.
  static constexpr uint64_t kBudgetShare = 4;
  // What one entry costs beside its key and value: its place in the range's list.
  static constexpr uint64_t kEntryCharge = sizeof(size_t) + 8;

  explicit ScanRangeCache(uint64_t bound) : bound_(bound) {}

  // The handle's cache, made on first use; emptied when the handle's store is another one.
  static ScanRangeCache& of(Database& db);

  // The range under `prefix` when it is kept or is taken now (2, 3), reading the tree through
  // `cursor` (a cursor sought to `prefix`, used up when the range is taken); null when the
  // caller is to walk the tree with `cursor` itself. A failed copy is dropped and answers
  // null with a fresh cursor in `cursor`. Errors: the fresh seek's.
  [[nodiscard]] Result<const ScanRange*> find(Database& db, std::span<const uint8_t> prefix,
                                              TxCursor& cursor);

  uint64_t bytes() const { return bytes_; }
  uint64_t bound() const { return bound_; }
  // How many ranges are held whole.
  size_t size() const;
  // Whether the range under `prefix` is held whole.
  bool holds(std::span<const uint8_t> prefix) const;
  void clear();

 private:
  struct Held {
    std::vector<uint8_t> prefix;
    uint64_t changes = 0;
    // Whole ranges only; null while the range has been met once, or is above the bound.
    std::unique_ptr<ScanRange> range;
    bool oversize = false;
    uint64_t used = 0;
  };
  Held* held(std::span<const uint8_t> prefix);
  void drop(size_t at);
  // Drops the least recently used whole ranges other than `keep` until the bytes fit.
  void fit(const ScanRange* keep);

  uint64_t bound_;
  uint64_t bytes_ = 0;
  uint64_t tick_ = 0;
  const void* store_ = nullptr;
  std::vector<Held> held_;
};

// Walks the main tree from `prefix` with `visitor` (a WalkVisitor or a LeafWalkVisitor) through
// the handle's ScanRangeCache: the range replayed when kept, else the tree walked. Errors: the
// seek's and the walk's (never the replay's: it reads no page).
template <class Visitor>
[[nodiscard]] Result<void> walk_scan_range(Database& db, std::span<const uint8_t> prefix,
                                           Visitor visitor) {
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, kernel::Bytes(prefix.data(), prefix.size())));
  const ScanRange* range = ZV_TRY(ScanRangeCache::of(db).find(db, prefix, cursor));
  if (range) {
    range->replay(visitor);
    return {};
  }
  if constexpr (std::is_same_v<Visitor, kernel::LeafWalkVisitor>)
    return cursor.walk_vector_scan(visitor);
  else
    return cursor.walk(visitor);
}

}  // namespace zorvial::engine
