// PageMap: the buffer pool's map from page number to frame index, with a capacity fixed when
// it is created.
//
// Terms: the table is a power-of-two array of slots, at least twice the most entries the map
// may hold; a page's home is the slot its hash names; a run is a stretch of used slots that
// ends at an empty one.
//
// Invariants:
//   (1) every entry lies in the run that starts at or before its home and reaches it: probing
//       from the home finds it before any empty slot (linear probing);
//   (2) a page has at most one entry;
//   (3) at most half of the slots are used, so runs stay short and an empty slot always exists.
//
// Removal shifts the later entries of the run back instead of leaving a tombstone, so (1)
// holds without ever rebuilding the table. The table is a ZeroedArray in which an all-zero slot
// is empty: creating the map touches none of it, and it never grows or shrinks.
//
// Thread-safety: none; the pool serializes every use.
#pragma once

#include <cstdint>
#include <optional>

#include "core/kernel/src/pool/zeroed_array.h"

namespace zorvial::kernel {

class PageMap {
 public:
  // A map for at most max_entries pages. REQUIRES: 0 < max_entries < 2^32. Empty (ok() false)
  // when the table cannot be allocated.
  explicit PageMap(uint64_t max_entries);

  bool ok() const { return slots_.ok(); }
  size_t size() const { return size_; }
  std::optional<uint32_t> find(uint32_t page_no) const;
  bool contains(uint32_t page_no) const { return find(page_no).has_value(); }
  // Asks the hardware for the slot where a find of page_no starts.
  void prefetch(uint32_t page_no) const { __builtin_prefetch(&slots_[home(page_no)]); }
  // REQUIRES: page_no has no entry and the map holds fewer than max_entries.
  void insert(uint32_t page_no, uint32_t frame);
  // Removes the page's entry; nothing happens when it has none.
  void erase(uint32_t page_no);

 private:
  PageMap(uint64_t max_entries, uint64_t slots);

  struct Slot {
    uint32_t page_no;
    uint32_t frame_plus_one;  // 0: the slot is empty
  };
  // Fibonacci hashing: the top bits of the product spread runs of consecutive page numbers
  // evenly over the table.
  size_t home(uint32_t page_no) const {
    return static_cast<size_t>((uint64_t{page_no} * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  // The slot holding page_no, or the empty slot that ends its run.
  size_t probe(uint32_t page_no) const;

  ZeroedArray<Slot> slots_;
  size_t mask_;
  unsigned shift_;
  uint64_t max_entries_;
  size_t size_ = 0;
};

}  // namespace zorvial::kernel
