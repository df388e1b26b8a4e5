/*
 * Drives the buffer pool against an in-memory pager whose reads and writes can be made to fail. A
 * fixture builds sealed pages, wraps the pager in the fault layer and puts a small pool on top, so
 * a test can compare what the pool reports with what reached the backing pages. The tests follow a
 * page through pinning, clock eviction, write-back, verification, retirement and reuse. Pins taken
 * by frame number need a matching unpin, while write guards give theirs back when they go out of
 * scope.
 */
#include "kernel/pool/buffer_pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/base/panic.h"
#include "kernel/testing/memory_pager.h"

namespace zorvial::kernel {
namespace {

using testing::FaultPager;
using testing::MemoryPager;

// A pager holding `pages` sealed empty leaf pages; the pool's frames come from `budget`.
class PoolTest : public ::testing::Test {
 protected:
  // The default budget of 65536 bytes gives 16 frames, a number many tests count on when they
  // force an eviction. Contents are set before the pool is created because the pool takes its
  // starting extent from them: after make(2) the first page allocated is page 2.
  void make(uint32_t pages, uint64_t budget = 65536, bool manages = true) {
    mem_ = std::make_shared<MemoryPager>(manages);
    std::vector<uint8_t> bytes(size_t{pages} * PAGE_SIZE);
    for (uint32_t p = 0; p < pages; ++p) {
      PageHeader::init(bytes.data() + size_t{p} * PAGE_SIZE, kPageLeaf, 1, p);
      // Sealed last, so that the checksum covers the finished header; a pin checks it when it
      // reads the page in.
      PageHeader::seal(bytes.data() + size_t{p} * PAGE_SIZE);
    }
    mem_->set_contents(std::move(bytes));
    fault_ = std::make_shared<FaultPager>(mem_);
    pool_ = std::move(*BufferPool::create(fault_, budget));
  }
  // Looks past the pool, so it shows only what has been written back. The pointer goes into disk_,
  // which the next call replaces.
  const uint8_t* disk_page(uint32_t p) {
    disk_ = mem_->contents();
    return disk_.data() + size_t{p} * PAGE_SIZE;
  }

  std::shared_ptr<MemoryPager> mem_;
  std::shared_ptr<FaultPager> fault_;
  std::unique_ptr<BufferPool> pool_;
  std::vector<uint8_t> disk_;
};

TEST_F(PoolTest, FrameCountFromBudgetAndCreationChecks) {
  make(2, 64ull << 20);
  EXPECT_EQ(pool_->frame_count(), 16384u);
  EXPECT_EQ(pool_->budget_account()->reserved.load(), 64ull << 20);
  // The account is kept beyond the pool's life so that the released reservation can still be read.
  auto account = pool_->budget_account();
  pool_.reset();
  EXPECT_EQ(account->reserved.load(), 0u);  // given back once, on drop

  // A partial frame is rounded away: 65536 + 4095 bytes still give 16 frames.
  make(2, 65536 + 4095);
  EXPECT_EQ(pool_->frame_count(), 16u);

  auto odd = std::make_shared<MemoryPager>();
  ASSERT_TRUE(odd->set_len(4095));
  auto r = BufferPool::create(odd, 65536);
  ASSERT_FALSE(r);
  EXPECT_STREQ(r.error().why(), "data file is not page aligned");
  // One byte short of a single frame, so no pool can be built.
  EXPECT_EQ(BufferPool::create(std::make_shared<MemoryPager>(), 4095).error().kind(),
            KernelError::Kind::OutOfBudget);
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
  // With all 16 frames pinned there is no victim, and the refused pin leaves the clock hand where
  // it was.
  EXPECT_EQ(pool_->clock_hand(), hand);
  for (size_t fr : frames) pool_->unpin(fr);
  EXPECT_TRUE(pool_->pin(16, false));
}

TEST_F(PoolTest, WritePinRules) {
  make(4);
  size_t f = *pool_->pin(1, false);
  // A write pin demands exclusive use, so one outstanding read pin on the page is enough to panic.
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
  // The hand stands at frame 1 after the last eviction. Page 1 has its bit set again, so the sweep
  // only clears it and moves on to frame 2, whose bit is already clear.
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
  // Page 5 and pages 10 to 24 fill the 16 frames, so pinning page 25 is what needs a victim.
  for (uint32_t p = 10; p < 10 + 40 && pool_->is_cached(5); ++p) pool_->unpin(*pool_->pin(p, false));
  ASSERT_FALSE(pool_->is_cached(5));
  const uint8_t* img = disk_page(5);
  // The stamp is applied on the way out: the test never sets a generation, yet the written image
  // carries 1 and a checksum that matches.
  EXPECT_EQ(load_u64(img + page_offset::kGeneration), 1u);
  EXPECT_EQ(load_u16(img + page_offset::kFormat), 2u);
  EXPECT_TRUE(PageHeader::verify(img, PAGE_SIZE, 5, true));
  EXPECT_EQ(Page::entry_count(img), 1u);
}

TEST_F(PoolTest, FailedWriteBackKeepsVictimDirty) {
  make(40);
  { WriteGuard g = *pool_->pin_mut(5); }
  // Taking a write guard marks page 5 dirty even though nothing was changed, so evicting it needs
  // a write.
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
  // The fault fires once, so this flush succeeds and proves the dirty image outlived the failed
  // eviction.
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
  // One flipped bit without a new seal. Page 3 has not been cached yet, so the pin must read this
  // image.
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
  // Resealed so that the pin passes the checksum and only the record check can object: the key
  // claims 9 bytes in a 3-byte slot.
  PageHeader::seal(p2);
  mem_->set_contents(bytes);
  size_t f = *pool_->pin(2, false);
  auto view = pool_->page(f, 2);
  ASSERT_FALSE(view);
  EXPECT_STREQ(view.error().why(), "record key crosses its slot");
  EXPECT_STREQ(pool_->page(f, 3).error().why(), "page_no mismatch");
  pool_->unpin(f);
  EXPECT_FALSE(pool_->read(2));
  // The refused read must also drop the pin it took on the way.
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
  // Page 3 comes back from the free list, so the extent stays at 4. The old record is gone, and
  // the page keeps the free kind until its new owner initialises it.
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
  // Freed directly at the pager, not through retire_page, so the cached frame with its record is
  // still there and must not show through.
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
  // The first flush wrote pages 1 and 2 and skipped page 3, which was only read; with nothing
  // dirty left, the second writes nothing.
  EXPECT_EQ(mem_->io_counters()->write_calls.load(), writes + 2);
  WriteGuard held = *pool_->pin_mut(3);
  EXPECT_THROW((void)pool_->flush_all(), Panic);
}

}  // namespace
}  // namespace zorvial::kernel
