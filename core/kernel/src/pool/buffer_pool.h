// This folder: the buffer pool with its byte budget (this file), its map from page number to frame
// index (page_map.h) and the lazily zero-filled arrays its tables live in (zeroed_array.h).
//
// BufferPool: a fixed set of 4096-byte frames carved from one page-aligned region whose size
// is the byte budget. Pages load through the Pager on demand, are verified once per load,
// pinned while in use, replaced by CLOCK, and written back when a dirty frame is evicted or
// the pool is flushed.
//
// Terms: a frame is occupied when it holds a page and the page map points at it; a pin is a
// frame index handed to a holder; a write pin is the one pin of a frame being changed; the
// dirty list names the dirty frames, in no particular order, so a flush costs the number of
// dirty frames rather than the size of the pool.
//
// Invariants:
//   (1) the page map holds exactly the occupied frames;
//   (2) a frame with pins is occupied; a write-pinned frame has exactly one pin;
//   (3) an unoccupied frame is never dirty;
//   (4) every image written back carries generation 1, format 2 and a fresh checksum;
//   (5) the dirty list holds exactly the dirty frames, each once, and every frame's slot
//       names its place in the list (or says it is not there).
//
// A flush writes the dirty frames in frame-index order whatever the list's order: that is the
// order in which a commit's page images reach the log.
//
// Creation touches no per-frame memory: the region, the frame table, the dirty slots and the
// page map's table are all zeroed by the operating system page by page as they are first used,
// so creating a pool costs the same at any budget.
//
// Frame states: unoccupied -> occupied clean (pin miss) or dirty (allocate, pin_mut) ->
// clean (write-back) -> unoccupied (eviction, retire, reuse from the free list).
//
// Thread-safety: none. One thread at a time; callers serialize every use. Re-entering the pool
// from inside one of its operations is a programming error.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/kernel/src/io/pager.h"
#include "core/kernel/src/page/page.h"
#include "core/kernel/src/pool/page_map.h"
#include "core/kernel/src/pool/zeroed_array.h"

namespace zorvial::kernel {

// A byte limit and the bytes reserved against it; shared by reference count.
struct BudgetAccount {
  explicit BudgetAccount(uint64_t limit_bytes) : limit(limit_bytes) {}
  uint64_t limit;
  std::atomic<uint64_t> reserved{0};
  // Adds n to reserved unless that overflows or passes the limit.
  bool try_reserve(uint64_t n);
  void release(uint64_t n) { reserved.fetch_sub(n); }
};

// One 4096-aligned, zero-filled allocation of whole frames: an anonymous mapping that the
// operating system zero-fills page by page on first touch, so creation costs nothing per byte.
class AlignedRegion {
 public:
  // REQUIRES: len is a positive multiple of 4096. Empty (ok() false, len() 0) when the
  // mapping cannot be made.
  explicit AlignedRegion(size_t len);
  ~AlignedRegion();
  AlignedRegion(const AlignedRegion&) = delete;
  AlignedRegion& operator=(const AlignedRegion&) = delete;

  bool ok() const { return start_ != nullptr; }
  size_t len() const { return len_; }
  uint8_t* frame(size_t i) const;

 private:
  uint8_t* start_ = nullptr;
  size_t len_ = 0;
};

// The 64-byte lines of a page, and a request to the hardware for lines [from, to) of the page
// at `bytes` (an address from BufferPool::prefetch_address; nothing is read). The lines are
// asked for into the outer caches (the lowest temporal hint but one): a walk reads them a leaf
// or two later, and the nearest cache's few miss buffers stay free for the loads that wait.
inline constexpr size_t kPageLines = PAGE_SIZE / 64;
inline void prefetch_page_lines(const uint8_t* bytes, size_t from, size_t to) {
  for (size_t line = from; line < to; ++line) __builtin_prefetch(bytes + 64 * line, 0, 1);
}

class BufferPool;

// A read pin released on destruction. bytes() is the verified page.
class ReadPin {
 public:
  ReadPin() = default;
  ReadPin(BufferPool* pool, size_t frame, uint32_t page_no, const uint8_t* bytes)
      : pool_(pool), frame_(frame), page_no_(page_no), bytes_(bytes) {}
  ReadPin(ReadPin&& o) noexcept { *this = std::move(o); }
  ReadPin& operator=(ReadPin&& o) noexcept;
  ~ReadPin() { release(); }

  const uint8_t* bytes() const { return bytes_; }
  uint32_t page_no() const { return page_no_; }
  size_t frame() const { return frame_; }
  explicit operator bool() const { return pool_ != nullptr; }
  void release();

 private:
  BufferPool* pool_ = nullptr;
  size_t frame_ = 0;
  uint32_t page_no_ = 0;
  const uint8_t* bytes_ = nullptr;
};

// The write pin of a dirty frame, released on destruction. The holder changes bytes() in place
// and must leave a well-formed page behind before the frame is written back.
class WriteGuard {
 public:
  WriteGuard() = default;
  WriteGuard(BufferPool* pool, size_t frame, uint32_t page_no)
      : pool_(pool), frame_(frame), page_no_(page_no) {}
  WriteGuard(WriteGuard&& o) noexcept { *this = std::move(o); }
  WriteGuard& operator=(WriteGuard&& o) noexcept;
  ~WriteGuard() { release(); }

  uint8_t* bytes() const;
  uint32_t page_no() const { return page_no_; }
  size_t frame() const { return frame_; }
  explicit operator bool() const { return pool_ != nullptr; }
  void release();

