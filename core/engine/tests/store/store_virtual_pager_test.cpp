/*
 * Drives a page-WAL pager over two in-memory files, one for data and one for the log, and checks
 * its answers by error text, log length and state. An accepted page write becomes a frame in the
 * log and an index entry, so a later read finds the newest image there. Several tests set
 * allowances, the log length or the free-list head directly under StateLock, to reach a limit or a
 * bad state without the work that would lead to it. Each such lock ends before the next pager
 * call, except where the call takes the locked state as an argument.
 */
#include "core/engine/src/store/virtual_pager.h"
#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/testing/memory_pager.h"

namespace zorvial::engine::testing {
namespace store_virtual_pager_test {

using kernel::testing::MemoryPager;

class PagewalVirtualPagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = std::make_shared<MemoryPager>();
    wal_ = std::make_shared<MemoryPager>();
    PageWal st;
    st.identity.fill(3);
    // Both files start empty, yet the extent is four pages: pages 0 to 3 lie within it, and
    // writing or freeing a higher page grows it.
    st.extent = st.committed_extent = 4;
    vp_ = VirtualPager::make(data_, wal_, std::move(st), SyncMode::Off);
  }
  // The seal comes last because it covers the record bytes: a page changed after sealing is
  // refused by write_at.
  std::vector<uint8_t> leaf(uint32_t page, uint8_t fill) {
    std::vector<uint8_t> p(PAGE_SIZE);
    PageHeader::init(p.data(), kPageLeaf, 1, page);
    std::vector<uint8_t> rec = value_record(fill);
    EXPECT_TRUE(Page::copy_record(p.data(), 0, Bytes(rec.data(), rec.size())));
    PageHeader::seal(p.data());
    return p;
  }
  std::shared_ptr<MemoryPager> data_, wal_;
  std::shared_ptr<VirtualPager> vp_;
};

TEST_F(PagewalVirtualPagerTest, AlignmentAndRefusedOperations) {
  std::vector<uint8_t> buf(2 * PAGE_SIZE);
  EXPECT_TRUE(vp_->read_at(buf.data(), 0, 0));
  EXPECT_STREQ(vp_->read_at(buf.data(), PAGE_SIZE, 4095).error().why(), "unaligned page read");
  // Offset 0 is aligned, so it is the length that is refused: a write takes one page, not a run of
  // them.
  EXPECT_STREQ(vp_->write_at(buf.data(), 2 * PAGE_SIZE, 0).error().why(), "unaligned page write");
  EXPECT_STREQ(vp_->sync().error().why(), "use explicit page-WAL publication");
  EXPECT_STREQ(vp_->full_sync().error().why(), "use explicit page-WAL publication");
  EXPECT_STREQ(vp_->set_len(0).error().why(), "virtual pager cannot truncate through pool");
  auto bad = leaf(2, 1);
  bad[3000] ^= 1;
  auto r = vp_->write_at(bad.data(), PAGE_SIZE, 2 * PAGE_SIZE);
  EXPECT_STREQ(r.error().why(), "checksum mismatch");
  // The damaged image was refused before anything reached the log.
  EXPECT_EQ(*wal_->len(), 0u);
  EXPECT_STREQ(vp_->read_at(buf.data(), PAGE_SIZE, 0).error().why(),
               "missing checkpoint metadata pages");
  // Two zeroed pages get past the check for missing metadata, but neither copy is valid, so the
  // error changes.
  data_->set_contents(std::vector<uint8_t>(2 * PAGE_SIZE));
  EXPECT_STREQ(vp_->read_at(buf.data(), PAGE_SIZE, 0).error().why(),
               "both checkpoint metadata copies damaged");
}

TEST_F(PagewalVirtualPagerTest, LaterImageWinsAndExtentGrows) {
  auto first = leaf(2, 1), second = leaf(2, 2), far = leaf(9, 9);
  ASSERT_TRUE(vp_->write_at(first.data(), PAGE_SIZE, 2 * PAGE_SIZE));
  ASSERT_TRUE(vp_->write_at(second.data(), PAGE_SIZE, 2 * PAGE_SIZE));
  ASSERT_TRUE(vp_->write_at(far.data(), PAGE_SIZE, 9 * PAGE_SIZE));
  {
    StateLock st(*vp_);
    // Three frames were logged for two pages. Page 2 points at the second frame, offset 4144, and
    // page 9 makes the extent 9 + 1 = 10. The published length stays 0, as nothing was published.
    EXPECT_EQ(st->index.size(), 2u);
    EXPECT_EQ(st->index.at(2).offset, kFrameSize);
    EXPECT_EQ(st->extent, 10u);
    EXPECT_EQ(st->published_len, 0u);
  }
  std::vector<uint8_t> buf(PAGE_SIZE);
  ASSERT_TRUE(vp_->read_at(buf.data(), PAGE_SIZE, 2 * PAGE_SIZE));
  EXPECT_EQ(buf, second);
  EXPECT_EQ(*vp_->len(), 10 * PAGE_SIZE);
}

