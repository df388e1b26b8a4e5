/*
 * The tests open one writing database and snapshot readers on the same directory, then check which
 * value of a single page each reader sees as the writer logs and commits further values. Where
 * readers must live in other processes, forked children admit a snapshot, report back through a
 * pipe and hold it until the parent lets them go. The rest covers how reader slots are claimed,
 * admission with no writer open, the checks on a publication hint, and the switch of a service to
 * a newer snapshot after a commit.
 */
#include <sys/wait.h>
#include <unistd.h>

#include "engine/store/pagewal/snapshot.h"
#include "kernel/io/fs.h"
#include "store_test_util.h"

namespace zorvial::engine::testing {
namespace {

class StoreSnapshotTest : public ::testing::Test {
 protected:
  std::string dir() const { return tmp_.sub("db"); }
  // Reads page_ through the reader's own store with the reader's mutex held. A failed read fails
  // the test and yields 0, which no test stores as a real value.
  uint64_t snapshot_value(SnapshotReader& r) {
    std::lock_guard<std::mutex> g(r.mutex());
    auto v = read_value(r.catalog().store(), page_);
    EXPECT_TRUE(v) << v.error().display();
    return v.value_or(0);
  }
  TempDir tmp_;
  // Each test that reads a value sets this from add_value first. SlotHolders takes 0 to mean that
  // there is no page to read.
  uint32_t page_ = 0;
};

// Child processes that each admit one snapshot, report its slot and hold it until released.
class SlotHolders {
 public:
  // Each child also reads `page` from its snapshot and reports the value.
  SlotHolders(const std::string& dir, int count, uint32_t page = 0) {
    // report_ carries results from the children to the parent, release_ carries the wake-up bytes
    // back. Both exist before the first fork so that every child inherits them.
    EXPECT_EQ(pipe(report_), 0);
    EXPECT_EQ(pipe(release_), 0);
    for (int i = 0; i < count; ++i) {
      pid_t child = fork();
      if (child == 0) {
        close(report_[0]);
        close(release_[1]);
        auto r = open_snapshot_reader(dir, StoreConfig{}, 1);
        // The numbers tell failures apart: -1 in the slot means that the child could not open its
        // snapshot, -2 on the parent's side that no report arrived. The value also stays -1 when
        // page is 0.
        int64_t report[2] = {-1, -1};
        if (r) {
          report[0] = *(*r)->catalog().store().reader_slot();
          if (page != 0) report[1] = int64_t(read_value((*r)->catalog().store(), page).value_or(0));
        }
        (void)!write(report_[1], report, sizeof report);
        // Blocks with r still in scope, so the snapshot stays admitted until the parent writes a
        // byte.
        char c;
        (void)!read(release_[0], &c, 1);
        // Leaves without running destructors or exit handlers, since the child holds a forked copy
        // of the parent's test state, an open writer included.
        _exit(0);
      }
      children_.push_back(child);
      int64_t report[2] = {-2, -2};
      // Waiting for the report inside the loop admits the children one at a time, and so slots_[i]
      // and values_[i] belong to children_[i].
      EXPECT_EQ(read(report_[0], report, sizeof report), ssize_t(sizeof report));
      slots_.push_back(int(report[0]));
      values_.push_back(report[1]);
    }
  }
  ~SlotHolders() {
    // One byte per child: a later holder's children inherit this pipe, so closing it would
    // not wake these children.
    for (size_t i = 0; i < children_.size(); ++i) (void)!write(release_[1], "x", 1);
    close(release_[1]);
    // Waits until the children are gone, so that their snapshots are no longer held once the
    // destructor returns.
    for (pid_t c : children_) waitpid(c, nullptr, 0);
    close(release_[0]);
    close(report_[0]);
    close(report_[1]);
  }
  const std::vector<int>& slots() const { return slots_; }
  const std::vector<int64_t>& values() const { return values_; }

