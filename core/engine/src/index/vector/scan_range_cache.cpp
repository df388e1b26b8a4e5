/*
 * Answers repeated prefix scans from in-memory copies of key ranges. The first time find meets a
 * prefix it only records the change count; a later call with the same count walks the cursor,
 * appends each entry, shrinks the range and charges it. lane_major and keep_note then attach
 * derived data to a range already held. All three adjust bytes_ by cost() and end in fit, which
 * evicts by last use, so between calls bytes_ must equal the summed cost of the held ranges.
 */
#include "core/engine/src/index/vector/scan_range_cache.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/src/index/vector/scan_keys.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

using kernel::Bytes;
using kernel::WalkStep;

LaneMajorValues::LaneMajorValues(const ScanRange& range, size_t lanes)
    : lanes_(lanes),
      data_((range.size() + kGroup - 1) / kGroup * kGroup * lanes + kAlignFloats, 0.0f),
      marks_(range.size(), kOther) {
  // Counts the floats by which the allocation starts past a 64-byte boundary. With misfit 4 the
  // base moves on by 12 floats; the kAlignFloats spare floats in data_ leave room for the largest
  // shift, 15.
  const size_t misfit = (reinterpret_cast<uintptr_t>(data_.data()) / sizeof(float)) % kAlignFloats;
  base_ = data_.data() + (misfit == 0 ? 0 : kAlignFloats - misfit);
  for (size_t e = 0; e < range.size(); ++e) {
    const Bytes value = range.value(e);
    if (value.size() != 4 * lanes) continue;
    // With 4 lanes, entry 10 is slot 2 of group 1: out starts at 32 + 2 = 34, and its lane 3 lands
    // at 34 + 24 = 58.
    float* out = base_ + (e / kGroup) * kGroup * lanes + e % kGroup;
    bool finite = true;
    for (size_t l = 0; l < lanes; ++l) {
      const float lane = kernel::load_le<float>(value.data() + 4 * l);
      finite = finite && std::isfinite(lane);
      out[l * kGroup] = lane;
    }
    marks_[e] = finite ? kSound : kFits;
  }
}

void ScanRange::append(Bytes key, Bytes value) {
  // The offsets are read before the inserts, so they are where this entry's bytes will start.
  // Unlike pointers, they survive a reallocation.
  entries_.push_back(Entry{keys_.size(), values_.size(), static_cast<uint32_t>(key.size()),
                           static_cast<uint32_t>(value.size())});
  keys_.insert(keys_.end(), key.begin(), key.end());
  values_.insert(values_.end(), value.begin(), value.end());
}

void ScanRange::shrink() {
  uniform_value_size_ = entries_.empty() ? SIZE_MAX : entries_[0].value_size;
  for (const Entry& entry : entries_)
    if (entry.value_size != uniform_value_size_) uniform_value_size_ = SIZE_MAX;
  keys_.shrink_to_fit();
  values_.shrink_to_fit();
  entries_.shrink_to_fit();
}

uint64_t ScanRange::cost() const {
  // Capacities are charged, not sizes. Whoever changes them on a held range must move bytes_ by
  // the same difference, or drop will subtract a different amount than was added.
  return keys_.capacity() + values_.capacity() +
         entries_.capacity() * ScanRangeCache::kEntryCharge +
         (lane_major_ ? lane_major_->cost() : 0) + (note_ ? note_->cost() : 0);
}

const RangeNote* ScanRangeCache::keep_note(const ScanRange& range,
                                           std::unique_ptr<RangeNote>& note) {
  auto owner = std::ranges::find_if(held_, [&](const Held& h) { return h.range.get() == &range; });
  if (owner == held_.end() || !note) return nullptr;
  const uint64_t before = range.cost();
  const uint64_t old_note = range.note_ ? range.note_->cost() : 0;
  // The old note's cost comes off because it is replaced: a range costing 1000 with a 200-byte
  // note needs 1100 to take a 300-byte one.
  if (before - old_note + note->cost() > bound_) return nullptr;
  owner->range->note_ = std::move(note);
  bytes_ = bytes_ - before + range.cost();
  fit(&range);
  return range.note_.get();
}

const LaneMajorValues* ScanRangeCache::lane_major(const ScanRange& range, size_t lanes) {
  if (range.lane_major_ && range.lane_major_->lanes() == lanes) return range.lane_major_.get();
  if (lanes == 0 || lanes > SIZE_MAX / 4 / LaneMajorValues::kGroup) return nullptr;
  // Its cost before it is made: the floats (whole groups) and one mark per entry.
  const uint64_t groups = (range.size() + LaneMajorValues::kGroup - 1) / LaneMajorValues::kGroup;
  // For 10 entries of 4 lanes this is 2 x 8 x 4 x 4 = 256 bytes of floats, 64 for the alignment
  // floats and 10 marks: 330.
  const uint64_t extra =
      groups * LaneMajorValues::kGroup * lanes * sizeof(float) + 64 + range.size();
  const uint64_t before = range.cost();
  if (before + extra > bound_) return nullptr;
  auto owner = std::ranges::find_if(held_, [&](const Held& h) { return h.range.get() == &range; });
  if (owner == held_.end()) return nullptr;
  owner->range->lane_major_ = std::make_unique<LaneMajorValues>(range, lanes);
  // If a smaller copy replaces a larger one the difference wraps, and the unsigned addition still
  // lowers bytes_ by the right amount.
  bytes_ += range.cost() - before;
  fit(&range);
  return range.lane_major_.get();
}

