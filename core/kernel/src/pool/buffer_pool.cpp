/*
 * Serves page requests from a fixed frame table: a lookup in the page map either hits or takes a
 * frame from the clock sweep, reads the page through the pager, verifies it and only then enters
 * it in the map. Pins go out as guards that give themselves back when destroyed or overwritten,
 * and a pinned frame is passed over by the sweep. Changes stay in memory until eviction or a flush
 * stamps, seals and writes the frame. The dirty flag, dirty list and per-frame slot change
 * together in one pair of functions, which the other operations go through. Operations that change
 * pins or the map hold a borrow flag that panics on re-entry.
 */
#include "core/kernel/src/pool/buffer_pool.h"

#include <algorithm>
#include <limits>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::kernel {

// Compare-and-swap loop: a failed exchange reloads cur, so the limit is tested again against the
// newest total. The subtraction comes first because cur + n could wrap and appear to fit. With
// limit 10000 and 4096 reserved, asking for 8192 gives 12288 and is refused, leaving the total
// unchanged.
bool BudgetAccount::try_reserve(uint64_t n) {
  uint64_t cur = reserved.load();
  for (;;) {
    if (cur > std::numeric_limits<uint64_t>::max() - n || cur + n > limit) return false;
    if (reserved.compare_exchange_weak(cur, cur + n)) return true;
  }
}

AlignedRegion::AlignedRegion(size_t len) {
  ZV_ASSERT(len > 0, "an AlignedRegion of zero bytes is a zero-size allocation");
  auto mapped = fs::map_zeroed_memory(len);
  if (!mapped) return;
  start_ = *mapped;
  len_ = len;
}

AlignedRegion::~AlignedRegion() { fs::unmap_memory(start_, len_); }

uint8_t* AlignedRegion::frame(size_t i) const {
  ZV_ASSERT(i <= std::numeric_limits<size_t>::max() / PAGE_SIZE, "frame index overflow");
  ZV_ASSERT(i * PAGE_SIZE + PAGE_SIZE <= len_, "frame ", i, " is outside the region");
  return start_ + i * PAGE_SIZE;
}

// Gives back the pin already held before taking over the other one. The self check matters:
// without it, assigning a pin to itself would release it. The source is left with a null pool, so
// its destructor does nothing.
ReadPin& ReadPin::operator=(ReadPin&& o) noexcept {
  if (this != &o) {
    release();
    pool_ = std::exchange(o.pool_, nullptr);
    frame_ = o.frame_;
    page_no_ = o.page_no_;
    bytes_ = o.bytes_;
  }
  return *this;
}

void ReadPin::release() {
  // The pool pointer is cleared as it is used, so a second release, or the destructor after an
  // explicit release, does not unpin twice.
  if (pool_ != nullptr) std::exchange(pool_, nullptr)->unpin(frame_);
}

WriteGuard& WriteGuard::operator=(WriteGuard&& o) noexcept {
  if (this != &o) {
    release();
    pool_ = std::exchange(o.pool_, nullptr);
    frame_ = o.frame_;
    page_no_ = o.page_no_;
  }
  return *this;
}

// REQUIRES: the guard still holds its pin. After release or a move from it, the pool pointer is
// null and is not checked here.
uint8_t* WriteGuard::bytes() const { return pool_->frame_bytes(frame_); }

void WriteGuard::release() {
  if (pool_ != nullptr) std::exchange(pool_, nullptr)->unpin_mut(frame_);
}

// The exclusive borrow of the pool state for one operation.
class BufferPool::Borrow {
 public:
  explicit Borrow(BufferPool& pool) : pool_(pool) {
    ZV_ASSERT(!pool.borrowed_, "RefCell already borrowed");
    pool.borrowed_ = true;
  }
  // Also runs when ZV_TRY returns early, so a failed read or write does not leave the pool marked
  // as borrowed.
  ~Borrow() { pool_.borrowed_ = false; }

 private:
  BufferPool& pool_;
};

// The tables start as zero bytes, which already mean unoccupied, unpinned, clean and absent from
// the dirty list, so no loop sets them up.
BufferPool::BufferPool(PagerRef pager, std::shared_ptr<BudgetAccount> account, uint64_t reserved,
                       size_t frames, uint32_t extent)
    : region_(frames * PAGE_SIZE),
      pager_(std::move(pager)),
      frames_(frames),
      map_(frames),
      dirty_slot_(frames),
      extent_(extent),
      account_(std::move(account)),
      reserved_bytes_(reserved) {}

