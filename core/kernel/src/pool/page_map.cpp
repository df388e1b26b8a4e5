/*
 * Lookups, inserts and removals all go through probe, which answers either the page's slot or the
 * empty slot where it would go, so callers tell the two apart by frame_plus_one alone. The
 * constructor turns the entry limit into a table size, and insert enforces that limit because
 * probe's loop ends only at a match or an empty slot.
 */
#include "core/kernel/src/pool/page_map.h"

#include <bit>

#include "core/kernel/src/base/panic.h"

namespace zorvial::kernel {

namespace {

uint64_t table_size(uint64_t max_entries) {
  ZV_ASSERT(max_entries > 0 && max_entries <= 0xFFFFFFFFu, "a page map for ", max_entries,
            " entries");
  // For 1000 entries this is bit_ceil(2000) = 2048 slots, so shift_ becomes 64 - 11 = 53 and home
  // yields 11-bit indexes.
  return std::bit_ceil(max_entries * 2);
}

}  // namespace

PageMap::PageMap(uint64_t max_entries) : PageMap(max_entries, table_size(max_entries)) {}

PageMap::PageMap(uint64_t max_entries, uint64_t slots)
    : slots_(slots),
      mask_(slots - 1),
      shift_(64 - std::countr_zero(slots)),
      max_entries_(max_entries) {}

size_t PageMap::probe(uint32_t page_no) const {
  size_t i = home(page_no);
  while (slots_[i].frame_plus_one != 0 && slots_[i].page_no != page_no) i = (i + 1) & mask_;
  return i;
}

std::optional<uint32_t> PageMap::find(uint32_t page_no) const {
  const Slot& slot = slots_[probe(page_no)];
  if (slot.frame_plus_one == 0) return std::nullopt;
  return slot.frame_plus_one - 1;
}

void PageMap::insert(uint32_t page_no, uint32_t frame) {
  ZV_ASSERT(size_ < max_entries_, "page map full at ", size_, " entries");
  // The largest value is refused because frame + 1 would wrap to 0 and mark the slot empty.
  ZV_ASSERT(frame < 0xFFFFFFFFu, "frame index ", frame, " does not fit the page map");
  Slot& slot = slots_[probe(page_no)];
  ZV_ASSERT(slot.frame_plus_one == 0, "page ", page_no, " is already in the page map");
  slot = Slot{page_no, frame + 1};
  ++size_;
}

void PageMap::erase(uint32_t page_no) {
  size_t hole = probe(page_no);
  if (slots_[hole].frame_plus_one == 0) return;
  // Walk the rest of the run; an entry whose home does not lie cyclically in (hole, next]
  // would be cut off from its home by the hole, so it moves into the hole.
  for (size_t next = (hole + 1) & mask_; slots_[next].frame_plus_one != 0;
       next = (next + 1) & mask_) {
    size_t h = home(slots_[next].page_no);
    // The second form covers a range that wraps. With 8 slots, hole 6 and next 1, homes 7, 0 and 1
    // stay, while an entry with home 5 or 6 moves.
    bool stays = hole <= next ? (hole < h && h <= next) : (hole < h || h <= next);
    if (stays) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = Slot{0, 0};
  --size_;
}

}  // namespace zorvial::kernel
