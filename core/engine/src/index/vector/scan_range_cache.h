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
//     bound() = kBudgetMultiple x budget_bytes of the store (an exact scan of 128-lane vectors
//     keeps about 1.1 KB a row: its locators, its vectors and their lane-major copy; a quantized
//     one about 0.35 KB with the lane-major copy of its codes). A range above the bound is not
//     kept (its size is remembered until it changes, so it is not copied again); taking a
//     range drops the least recently used others until the kept bytes fit.
// (5) A range `find` answers stays valid until the next `find` or `clear`.
// (6) A scan may add to a kept range its values lane-major (lane_major), and one note of what it
//     derived from the range (RangeNote), each charged to the range and dropped with it: they
//     hold only what the range's own bytes give, so they are as fresh as the range.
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

// The values of a range's entries that hold `lanes` binary32 lanes (4 x lanes bytes), lane-major
// in groups of eight consecutive entries, so that an exact scan scores a group side by side
// without transposing rows: lane l of entry e at data[(e / 8) * 8 * lanes + l * 8 + e % 8]. An
// entry of another length has zero lanes and is marked not to fit.
class LaneMajorValues {
 public:
  static constexpr size_t kGroup = 8;

  LaneMajorValues(const class ScanRange& range, size_t lanes);
  size_t lanes() const { return lanes_; }
  // Where entries [e, e + 8) start, lane l of entry e + b then at l * kGroup + b, when e is a
  // multiple of 8 and all eight fit; else null.
  const float* group(size_t e) const {
    if (e % kGroup != 0 || e >= marks_.size() || marks_.size() - e < kGroup) return nullptr;
    for (size_t b = 0; b < kGroup; ++b)
      if (marks_[e + b] == kOther) return nullptr;
    return base_ + e * lanes_;
  }
  // Where group g (entries [8g, 8g + 8)) starts, whatever its entries hold (an entry that does
  // not fit holds zero lanes). REQUIRES: 8g below the range's size.
  const float* block(size_t group) const { return base_ + group * kGroup * lanes_; }
  // Whether entry e fits and every lane of it is finite, so that its exact distance cannot fail.
  bool sound(size_t e) const { return e < marks_.size() && marks_[e] == kSound; }
  uint64_t cost() const { return data_.capacity() * sizeof(float) + marks_.capacity(); }

 private:
  static constexpr uint8_t kOther = 0;
  static constexpr uint8_t kFits = 1;
  static constexpr uint8_t kSound = 2;
  static constexpr size_t kAlignFloats = 64 / sizeof(float);
  size_t lanes_;
  // `base_` is the first float of `data_` on a 64-byte boundary: a group's loads of 8 lanes
  // then never cross a cache line.
  std::vector<float> data_;
  float* base_ = nullptr;
  std::vector<uint8_t> marks_;
};

// What a scan derives from a kept range and keeps with it (6), so that a replay need not derive
// it again entry by entry.
class RangeNote {
 public:
  virtual ~RangeNote() = default;
  // Whether a replay may take the scan's steps from the note; else the range is handed to the
  // scan's visitor entry by entry.
  virtual bool sound() const = 0;
  // The bytes it holds, charged to its range.
  virtual uint64_t cost() const = 0;
};

// The entries of one key range, in key order.
class ScanRange {
 public:
  size_t size() const { return entries_.size(); }
  kernel::Bytes key(size_t at) const {
    return kernel::Bytes(keys_.data() + entries_[at].key_at, entries_[at].key_size);
  }
  kernel::Bytes value(size_t at) const {
    return kernel::Bytes(values_.data() + entries_[at].value_at, entries_[at].value_size);
  }
  // Hands `visit` (a callable (Bytes key, Bytes value) -> WalkStep) every entry in order until
  // it answers kStop, as TxCursor::walk would.
  template <class Visit>
  void replay(Visit& visit) const {
    for (size_t at = 0; at < entries_.size(); ++at)
      if (visit(key(at), value(at)) == kernel::WalkStep::kStop) return;
  }
  // The same for a leaf visitor (entry and leaf_end, as TxCursor::walk_vector_scan takes): every
  // view stays valid through the replay, and leaf_end() comes once after the last entry unless
  // the visitor stopped, as at the end of a tree.
  // A visitor with a member `replay_at` learns the number of each entry before it is handed
  // over, and one with `replaying(const ScanRange&)` the range before the first.
  template <class Visitor>
  void replay_leaves(Visitor& visitor) const {
    if constexpr (requires { visitor.replaying(*this); }) visitor.replaying(*this);
    for (size_t at = 0; at < entries_.size(); ++at) {
      if constexpr (requires { visitor.replay_at = at; }) visitor.replay_at = at;
      if (visitor.entry(key(at), value(at)) == kernel::WalkStep::kStop) return;
    }
    visitor.leaf_end();
  }