KResult<std::unique_ptr<BufferPool>> BufferPool::create(PagerRef pager, uint64_t budget) {
  auto account = std::make_shared<BudgetAccount>(budget);
  uint64_t len = ZV_TRY(pager->len());
  if (len % PAGE_SIZE != 0)
    return std::unexpected(KernelError::corrupt(0, "data file is not page aligned"));
  // Keeps the page count within 32 bits, so the cast to the extent below loses nothing.
  if (len > uint64_t{0xFFFFFFFF} * PAGE_SIZE)
    return std::unexpected(KernelError::corrupt(0, "data file has too many pages"));
  // A budget that is not a multiple of 4096 is rounded down: 10000 bytes give 2 frames and reserve
  // 8192. The reservation is the last condition tested below, so a rejected frame count reserves
  // nothing.
  uint64_t frames = budget / PAGE_SIZE;
  uint64_t bytes = frames * PAGE_SIZE;
  // Frame indexes are u32 in the page map and the dirty list.
  if (frames == 0 || frames > 0xFFFFFFFFu || !account->try_reserve(bytes))
    return std::unexpected(KernelError::out_of_budget());
  std::unique_ptr<BufferPool> pool(new BufferPool(std::move(pager), account, bytes, frames,
                                                  static_cast<uint32_t>(len / PAGE_SIZE)));
  // A failed mapping leaves its member empty; dropping the pool gives the reservation back.
  if (!pool->region_.ok() || !pool->frames_.ok() || !pool->map_.ok() || !pool->dirty_slot_.ok())
    return std::unexpected(KernelError::out_of_budget());
  return pool;
}

BufferPool::~BufferPool() { account_->release(reserved_bytes_); }

// Clock sweep for a frame to fill. The frame it returns is unoccupied and out of the map, so a
// caller that then fails can simply abandon it.
KResult<size_t> BufferPool::find_victim() {
  size_t n = frames_.size();
  if (n == 0) return std::unexpected(KernelError::out_of_budget());
  // A first turn may do no more than clear referenced flags, so one turn is not enough. With 3
  // unpinned, referenced frames and the hand at 0, looks 0 to 2 clear the flags and look 3 evicts
  // frame 0. If every frame is pinned, the bound ends the search with OutOfBudget.
  for (size_t look = 0; look < 4 * n; ++look) {
    size_t f = hand_;
    hand_ = (hand_ + 1) % n;
    FrameInfo& fi = frames_[f];
    if (fi.pins > 0) continue;
    if (!fi.occupied) return f;
    if (fi.referenced) {
      fi.referenced = false;
      continue;
    }
    // Must come before drop_frame, which clears the dirty state without writing and would lose the
    // changes.
    if (fi.dirty) {
      if (auto r = write_back(f); !r) {
        hand_ = f;  // the victim stays dirty and mapped
        return std::unexpected(std::move(r).error());
      }
    }
    drop_frame(f);
    return f;
  }
  return std::unexpected(KernelError::out_of_budget());
}

KResult<void> BufferPool::write_back(size_t frame) {
  FrameInfo& fi = frames_[frame];
  uint8_t* bytes = region_.frame(frame);
  // Both fields lie under the checksum, so they are stored before the seal is computed.
  store_u64(bytes + page_offset::kGeneration, generation_);
  store_u16(bytes + page_offset::kFormat, kPageFormat);
  PageHeader::Seal seal = PageHeader::seal(bytes);
  ZV_TRY(pager_->write_sealed_page(bytes, uint64_t{fi.page} * PAGE_SIZE, seal));
  // Reached only after the pager accepted the page; on an error the frame stays dirty and a later
  // eviction or flush tries again.
  mark_clean(frame);
  return {};
}

// Forgets the page without writing it. The frame entry is reset last, because the two steps before
// it still need its dirty flag and page number.
void BufferPool::drop_frame(size_t frame) {
  mark_clean(frame);
  map_.erase(frames_[frame].page);
  frames_[frame] = FrameInfo{};
}

void BufferPool::mark_dirty(size_t frame) {
  FrameInfo& fi = frames_[frame];
  if (fi.dirty) {
    ZV_ASSERT(dirty_slot_[frame] != 0, "dirty frame ", frame, " is missing from the dirty list");
    return;
  }
  ZV_ASSERT(fi.occupied && dirty_slot_[frame] == 0, "frame ", frame,
            " enters the dirty list unoccupied or twice");
  fi.dirty = true;
  dirty_.push_back(static_cast<uint32_t>(frame));
  // The size after the push is the index plus 1: the first dirty frame gets slot 1, which keeps 0
  // free to mean clean.
  dirty_slot_[frame] = static_cast<uint32_t>(dirty_.size());
}