ScanRangeCache& ScanRangeCache::of(Database& db) {
  std::unique_ptr<IndexReadCache>& slot = db.scan_cache();
  if (!slot)
    slot = std::make_unique<ScanRangeCache>(
        vector_cache_bound(db.store().budget_bytes(), kBudgetMultiple));
  auto& cache = static_cast<ScanRangeCache&>(*slot);
  if (cache.store_ != &db.store()) {
    cache.clear();
    cache.store_ = &db.store();
  }
  return cache;
}

size_t ScanRangeCache::size() const {
  return size_t(std::ranges::count_if(held_, [](const Held& h) { return h.range != nullptr; }));
}

const ScanRange* ScanRangeCache::held_range(std::span<const uint8_t> prefix) const {
  for (const Held& h : held_)
    if (h.range && std::ranges::equal(h.prefix, prefix)) return h.range.get();
  return nullptr;
}

void ScanRangeCache::clear() {
  held_.clear();
  bytes_ = 0;
}

ScanRangeCache::Held* ScanRangeCache::held(std::span<const uint8_t> prefix) {
  for (Held& h : held_)
    if (std::ranges::equal(h.prefix, prefix)) return &h;
  return nullptr;
}

void ScanRangeCache::drop(size_t at) {
  // The cost is read while the range still exists. The erase shifts later entries, so Held
  // pointers and indexes go stale, while the ranges themselves keep their addresses.
  if (held_[at].range) bytes_ -= held_[at].range->cost();
  held_.erase(held_.begin() + ptrdiff_t(at));
}

void ScanRangeCache::fit(const ScanRange* keep) {
  while (bytes_ > bound_) {
    size_t oldest = held_.size();
    for (size_t at = 0; at < held_.size(); ++at)
      if (held_[at].range && held_[at].range.get() != keep &&
          (oldest == held_.size() || held_[at].used < held_[oldest].used))
        oldest = at;
    if (oldest == held_.size()) return;
    drop(oldest);
  }
}

Result<const ScanRange*> ScanRangeCache::find(Database& db, std::span<const uint8_t> prefix,
                                              TxCursor& cursor) {
  if (prefix.empty()) return nullptr;
  const uint64_t changes = db.store().main_changes(prefix[0]);
  Held* h = held(prefix);
  if (h && h->changes != changes) {
    drop(size_t(h - held_.data()));
    h = nullptr;
  }
  if (!h) {
    // Met once: taken when the next scan meets it unchanged (3). Entries met once only cost
    // their prefix; a handful of them are kept.
    constexpr size_t kMetOnce = 64;
    if (held_.size() == kMetOnce)
      for (size_t at = 0; at < held_.size(); ++at)
        if (!held_[at].range) {
          drop(at);
          break;
        }
    Held met;
    met.prefix.assign(prefix.begin(), prefix.end());
    met.changes = changes;
    held_.push_back(std::move(met));
    return nullptr;
  }
  h->used = ++tick_;
  if (h->range) return h->range.get();
  if (h->oversize) return nullptr;

  // Copy the range through `cursor`; any failure or a range above the bound leaves the tree to
  // the caller's own walk.
  auto range = std::make_unique<ScanRange>();
  bool whole = true;
  uint64_t taken = 0;
  auto copy = [&](Bytes key, Bytes value) {
    if (!has_key_prefix(key, prefix)) return WalkStep::kStop;
    // The sizes are tested first because append narrows them to 32 bits. The running total
    // includes the current entry, so copying stops before the bound is passed.
    if (key.size() > std::numeric_limits<uint32_t>::max() ||
        value.size() > std::numeric_limits<uint32_t>::max() ||
        (taken += key.size() + value.size() + kEntryCharge) > bound_) {
      whole = false;
      return WalkStep::kStop;
    }
    range->append(key, value);
    return WalkStep::kContinue;
  };
  // The walk's own reads do not change the tree, so the count still holds (2).
  const Result<void> walked = cursor.walk(copy);
  // A failed walk is not marked oversize, so the next scan tries the copy again; only a range that
  // was too big is remembered. Either way the cursor has moved, so the caller needs a fresh one at
  // the prefix.
  if (!walked || !whole) {
    if (walked) h->oversize = true;
    cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix.data(), prefix.size())));
    return nullptr;
  }
  range->shrink();
  const ScanRange* kept = range.get();
  bytes_ += kept->cost();
  h->range = std::move(range);
  // Evicting may erase entries of held_ and leave h dangling, so the answer is the range pointer
  // taken earlier.
  fit(kept);
  return kept;
}

}  // namespace zorvial::engine