 private:
  int report_[2], release_[2];
  std::vector<pid_t> children_;
  std::vector<int> slots_;
  std::vector<int64_t> values_;
};

// Three readers are admitted around one change from 1 to 2: before it, while it is logged but not
// committed, and after the commit. Only the last may see 2.
TEST_F(StoreSnapshotTest, SeesExactlyTheStatePublishedBeforeAdmission) {
  Database writer = open_ok(dir());
  page_ = *add_value(writer.store(), 1);
  ASSERT_TRUE(writer.store().commit());
  auto first = open_snapshot_reader(dir(), StoreConfig{}, 1);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(snapshot_database(**first).read_only());
  ASSERT_TRUE(put_value(writer.store(), page_, 2));
  ASSERT_TRUE(writer.store().pool().flush_all());  // logged, unpublished
  auto mid = open_snapshot_reader(dir(), StoreConfig{}, 2);
  ASSERT_TRUE(mid);
  EXPECT_EQ(snapshot_value(**mid), 1u);
  ASSERT_TRUE(writer.store().commit());
  auto second = open_snapshot_reader(dir(), StoreConfig{}, 3);
  ASSERT_TRUE(second);
  // The first reader is read again after the commit, because a snapshot must keep its value and
  // not only start with the right one.
  EXPECT_EQ(snapshot_value(**first), 1u);
  EXPECT_EQ(snapshot_value(**second), 2u);
  auto stats = storage_stats(snapshot_database(**second));
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->wal_bytes, 0u);

  PageWalStore& snap = (*first)->catalog().store();
  // Writing is refused at each level, by the store's begin_write and commit and by a direct write
  // to the pager beneath them.
  EXPECT_EQ(snap.begin_write().error().kind(), KernelError::Kind::ReadOnly);
  EXPECT_EQ(snap.commit().error().kind(), KernelError::Kind::ReadOnly);
  auto& pager = *snap.pool().pager();
  PageImage img;
  EXPECT_EQ(pager.write_at(img.data(), PAGE_SIZE, 0).error().kind(), KernelError::Kind::ReadOnly);
  // Offset 2048 is not a page boundary, while the read at len below is aligned but starts just
  // past the last page. The two must fail for different reasons.
  EXPECT_STREQ(pager.read_at(img.data(), PAGE_SIZE, 2048).error().why(), "unaligned snapshot read");
  uint64_t len = *pager.len();
  EXPECT_STREQ(pager.read_at(img.data(), PAGE_SIZE, len).error().why(), "snapshot page extent");
}

TEST_F(StoreSnapshotTest, EightSlotsAcrossProcessesThenTheNinthIsRefused) {
  Database writer = open_ok(dir());
  page_ = *add_value(writer.store(), 5);
  ASSERT_TRUE(writer.store().commit());
  {
    // Each child admits after a further commit and must see exactly that commit, not the
    // transaction the writer has logged but not published.
    std::vector<std::unique_ptr<SlotHolders>> holders_by_commit;
    std::vector<int> slots;
    for (int i = 0; i < 8; ++i) {
      // Round i commits 10 + i and then logs 99 without a commit. The next round overwrites the 99
      // before it commits, so that value is never published; in round 3 the child must read 13.
      ASSERT_TRUE(put_value(writer.store(), page_, 10 + i));
      ASSERT_TRUE(writer.store().commit());
      ASSERT_TRUE(put_value(writer.store(), page_, 99));
      ASSERT_TRUE(writer.store().pool().flush_all());
      holders_by_commit.push_back(std::make_unique<SlotHolders>(dir(), 1, page_));
      EXPECT_EQ(holders_by_commit.back()->values()[0], 10 + i);
      slots.push_back(holders_by_commit.back()->slots()[0]);
    }
    // Sorted because the check is that the eight slots are distinct and cover 0 to 7, whatever
    // order they were handed out in.
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    auto ninth = open_snapshot_reader(dir(), StoreConfig{}, 9);
    ASSERT_FALSE(ninth);
    EXPECT_STREQ(ninth.error().kernel().why(), "page-WAL permits at most eight snapshots");
    // With the snapshots held, the checkpoint call itself succeeds but answers false.
    EXPECT_FALSE(*writer.store().checkpoint());
  }
  // The holders went out of scope with the block above and waited for their children, so slot 0 is
  // free again. The value is 17, from the last commit of 10 + 7, and not the 99 logged after it.
  auto after = open_snapshot_reader(dir(), StoreConfig{}, 10);
  ASSERT_TRUE(after);
  EXPECT_EQ(*(*after)->catalog().store().reader_slot(), 0u);
  EXPECT_EQ(snapshot_value(**after), 17u);
}

TEST_F(StoreSnapshotTest, ClaimTakesLowestFreeSlot) {
  { Database db = open_ok(dir()); }
  // Keeps the locks on slots 0 and 2 until the test ends, which leaves 1 as the lowest free slot.
  std::vector<LockFile> held;
  for (uint32_t n : {0u, 2u}) {
    held.emplace_back(*fs::open_read_only(dir() + "/" + reader_slot_name(n)));
    ASSERT_TRUE(*try_lock_file(held.back().fd(), true, false));
  }
  auto claim = claim_reader_slot(dir());
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->first, 1u);
  // With slots 0, 1 and 2 in use, the missing file of slot 3 must come back as NotFound and not be
  // passed over in favour of slot 4.
  std::filesystem::remove(dir() + "/reader-3.lock");
  auto missing = claim_reader_slot(dir());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().io().kind(), IoKind::NotFound);
}