void BufferPool::mark_clean(size_t frame) {
  FrameInfo& fi = frames_[frame];
  uint32_t slot = dirty_slot_[frame];
  if (!fi.dirty) {
    ZV_ASSERT(slot == 0, "clean frame ", frame, " is on the dirty list");
    return;
  }
  ZV_ASSERT(slot != 0 && slot <= dirty_.size() && dirty_[slot - 1] == frame, "dirty frame ", frame,
            " is not at its place in the dirty list");
  // The last entry moves into the freed place.
  uint32_t last = dirty_.back();
  // With the list 7, 2, 9, cleaning frame 7 puts 9 in the first place with slot 1 and leaves 9, 2.
  // When the frame is itself the last entry, these two lines rewrite its own values, so its slot
  // must be zeroed after them.
  dirty_[slot - 1] = last;
  dirty_slot_[last] = slot;
  dirty_.pop_back();
  dirty_slot_[frame] = 0;
  fi.dirty = false;
}

KResult<size_t> BufferPool::pin(uint32_t page_no, bool write) {
  Borrow borrow(*this);
  if (auto hit = map_.find(page_no)) {
    FrameInfo& fi = frames_[*hit];
    // A writer needs the page to itself, and the next check keeps readers out while one is active.
    // Several read pins may share a frame.
    ZV_ASSERT(!(write && fi.pins > 0), "page ", page_no,
              " is already pinned; get_mut requires exclusive access");
    ZV_ASSERT(!(!write && fi.write_pinned), "page ", page_no, " is already pinned by a writer");
    ++hits_;
    fi.referenced = true;
    ++fi.pins;
    if (write) fi.write_pinned = true;
    return *hit;
  }
  ++misses_;
  size_t f = ZV_TRY(find_victim());
  uint8_t* bytes = region_.frame(f);
  ZV_TRY(pager_->read_at(bytes, PAGE_SIZE, uint64_t{page_no} * PAGE_SIZE));
  ZV_TRY(PageHeader::verify(bytes, PAGE_SIZE, page_no, true));
  // Filled in only once the read and the checksum have passed, so a bad page never becomes a cache
  // hit. The verified flag starts false because the records have not been checked yet.
  frames_[f] = FrameInfo{.page = page_no,
                         .pins = 1,
                         .occupied = true,
                         .dirty = false,
                         .referenced = true,
                         .write_pinned = write,
                         .verified = false};
  map_.insert(page_no, static_cast<uint32_t>(f));
  return f;
}

KResult<WriteGuard> BufferPool::pin_mut(uint32_t page_no) {
  size_t f = ZV_TRY(pin(page_no, true));
  // Marked before the holder has changed anything, so no change can be missed; a guard that is
  // never written through still costs a write-back.
  mark_dirty(f);
  return WriteGuard(this, f, page_no);
}

KResult<const uint8_t*> BufferPool::page(size_t frame, uint32_t page_no) {
  ZV_ASSERT(frame < frames_.size(), "frame ", frame, " is outside the frame table");
  const uint8_t* bytes = region_.frame(frame);
  if (frames_[frame].verified) {
    ZV_TRY(PageHeader::verify_header(bytes, page_no));
    return bytes;
  }
  ZV_TRY(PageHeader::verify_structure(bytes, page_no));
  ZV_TRY(Page::validate_records(bytes));
  // Set only after both checks pass, so a page that fails is checked in full again next time.
  // Reloading the frame resets it.
  frames_[frame].verified = true;
  return bytes;
}

void BufferPool::prefetch(uint32_t page_no) const {
  if (const uint8_t* bytes = prefetch_address(page_no)) prefetch_page_lines(bytes, 0, kPageLines);
}

const uint8_t* BufferPool::prefetch_address(uint32_t page_no) const {
  const std::optional<uint32_t> frame = map_.find(page_no);
  if (!frame) return nullptr;
  __builtin_prefetch(&frames_[*frame]);
  return region_.frame(*frame);
}

KResult<ReadPin> BufferPool::read(uint32_t page_no) {
  size_t f = ZV_TRY(pin(page_no, false));
  auto bytes = page(f, page_no);
  if (!bytes) {
    // No ReadPin exists yet to give the pin back, so a page that fails its checks is unpinned by
    // hand.
    unpin(f);
    return std::unexpected(std::move(bytes).error());
  }
  return ReadPin(this, f, page_no, *bytes);
}

void BufferPool::unpin(size_t frame) {
  Borrow borrow(*this);
  FrameInfo& fi = frames_.at(frame);
  ZV_ASSERT(fi.pins > 0, "unpin of frame ", frame, " which has no pins");
  --fi.pins;
}

void BufferPool::unpin_mut(size_t frame) {
  Borrow borrow(*this);
  FrameInfo& fi = frames_.at(frame);
  ZV_ASSERT(fi.pins > 0, "unpin_mut of frame ", frame, " which has no pins");
  --fi.pins;
  fi.write_pinned = false;
}

