#include "core/kernel/src/pool/buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/testing/memory_pager.h"

namespace zorvial::kernel {
namespace buffer_pool_test {

using testing::FaultPager;
using testing::MemoryPager;

// Forwards every call to another pager and records the page number of each successful write,
// so a test can see the order in which the pool writes its frames.
class WriteLogPager final : public Pager {
 public:
  explicit WriteLogPager(PagerRef inner) : inner_(std::move(inner)) {}

  bool manages_allocation() const override { return inner_->manages_allocation(); }
  KResult<std::optional<uint32_t>> take_free_extent() override {
    return inner_->take_free_extent();
  }
  KResult<void> free_extent(uint32_t page_no) override { return inner_->free_extent(page_no); }
  const IoCounters* io_counters() const override { return inner_->io_counters(); }
  KResult<void> read_at(uint8_t* buf, size_t len, uint64_t offset) override {
    return inner_->read_at(buf, len, offset);
  }
  KResult<void> write_at(const uint8_t* buf, size_t len, uint64_t offset) override {
    ZV_TRY(inner_->write_at(buf, len, offset));
    written.push_back(static_cast<uint32_t>(offset / PAGE_SIZE));
    return {};
  }
  KResult<void> sync() override { return inner_->sync(); }
  KResult<void> full_sync() override { return inner_->full_sync(); }
  const char* sync_primitive_name() const override { return inner_->sync_primitive_name(); }
  KResult<void> sync_dir() override { return inner_->sync_dir(); }
  KResult<uint64_t> len() override { return inner_->len(); }
  KResult<void> set_len(uint64_t len) override { return inner_->set_len(len); }

  std::vector<uint32_t> written;

 private:
  PagerRef inner_;
};

// A pager holding `pages` sealed empty leaf pages; the pool's frames come from `budget`. The
// pool writes through a write log, then a fault injector, to the memory pager.
class PoolTest : public ::testing::Test {
 protected:
  void make(uint32_t pages, uint64_t budget = 65536, bool manages = true) {
    mem_ = std::make_shared<MemoryPager>(manages);
    std::vector<uint8_t> bytes(size_t{pages} * PAGE_SIZE);
    for (uint32_t p = 0; p < pages; ++p) {
      PageHeader::init(bytes.data() + size_t{p} * PAGE_SIZE, kPageLeaf, 1, p);
      PageHeader::seal(bytes.data() + size_t{p} * PAGE_SIZE);
    }
    mem_->set_contents(std::move(bytes));
    fault_ = std::make_shared<FaultPager>(mem_);
    log_ = std::make_shared<WriteLogPager>(fault_);
    pool_ = std::move(*BufferPool::create(log_, budget));
  }
  // Loads each page, in order, into the next free frame of a fresh pool.
  void load(std::initializer_list<uint32_t> pages) {
    for (uint32_t p : pages) pool_->unpin(*pool_->pin(p, false));
  }
  void dirty(uint32_t page_no) { WriteGuard g = *pool_->pin_mut(page_no); }
  const uint8_t* disk_page(uint32_t p) {
    disk_ = mem_->contents();
    return disk_.data() + size_t{p} * PAGE_SIZE;
  }