TEST_F(PagewalVirtualPagerTest, FreeExtentList) {
  // An empty list is an answer without a page, not an error, and taking from it logs nothing.
  EXPECT_FALSE(*vp_->take_free_extent());
  EXPECT_EQ(*wal_->len(), 0u);
  EXPECT_STREQ(vp_->free_extent(1).error().why(), "free page extent");
  ASSERT_TRUE(vp_->free_extent(3));
  ASSERT_TRUE(vp_->free_extent(6));  // beyond the extent: grows it
  {
    StateLock st(*vp_);
    EXPECT_EQ(st->extent, 7u);
    EXPECT_EQ(st->free_head, 6u);
  }
  // The list is last in, first out: 6 was freed after 3, so it comes back first and its record
  // leads to 3.
  EXPECT_EQ(*vp_->take_free_extent(), std::optional<uint32_t>(6));
  EXPECT_EQ(*vp_->take_free_extent(), std::optional<uint32_t>(3));
  EXPECT_FALSE(*vp_->take_free_extent());
  {
    // Page 1 holds checkpoint metadata, so a head naming it must be refused, just as freeing it
    // was.
    StateLock st(*vp_);
    st->free_head = 1;
  }
  EXPECT_STREQ(vp_->take_free_extent().error().why(), "free head extent");
  // A free page whose record names itself.
  std::vector<uint8_t> self(PAGE_SIZE);
  PageHeader::init(self.data(), kPageFreeExtent, 0, 2);
  uint8_t next[4];
  store_u32(next, 2);
  ASSERT_TRUE(Page::copy_record(self.data(), 0, Bytes(next, 4)));
  PageHeader::seal(self.data());
  // The page is sealed and passes the write check; its link is caught when the page is taken,
  // before it could be handed out again and again.
  ASSERT_TRUE(vp_->write_at(self.data(), PAGE_SIZE, 2 * PAGE_SIZE));
  {
    StateLock st(*vp_);
    st->free_head = 2;
  }
  EXPECT_STREQ(vp_->take_free_extent().error().why(), "free next extent/cycle");
}

TEST_F(PagewalVirtualPagerTest, AllowancesRefuseAndChangeNothing) {
  auto page = leaf(2, 1), other = leaf(3, 1);
  {
    StateLock st(*vp_);
    st->tracked_pages_allowance = 1;
  }
  ASSERT_TRUE(vp_->write_at(page.data(), PAGE_SIZE, 2 * PAGE_SIZE));
  // The allowance counts distinct pages, not frames: page 2 again adds no entry, while page 3
  // would be the second.
  ASSERT_TRUE(vp_->write_at(page.data(), PAGE_SIZE, 2 * PAGE_SIZE));  // already tracked
  EXPECT_STREQ(vp_->write_at(other.data(), PAGE_SIZE, 3 * PAGE_SIZE).error().why(),
               "page-WAL tracked_pages allowance");
  {
    StateLock st(*vp_);
    st->tracked_pages_allowance = kUnlimited;
    st->wal_len = 4048 * kFrameSize;  // the WAL is full: the 4049th frame does not fit
  }
  EXPECT_STREQ(vp_->write_at(other.data(), PAGE_SIZE, 3 * PAGE_SIZE).error().why(),
               "page-WAL managed-byte allowance");
  {
    StateLock st(*vp_);
    EXPECT_EQ(st->wal_len, 4048 * kFrameSize);
    // One frame less leaves room for exactly one more, so the 4048th frame is the last that fits.
    st->wal_len = 4047 * kFrameSize;
  }
  EXPECT_TRUE(vp_->write_at(other.data(), PAGE_SIZE, 3 * PAGE_SIZE));
}

// Image frames are held to extent x 4096 + WAL bytes within the managed allowance, like the
// commit frame.
TEST_F(PagewalVirtualPagerTest, ImageFramesCountTheExtentAgainstTheManagedAllowance) {
  auto page = leaf(2, 1);
  {
    StateLock st(*vp_);
    st->managed_allowance = 4 * PAGE_SIZE + kFrameSize;  // the extent and one frame
  }
  // 4 x 4096 + 4144 = 20528 bytes meets the allowance exactly and passes. The same page again
  // needs 24672, although neither the extent nor the index would grow.
  ASSERT_TRUE(vp_->write_at(page.data(), PAGE_SIZE, 2 * PAGE_SIZE));
  EXPECT_STREQ(vp_->write_at(page.data(), PAGE_SIZE, 2 * PAGE_SIZE).error().why(),
               "page-WAL managed-byte allowance");
}

TEST_F(PagewalVirtualPagerTest, HintFlagsTellWhichCopyWasWritten) {
  auto hint = std::make_shared<kernel::testing::FaultPager>(std::make_shared<MemoryPager>());
  {
    StateLock st(*vp_);
    EXPECT_STREQ(vp_->write_publication_hint(*st, 0, 0, 0).error().why(),
                 "publication hint file unavailable");
  }
  vp_->set_hint_file(hint);
  // The first copy is written and the second fails, so the hint counts as written but not current.
  // The retry writes both copies and makes it current.
  hint->fail_nth(kernel::testing::FaultPager::Op::kWrite, 2);
  StateLock st(*vp_);
  EXPECT_FALSE(vp_->write_publication_hint(*st, 0, 1, 0));
  EXPECT_TRUE(st->hint_written);
  EXPECT_FALSE(st->hint_current);
  EXPECT_TRUE(vp_->write_publication_hint(*st, 0, 1, 0));
  EXPECT_TRUE(st->hint_current);
}

}  // namespace store_virtual_pager_test
}  // namespace zorvial::engine::testing