KResult<WriteGuard> BufferPool::allocate_page() {
  std::optional<uint32_t> reused;
  // Done before the borrow is taken, so a pager that uses this pool to find a free extent does not
  // trip the re-entry check.
  if (pager_->manages_allocation()) reused = ZV_TRY(pager_->take_free_extent());
  Borrow borrow(*this);
  uint32_t p;
  if (reused) {
    p = *reused;
    // An old image of the reused page is discarded unwritten; keeping it would leave two frames
    // holding the same page number.
    if (auto cached = map_.find(p)) drop_frame(*cached);
  } else {
    // Stops before the counter would wrap to 0; the highest page number handed out this way is
    // 0xFFFFFFFE.
    if (extent_ == 0xFFFFFFFFu) return std::unexpected(KernelError::too_large());
    p = extent_++;
  }
  size_t f = ZV_TRY(find_victim());
  PageHeader::init(region_.frame(f), kPageFreeExtent, 0, p);
  frames_[f] = FrameInfo{.page = p,
                         .pins = 1,
                         .occupied = true,
                         .dirty = false,
                         .referenced = true,
                         .write_pinned = true,
                         .verified = false};
  // The entry above is stored as occupied but clean because mark_dirty sets the flag itself and
  // asserts that the frame is occupied.
  mark_dirty(f);
  map_.insert(p, static_cast<uint32_t>(f));
  return WriteGuard(this, f, p);
}

KResult<void> BufferPool::retire_page(uint32_t page_no) {
  if (page_no < 2) return {};
  {
    Borrow borrow(*this);
    if (auto cached = map_.find(page_no)) {
      ZV_ASSERT(frames_[*cached].pins == 0, "freeing a pinned page");
      // Unwritten changes to the page are dropped with it. The borrow ends with this block, before
      // the pager is called.
      drop_frame(*cached);
    }
  }
  return pager_->free_extent(page_no);
}

KResult<void> BufferPool::free_page(uint32_t page_no, uint64_t) { return retire_page(page_no); }

KResult<void> BufferPool::flush_all() {
  // Held across the pager's writes, so a pager that pins or unpins pages of this pool while
  // writing would panic.
  Borrow borrow(*this);
  // Each write-back leaves the dirty list, so the flush walks a sorted copy of it; frame-index
  // order is the order in which a commit's page images reach the log.
  flush_order_.assign(dirty_.begin(), dirty_.end());
  std::sort(flush_order_.begin(), flush_order_.end());
  for (uint32_t f : flush_order_) {
    const FrameInfo& fi = frames_[f];
    ZV_ASSERT(fi.occupied && fi.dirty, "frame ", f,
              " is on the dirty list but not occupied and dirty");
    ZV_ASSERT(fi.pins == 0, "flush_all with frame ", f, " (page ", fi.page, ") pinned and dirty");
    ZV_TRY(write_back(f));
  }
  return {};
}

bool BufferPool::is_dirty(uint32_t page_no) const {
  auto frame = map_.find(page_no);
  return frame && frames_[*frame].dirty;
}

size_t BufferPool::pinned_frames() const {
  size_t n = 0;
  // Counts frames, not pins: three readers of one page add 1.
  for (const auto& fi : frames_) n += fi.pins > 0;
  return n;
}

std::string BufferPool::check_invariants() const {
  size_t occupied = 0;
  size_t dirty = 0;
  for (size_t f = 0; f < frames_.size(); ++f) {
    const FrameInfo& fi = frames_[f];
    if (fi.occupied) {
      ++occupied;
      // A page absent from the map gives an empty optional, which also compares unequal to f.
      if (map_.find(fi.page) != f)
        return str_cat("occupied frame ", f, " (page ", fi.page, ") is not in the page map");
    } else if (fi.pins > 0 || fi.dirty) {
      return str_cat("unoccupied frame ", f, " is pinned or dirty");
    }
    if (fi.write_pinned && fi.pins != 1)
      return str_cat("write-pinned frame ", f, " has ", fi.pins, " pins");
    uint32_t slot = dirty_slot_[f];
    if (fi.dirty) {
      ++dirty;
      if (slot == 0 || slot > dirty_.size() || dirty_[slot - 1] != f)
        return str_cat("dirty frame ", f, " is not at its place in the dirty list");
    } else if (slot != 0) {
      return str_cat("clean frame ", f, " has a place in the dirty list");
    }
  }
  // Each occupied frame was found under its own page number, so equal counts leave no room for a
  // stale map entry.
  if (map_.size() != occupied)
    return str_cat("the page map has ", map_.size(), " entries for ", occupied, " occupied frames");
  // Every dirty frame is at its own place, so a list of the same length holds nothing else.
  if (dirty_.size() != dirty)
    return str_cat("the dirty list has ", dirty_.size(), " entries for ", dirty, " dirty frames");
  return {};
}

}  // namespace zorvial::kernel