  std::shared_ptr<MemoryPager> mem_;
  std::shared_ptr<FaultPager> fault_;
  std::shared_ptr<WriteLogPager> log_;
  std::unique_ptr<BufferPool> pool_;
  std::vector<uint8_t> disk_;
};

TEST_F(PoolTest, FrameCountFromBudgetAndCreationChecks) {
  make(2, 64ull << 20);
  EXPECT_EQ(pool_->frame_count(), 16384u);
  EXPECT_EQ(pool_->budget_account()->reserved.load(), 64ull << 20);
  auto account = pool_->budget_account();
  pool_.reset();
  EXPECT_EQ(account->reserved.load(), 0u);  // given back once, on drop

  make(2, 65536 + 4095);
  EXPECT_EQ(pool_->frame_count(), 16u);

  auto odd = std::make_shared<MemoryPager>();
  ASSERT_TRUE(odd->set_len(4095));
  auto r = BufferPool::create(odd, 65536);
  ASSERT_FALSE(r);
  EXPECT_STREQ(r.error().why(), "data file is not page aligned");
  EXPECT_EQ(BufferPool::create(std::make_shared<MemoryPager>(), 4095).error().kind(),
            KernelError::Kind::OutOfBudget);
  // Frame indexes are u32: 2^32 frames is more than a pool can address.
  EXPECT_EQ(BufferPool::create(std::make_shared<MemoryPager>(), uint64_t{1} << 44).error().kind(),
            KernelError::Kind::OutOfBudget);

  // A large pool is created without touching its memory, and its frames start unoccupied.
  make(40, 512ull << 20);
  EXPECT_EQ(pool_->frame_count(), 131072u);
  EXPECT_EQ(pool_->check_invariants(), "");
  EXPECT_FALSE(pool_->frame_info(131071).occupied);
  EXPECT_THROW((void)pool_->frame_info(131072), Panic);
}

TEST(PoolMemoryTest, ZeroOnFirstTouchAndEmptyWhenItCannotBeMapped) {
  AlignedRegion region(16 * PAGE_SIZE);
  ASSERT_TRUE(region.ok());
  EXPECT_EQ(region.len(), 16 * PAGE_SIZE);
  std::vector<uint8_t> zeros(PAGE_SIZE, 0);
  for (size_t f = 0; f < 16; ++f)
    EXPECT_EQ(std::memcmp(region.frame(f), zeros.data(), PAGE_SIZE), 0);
  EXPECT_THROW((void)region.frame(16), Panic);

  ZeroedArray<BufferPool::FrameInfo> table(1000);
  ASSERT_TRUE(table.ok());
  for (const auto& fi : table) {
    EXPECT_FALSE(fi.occupied || fi.dirty || fi.pins != 0);
  }
  EXPECT_THROW((void)table.at(1000), Panic);

  // More than any address space holds.
  AlignedRegion huge(size_t{1} << 60);
  EXPECT_FALSE(huge.ok());
  EXPECT_EQ(huge.len(), 0u);
  ZeroedArray<uint64_t> huge_table(size_t{1} << 58);
  EXPECT_FALSE(huge_table.ok());
  EXPECT_EQ(huge_table.size(), 0u);
  ZeroedArray<uint64_t> overflowing(~size_t{0} / 4);
  EXPECT_FALSE(overflowing.ok());
}

TEST_F(PoolTest, PinsHitsMissesAndExhaustion) {
  make(20);
  size_t f = *pool_->pin(3, false);
  EXPECT_EQ(*pool_->pin(3, false), f);
  EXPECT_EQ(pool_->frame_info(f).pins, 2u);
  EXPECT_EQ(pool_->misses(), 1u);
  EXPECT_EQ(pool_->hits(), 1u);
  pool_->unpin(f);
  pool_->unpin(f);

  std::vector<size_t> frames;
  for (uint32_t p = 0; p < 16; ++p) frames.push_back(*pool_->pin(p, false));
  size_t hand = pool_->clock_hand();
  auto r = pool_->pin(16, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), KernelError::Kind::OutOfBudget);
  EXPECT_EQ(pool_->clock_hand(), hand);
  for (size_t fr : frames) pool_->unpin(fr);
  EXPECT_TRUE(pool_->pin(16, false));
}

TEST_F(PoolTest, WritePinRules) {
  make(4);
  size_t f = *pool_->pin(1, false);
  EXPECT_THROW((void)pool_->pin(1, true), Panic);
  pool_->unpin(f);
  {
    WriteGuard g = *pool_->pin_mut(1);
    EXPECT_TRUE(pool_->frame_info(g.frame()).write_pinned);
    EXPECT_THROW((void)pool_->pin(1, false), Panic);
  }
  EXPECT_EQ(pool_->pinned_frames(), 0u);
}

TEST_F(PoolTest, ClockGivesReferencedPagesASecondChance) {
  make(40);
  for (uint32_t p = 0; p < 16; ++p) pool_->unpin(*pool_->pin(p, false));
  // Every frame is referenced: the first sweep clears the bits, the second evicts frame 0.
  pool_->unpin(*pool_->pin(16, false));
  EXPECT_FALSE(pool_->is_cached(0));
  EXPECT_TRUE(pool_->is_cached(1));
  // Page 1 is pinned again (referenced) and survives; page 2 goes next.
  pool_->unpin(*pool_->pin(1, false));
  pool_->unpin(*pool_->pin(17, false));
  EXPECT_TRUE(pool_->is_cached(1));
  EXPECT_FALSE(pool_->is_cached(2));
}

TEST_F(PoolTest, EvictionWritesStampedSealedImage) {
  make(40);
  {
    WriteGuard g = *pool_->pin_mut(5);
    std::vector<uint8_t> rec = {1, 0, 'k', 1, 0, 'v'};
    ASSERT_TRUE(Page::copy_record(g.bytes(), 0, rec));
  }
  for (uint32_t p = 10; p < 10 + 40 && pool_->is_cached(5); ++p)
    pool_->unpin(*pool_->pin(p, false));
  ASSERT_FALSE(pool_->is_cached(5));
  const uint8_t* img = disk_page(5);
  EXPECT_EQ(load_u64(img + page_offset::kGeneration), 1u);
  EXPECT_EQ(load_u16(img + page_offset::kFormat), 2u);
  EXPECT_TRUE(PageHeader::verify(img, PAGE_SIZE, 5, true));
  EXPECT_EQ(Page::entry_count(img), 1u);
}

TEST_F(PoolTest, FailedWriteBackKeepsVictimDirty) {
  make(40);
  { WriteGuard g = *pool_->pin_mut(5); }
  for (uint32_t p = 10; p < 25; ++p) pool_->unpin(*pool_->pin(p, false));
  fault_->fail_nth(FaultPager::Op::kWrite, 1);
  // Page 5's frame is the next victim with a cleared reference bit somewhere in the sweeps.
  KResult<size_t> r;
  for (uint32_t p = 25; p < 60; ++p) {
    r = pool_->pin(p, false);
    if (!r) break;
    pool_->unpin(*r);
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "io error: injected fault");
  ASSERT_TRUE(pool_->is_cached(5));
  ASSERT_TRUE(pool_->flush_all());
  EXPECT_TRUE(PageHeader::verify(disk_page(5), PAGE_SIZE, 5, true));
}

TEST_F(PoolTest, FailedReadLeavesFrameFreeAndRetries) {
  make(4);
  fault_->fail_nth(FaultPager::Op::kRead, 1);
  EXPECT_FALSE(pool_->pin(2, false));
  EXPECT_FALSE(pool_->is_cached(2));
  EXPECT_TRUE(pool_->pin(2, false));
  // A damaged image is refused by the checksum and nothing stays mapped.
  auto bytes = mem_->contents();
  bytes[3 * PAGE_SIZE + 100] ^= 1;
  mem_->set_contents(bytes);
  auto r = pool_->pin(3, false);
  ASSERT_FALSE(r);
  EXPECT_STREQ(r.error().why(), "checksum mismatch");
  EXPECT_FALSE(pool_->is_cached(3));
}

TEST_F(PoolTest, PageViewVerifiesRecordsOnFirstView) {
  make(4);
  auto bytes = mem_->contents();
  uint8_t* p2 = bytes.data() + 2 * PAGE_SIZE;
  std::vector<uint8_t> bad = {9, 0, 'k'};  // key length crosses the slot
  ASSERT_TRUE(Page::copy_record(p2, 0, bad));
  PageHeader::seal(p2);
  mem_->set_contents(bytes);
  size_t f = *pool_->pin(2, false);
  auto view = pool_->page(f, 2);
  ASSERT_FALSE(view);
  EXPECT_STREQ(view.error().why(), "record key crosses its slot");
  EXPECT_STREQ(pool_->page(f, 3).error().why(), "page_no mismatch");
  pool_->unpin(f);
  EXPECT_FALSE(pool_->read(2));
  EXPECT_EQ(pool_->pinned_frames(), 0u);
}

TEST_F(PoolTest, AllocationThroughTheFreeList) {
  make(2);
  EXPECT_EQ(pool_->allocate_page()->page_no(), 2u);
  EXPECT_EQ(pool_->allocate_page()->page_no(), 3u);
  {
    WriteGuard g = *pool_->pin_mut(3);
    std::vector<uint8_t> rec = {1, 0, 'k', 1, 0, 'v'};
    ASSERT_TRUE(Page::copy_record(g.bytes(), 0, rec));
  }
  ASSERT_TRUE(pool_->retire_page(3));
  EXPECT_EQ(mem_->free_pages(), std::vector<uint32_t>{3});
  EXPECT_FALSE(pool_->is_cached(3));
  ASSERT_TRUE(pool_->retire_page(0));
  ASSERT_TRUE(pool_->retire_page(1));
  EXPECT_EQ(mem_->free_pages().size(), 1u);  // metadata pages are never retired
  WriteGuard g = *pool_->allocate_page();
  EXPECT_EQ(g.page_no(), 3u);
  EXPECT_EQ(Page::entry_count(g.bytes()), 0u);
  EXPECT_EQ(PageHeader::kind(g.bytes()), kPageFreeExtent);
  EXPECT_EQ(pool_->extent(), 4u);
}

TEST_F(PoolTest, ReusedPageStillCachedIsDiscarded) {
  make(2);
  uint32_t p;
  {
    WriteGuard g = *pool_->allocate_page();
    p = g.page_no();
    PageHeader::init(g.bytes(), kPageLeaf, 1, p);
    std::vector<uint8_t> rec = {1, 0, 'k', 1, 0, 'v'};
    ASSERT_TRUE(Page::copy_record(g.bytes(), 0, rec));
  }
  ASSERT_TRUE(mem_->free_extent(p));  // the pager offers it while the pool still caches it
  WriteGuard g = *pool_->allocate_page();
  EXPECT_EQ(g.page_no(), p);
  EXPECT_EQ(Page::entry_count(g.bytes()), 0u);
}

TEST_F(PoolTest, FlushWritesDirtyFramesAndRefusesPinnedOnes) {
  make(4);
  { WriteGuard g = *pool_->pin_mut(1); }
  { WriteGuard g = *pool_->pin_mut(2); }
  pool_->unpin(*pool_->pin(3, false));
  EXPECT_EQ(pool_->dirty_frames(), 2u);  // what the flush is about to write
  EXPECT_TRUE(pool_->is_dirty(2));
  EXPECT_FALSE(pool_->is_dirty(3));
  EXPECT_FALSE(pool_->is_dirty(0));
  uint64_t writes = mem_->io_counters()->write_calls.load();
  ASSERT_TRUE(pool_->flush_all());
  EXPECT_EQ(mem_->io_counters()->write_calls.load(), writes + 2);
  EXPECT_EQ(pool_->dirty_frames(), 0u);
  EXPECT_FALSE(pool_->is_dirty(2));
  ASSERT_TRUE(pool_->flush_all());
  EXPECT_EQ(mem_->io_counters()->write_calls.load(), writes + 2);
  WriteGuard held = *pool_->pin_mut(3);
  EXPECT_THROW((void)pool_->flush_all(), Panic);
}

// The dirty list's order is the order frames became dirty, shuffled by removals; the flush
// still writes in frame order, the order a commit's images must reach the log.
TEST_F(PoolTest, FlushWritesInFrameOrderWhateverOrderFramesBecameDirty) {
  make(40);
  load({30, 10, 20, 5, 25, 15});  // frames 0 to 5
  for (uint32_t p : {25, 10, 15, 30, 5}) dirty(p);
  ASSERT_TRUE(pool_->retire_page(10));  // leaves the list from its middle
  dirty(20);
  EXPECT_EQ(pool_->dirty_frames(), 5u);
  EXPECT_EQ(pool_->check_invariants(), "");
  log_->written.clear();
  ASSERT_TRUE(pool_->flush_all());
  EXPECT_EQ(log_->written, (std::vector<uint32_t>{30, 20, 5, 25, 15}));
  EXPECT_EQ(pool_->dirty_frames(), 0u);
  EXPECT_EQ(pool_->check_invariants(), "");
}

TEST_F(PoolTest, InterruptedFlushLeavesTheRestDirty) {
  make(40);
  load({4, 3, 2, 1});  // frames 0 to 3
  for (uint32_t p : {1, 3, 2, 4}) dirty(p);
  log_->written.clear();

  // A failed write stops the flush; the failed frame and the later ones stay dirty.
  fault_->fail_nth(FaultPager::Op::kWrite, 2);
  auto r = pool_->flush_all();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "io error: injected fault");
  EXPECT_EQ(log_->written, std::vector<uint32_t>{4});
  EXPECT_EQ(pool_->dirty_frames(), 3u);
  EXPECT_EQ(pool_->check_invariants(), "");