  // Appends one entry. REQUIRES: keys appended in ascending order.
  void append(kernel::Bytes key, kernel::Bytes value);
  // Gives back the room appending left over.
  void shrink();
  // The values lane-major for `lanes` lanes, when made (ScanRangeCache::lane_major).
  const LaneMajorValues* lane_major() const { return lane_major_.get(); }
  // The note a scan kept with the range, when one did (ScanRangeCache::keep_note).
  const RangeNote* note() const { return note_.get(); }
  // The length every value has, when all have one; the value of entry e then starts at
  // values_data() + e x that length. SIZE_MAX when the lengths differ or the range is empty.
  size_t uniform_value_size() const { return uniform_value_size_; }
  const uint8_t* values_data() const { return values_.data(); }
  // The bytes the range is charged: the room its keys and values take, and kEntryCharge per
  // entry.
  uint64_t cost() const;

 private:
  // Keys and values apart, so that a visitor reading only keys reads them densely.
  struct Entry {
    size_t key_at = 0;
    size_t value_at = 0;
    uint32_t key_size = 0;
    uint32_t value_size = 0;
  };
  friend class ScanRangeCache;
  std::vector<uint8_t> keys_;
  std::vector<uint8_t> values_;
  std::vector<Entry> entries_;
  size_t uniform_value_size_ = SIZE_MAX;
  std::unique_ptr<LaneMajorValues> lane_major_;
  std::unique_ptr<RangeNote> note_;
};

class ScanRangeCache final : public IndexReadCache {
 public:
  // The kept ranges may take kBudgetMultiple x the store's budget_bytes.
  static constexpr uint64_t kBudgetMultiple = 3;
  // What one entry costs beside its key and value: its place in the range's list.
  static constexpr uint64_t kEntryCharge = 2 * sizeof(size_t) + 8;

  explicit ScanRangeCache(uint64_t bound) : bound_(bound) {}

  // The handle's cache, made on first use; emptied when the handle's store is another one.
  static ScanRangeCache& of(Database& db);

  // The range under `prefix` when it is kept or is taken now (2, 3), reading the tree through
  // `cursor` (a cursor sought to `prefix`, used up when the range is taken); null when the
  // caller is to walk the tree with `cursor` itself. A failed copy is dropped and answers
  // null with a fresh cursor in `cursor`. Errors: the fresh seek's.
  [[nodiscard]] Result<const ScanRange*> find(Database& db, std::span<const uint8_t> prefix,
                                              TxCursor& cursor);

  // The values of `range` (one `find` answered) lane-major for `lanes` lanes, made and charged
  // to the range on first use (other ranges dropped to fit, as when a range is taken); null
  // when the range and they would not fit the bound. Valid as `range` is.
  const LaneMajorValues* lane_major(const ScanRange& range, size_t lanes);

  // Keeps `note` with `range` (one `find` answered), taking it from `note`, in place of any note
  // the range held, charged to the range (other ranges dropped to fit, as when a range is
  // taken); null, leaving `note` as it was, when the range and the note would not fit the
  // bound. Valid as `range` is.
  const RangeNote* keep_note(const ScanRange& range, std::unique_ptr<RangeNote>& note);

  uint64_t bytes() const { return bytes_; }
  uint64_t bound() const { return bound_; }
  // How many ranges are held whole.
  size_t size() const;
  // The range under `prefix` when held whole, else null; changes nothing.
  const ScanRange* held_range(std::span<const uint8_t> prefix) const;
  bool holds(std::span<const uint8_t> prefix) const { return held_range(prefix) != nullptr; }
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

// Walks the main tree from `prefix` with `visit` (as TxCursor::walk takes it) through the
// handle's ScanRangeCache: the range replayed when kept, else the tree walked. The visitor's
// calls are inlined into the replay. Errors: the seek's and the walk's (never the replay's: it
// reads no page).
template <class Visit>
[[nodiscard]] Result<void> walk_scan_range(Database& db, std::span<const uint8_t> prefix,
                                           Visit& visit) {
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, kernel::Bytes(prefix.data(), prefix.size())));
  const ScanRange* range = ZV_TRY(ScanRangeCache::of(db).find(db, prefix, cursor));
  if (!range) return cursor.walk(visit);
  range->replay(visit);
  return {};
}

// The same for a leaf visitor (as TxCursor::walk_vector_scan takes it).
template <class Visitor>
[[nodiscard]] Result<void> walk_scan_range_leaves(Database& db, std::span<const uint8_t> prefix,
                                                  Visitor& visitor) {
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, kernel::Bytes(prefix.data(), prefix.size())));
  const ScanRange* range = ZV_TRY(ScanRangeCache::of(db).find(db, prefix, cursor));
  if (!range) return cursor.walk_vector_scan(visitor);
  range->replay_leaves(visitor);
  return {};
}

}  // namespace zorvial::engine