TEST_F(StoreSnapshotTest, AdmissionWithoutWriterReplaysAndBlocksWriter) {
  {
    Database writer = open_ok(dir());
    page_ = *add_value(writer.store(), 3);
    ASSERT_TRUE(writer.store().commit());
  }
  // An admission that finds no writer must also put back a missing slot file, which the exists
  // check below confirms.
  std::filesystem::remove(dir() + "/reader-5.lock");
  auto snap = open_snapshot_reader(dir(), StoreConfig{}, 1);
  ASSERT_TRUE(snap) << snap.error().display();
  EXPECT_TRUE(std::filesystem::exists(dir() + "/reader-5.lock"));
  EXPECT_EQ(snapshot_value(**snap), 3u);
  Database writer = open_ok(dir());  // the admission released writer.lock at its end
  ASSERT_TRUE(put_value(writer.store(), page_, 4));
  ASSERT_TRUE(writer.store().commit());
  // The snapshot was admitted with no writer open, yet it must stay at 3 when a later writer
  // commits 4.
  EXPECT_EQ(snapshot_value(**snap), 3u);
}

// The hint has history 2 and sequence 5, and the second argument varies against them: 3 passes
// with enough WAL, 1 counts as another history. With no WAL at all, 3 is refused because sequence
// 5 is not reached, and 5 passes.
TEST_F(StoreSnapshotTest, HintChecks) {
  PublicationHint h;
  h.history = 2;
  h.sequence = 5;
  h.wal_length = uint32_t(kFrameSize * 3);
  auto reason = [](KResult<uint32_t> r) { return r ? std::string("ok") : r.error().io().message(); };
  EXPECT_EQ(reason(check_publication_hint(h, 3, kFrameSize * 3)), "ok");
  EXPECT_EQ(reason(check_publication_hint(h, 1, kFrameSize * 3)), "publication hint from another checkpoint history");
  EXPECT_EQ(reason(check_publication_hint(h, 3, kFrameSize * 2)), "publication hint exceeds the WAL");
  h.wal_length = 4143;
  EXPECT_EQ(reason(check_publication_hint(h, 3, kFrameSize * 3)), "publication hint exceeds the WAL");
  h.wal_length = 0;
  EXPECT_EQ(reason(check_publication_hint(h, 3, 0)), "publication hint names an unabsorbed transaction without WAL");
  EXPECT_EQ(reason(check_publication_hint(h, 5, 0)), "ok");
}

TEST_F(StoreSnapshotTest, ServiceReadersRefreshAfterCommit) {
  Database writer = open_ok(dir());
  page_ = *add_value(writer.store(), 1);
  ASSERT_TRUE(writer.store().commit());
  auto first = open_snapshot_reader(dir(), StoreConfig{}, 1);
  ASSERT_TRUE(first);
  ServiceReaders readers(dir(), StoreConfig{}, *first, new_database_assembly);
  ASSERT_TRUE(put_value(writer.store(), page_, 2));
  ASSERT_TRUE(writer.store().commit());
  // The commit is made through a separate Database, so the readers are told of it here; the next
  // enter must then return generation 2 in place of the first reader.
  readers.note_commit();
  auto now = readers.enter();
  EXPECT_EQ(now->generation(), 2u);
  EXPECT_EQ(snapshot_value(*now), 2u);
}

}  // namespace
}  // namespace zorvial::engine::testing