 private:
  BufferPool* pool_ = nullptr;
  size_t frame_ = 0;
  uint32_t page_no_ = 0;
};

class BufferPool {
 public:
  // frames = floor(budget / 4096). Fails with the pager's length error, Corrupt {0, "data file
  // is not page aligned" | "data file has too many pages"}, or OutOfBudget (no frame, the
  // budget account refuses, more than 2^32 - 1 frames, or the memory cannot be mapped).
  [[nodiscard]] static KResult<std::unique_ptr<BufferPool>> create(PagerRef pager, uint64_t budget);
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // Makes the page resident and pins it. A miss reads and verifies the page with its checksum.
  [[nodiscard]] KResult<size_t> pin(uint32_t page_no, bool write);
  // pin(page, true), then marks the frame dirty.
  [[nodiscard]] KResult<WriteGuard> pin_mut(uint32_t page_no);
  // The frame's bytes verified as page `page_no`: full structure and record checks on the
  // first view after a load, the fixed header fields afterwards.
  [[nodiscard]] KResult<const uint8_t*> page(size_t frame, uint32_t page_no);
  // pin + page as one RAII read pin.
  [[nodiscard]] KResult<ReadPin> read(uint32_t page_no);
  void unpin(size_t frame);
  void unpin_mut(size_t frame);
  uint8_t* frame_bytes(size_t frame) const { return region_.frame(frame); }

  // A new page, formatted as an empty kind-0 page, write-pinned and dirty.
  [[nodiscard]] KResult<WriteGuard> allocate_page();
  // Drops the page's frame and hands the page back to the pager. Pages 0 and 1 are kept.
  [[nodiscard]] KResult<void> retire_page(uint32_t page_no);
  // What the B-tree calls to free a page; the birth generation is not consulted.
  [[nodiscard]] KResult<void> free_page(uint32_t page_no, uint64_t birth_generation);
  bool is_cached(uint32_t page_no) const { return map_.contains(page_no); }
  // Asks the hardware for a cached page's bytes and frame entry ahead of a read; a page that is
  // not cached is left alone. Pins nothing and changes nothing.
  void prefetch(uint32_t page_no) const;
  // Where a cached page's bytes lie, for prefetch_page_lines alone (the frame may be reused at
  // any moment, so nothing is read through it), or nullptr when the page is not cached. Asks
  // the hardware for the frame entry, as prefetch does. Pins nothing and changes nothing.
  const uint8_t* prefetch_address(uint32_t page_no) const;
  // Asks the hardware for where prefetch(page_no) and read(page_no) look the page up, so that a
  // walk can ask for it a step before prefetch.
  void prefetch_lookup(uint32_t page_no) const { map_.prefetch(page_no); }
  // Writes every dirty frame back in frame order; stops at the first failure, leaving that
  // frame and the ones after it dirty. REQUIRES: no dirty frame is pinned (a panic otherwise,
  // after the dirty frames before it were written).
  [[nodiscard]] KResult<void> flush_all();
  // Number of dirty frames: the images a flush would write. Constant time.
  size_t dirty_frames() const { return dirty_.size(); }
  // Whether `page_no` is cached in a dirty frame.
  bool is_dirty(uint32_t page_no) const;

  const PagerRef& pager() const { return pager_; }
  uint64_t frame_count() const { return frames_.size(); }
  uint64_t hits() const { return hits_; }
  uint64_t misses() const { return misses_; }
  uint64_t generation() const { return generation_; }
  uint32_t extent() const { return extent_; }
  void set_extent(uint32_t extent) { extent_ = extent; }
  bool compact_records() const { return compact_records_; }
  void set_compact_records(bool on) { compact_records_ = on; }
  size_t clock_hand() const { return hand_; }
  const std::shared_ptr<BudgetAccount>& budget_account() const { return account_; }

  struct FrameInfo {
    uint32_t page = 0;
    uint32_t pins = 0;
    bool occupied = false;
    bool dirty = false;
    bool referenced = false;
    bool write_pinned = false;
    bool verified = false;
  };
  const FrameInfo& frame_info(size_t frame) const { return frames_.at(frame); }
  // Number of pinned frames (tests and leak checks).
  size_t pinned_frames() const;
  // A debug walk of the frame table, the page map and the dirty list that checks invariants
  // (1), (2), (3) and (5). Empty when they hold, else the first broken one. Costs the size of
  // the pool: tests and assertions call it, the pool's operations never do.
  std::string check_invariants() const;

 private:
  BufferPool(PagerRef pager, std::shared_ptr<BudgetAccount> account, uint64_t reserved,
             size_t frames, uint32_t extent);

  class Borrow;
  KResult<size_t> find_victim();
  KResult<void> write_back(size_t frame);
  void drop_frame(size_t frame);
  // Set and clear a frame's dirty flag, keeping the dirty list in step.
  void mark_dirty(size_t frame);
  void mark_clean(size_t frame);

  AlignedRegion region_;
  PagerRef pager_;
  ZeroedArray<FrameInfo> frames_;
  PageMap map_;
  // The dirty frames, unordered. It and flush_order_ grow to the most frames ever dirty at
  // once and keep that capacity; reserving a whole pool's worth would cost time at creation.
  std::vector<uint32_t> dirty_;
  ZeroedArray<uint32_t> dirty_slot_;   // per frame: its index in dirty_ plus 1; 0 when clean
  std::vector<uint32_t> flush_order_;  // flush_all's sorted copy of dirty_, kept for reuse
  size_t hand_ = 0;
  uint64_t hits_ = 0;
  uint64_t misses_ = 0;
  uint64_t generation_ = 1;
  uint32_t extent_ = 0;
  bool compact_records_ = true;
  bool borrowed_ = false;
  std::shared_ptr<BudgetAccount> account_;
  uint64_t reserved_bytes_;
};

}  // namespace zorvial::kernel