  // A pinned dirty frame is a panic once the flush reaches it, after the frames before it.
  ReadPin held = *pool_->read(2);  // frame 2, dirty
  try {
    (void)pool_->flush_all();
    ADD_FAILURE() << "flush_all passed a pinned dirty frame";
  } catch (const Panic& p) {
    EXPECT_EQ(p.message(), "flush_all with frame 2 (page 2) pinned and dirty");
  }
  EXPECT_EQ(log_->written, (std::vector<uint32_t>{4, 3}));
  EXPECT_EQ(pool_->dirty_frames(), 2u);
  EXPECT_EQ(pool_->check_invariants(), "");

  held.release();
  ASSERT_TRUE(pool_->flush_all());
  EXPECT_EQ(log_->written, (std::vector<uint32_t>{4, 3, 2, 1}));
  EXPECT_EQ(pool_->dirty_frames(), 0u);
}

// Random pins, writes, allocations, retirements, evictions and flushes with injected read and
// write failures; the frame table, page map and dirty list agree after every step.
TEST_F(PoolTest, InvariantsHoldThroughRandomOperationsAndFaults) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    make(48);  // 16 frames: evictions are frequent
    std::mt19937 rng(seed);
    std::vector<ReadPin> readers;
    WriteGuard writer;
    auto held = [&](uint32_t p) {
      if (writer && writer.page_no() == p) return true;
      for (const auto& r : readers)
        if (r.page_no() == p) return true;
      return false;
    };
    // Pages on the pager's free list are neither read nor retired, as the B-tree never does.
    auto is_free = [&](uint32_t p) {
      auto freed = mem_->free_pages();
      return std::find(freed.begin(), freed.end(), p) != freed.end();
    };
    auto held_dirty = [&] {
      if (writer) return true;
      for (const auto& r : readers)
        if (pool_->frame_info(r.frame()).dirty) return true;
      return false;
    };
    for (int step = 0; step < 1500; ++step) {
      uint32_t page = rng() % (pool_->extent() + 2);  // now and then past the end
      switch (rng() % 10) {
        case 0:
        case 1:
          if (is_free(page) || (writer && writer.page_no() == page)) break;
          if (auto r = pool_->read(page); r && readers.size() < 4) readers.push_back(std::move(*r));
          break;
        case 2:
        case 3:
          if (is_free(page) || held(page)) break;
          if (auto g = pool_->pin_mut(page); g && !writer && rng() % 3 == 0) writer = std::move(*g);
          break;
        case 4:
          if (auto g = pool_->allocate_page(); g && !writer && rng() % 3 == 0)
            writer = std::move(*g);
          break;
        case 5:
          if (page < pool_->extent() && !is_free(page) && !held(page))
            (void)pool_->retire_page(page);
          break;
        case 6:
          if (!readers.empty()) readers.erase(readers.begin() + rng() % readers.size());
          if (rng() % 2) writer.release();
          break;
        case 7: {
          // A held dirty frame panics the flush unless an injected write failure stops it first.
          bool pinned_dirty = held_dirty();
          try {
            if (pool_->flush_all()) {
              EXPECT_FALSE(pinned_dirty);
            }
          } catch (const Panic&) {
            EXPECT_TRUE(pinned_dirty);
          }
          break;
        }
        case 8:
          fault_->fail_nth(rng() % 2 ? FaultPager::Op::kRead : FaultPager::Op::kWrite,
                           1 + rng() % 3);
          break;
        default:
          fault_->clear();
          break;
      }
      ASSERT_EQ(pool_->check_invariants(), "") << "after step " << step;
    }
    readers.clear();
    writer.release();
    fault_->clear();
    ASSERT_TRUE(pool_->flush_all());
    EXPECT_EQ(pool_->dirty_frames(), 0u);
    EXPECT_EQ(pool_->pinned_frames(), 0u);
    EXPECT_EQ(pool_->check_invariants(), "");
  }
}

}  // namespace buffer_pool_test
}  // namespace zorvial::kernel
