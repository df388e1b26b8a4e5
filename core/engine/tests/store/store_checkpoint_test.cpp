/*
 * Tests folding the write-ahead log into the data file, and when that is skipped or fails. fill()
 * commits a small database and closes it, a test reopens it for the step it examines, and
 * expect_values() reads the result through a further open. checkpoint() has three outcomes here:
 * an error, false for skipped and true for done, so tests look at both the result and the value
 * inside. File sizes and metadata copies are read from the files themselves, not from the store.
 */
#include <sys/wait.h>
#include <unistd.h>

#include "core/engine/src/store/snapshot.h"
#include "core/engine/tests/support/store_fault_util.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine::testing {
namespace store_checkpoint_test {

using Op = FaultPager::Op;

class StoreCheckpointTest : public ::testing::Test {
 protected:
  std::string dir() const { return tmp_.sub("db"); }
  // A database whose WAL holds a few committed transactions over `pages` value pages.
  std::vector<uint32_t> fill(int pages, uint64_t value) {
    Database db = open_ok(dir());
    std::vector<uint32_t> out;
    for (int i = 0; i < pages; ++i) out.push_back(*add_value(db.store(), value));
    EXPECT_TRUE(db.store().commit());
    return out;
  }
  // Opens the directory itself, so callers let go of their own database on it first.
  void expect_values(const std::vector<uint32_t>& pages, uint64_t value) {
    Database db = open_ok(dir());
    for (uint32_t p : pages) EXPECT_EQ(*read_value(db.store(), p), value);
    EXPECT_TRUE(verify_all_pages(db.store()));
  }
  PageWalHeader meta_copy(uint32_t n) {
    auto data = FilePager::open_existing(dir() + "/data");
    PageImage img;
    // Copy n is page n of the data file, so the two copies fill pages 0 and 1.
    EXPECT_TRUE((*data)->read_at(img.data(), PAGE_SIZE, n * PAGE_SIZE));
    auto h = parse_checkpoint_meta(img.data(), n);
    EXPECT_TRUE(h) << h.error().display();
    // A parse failure has already failed the test above; the default header only lets the caller
    // carry on.
    return h.value_or(PageWalHeader{});
  }
  TempDir tmp_;
};

TEST_F(StoreCheckpointTest, FoldsWalIntoDataAndRewritesMetadataAndHint) {
  auto pages = fill(5, 7);
  {
    Database db = open_ok(dir());
    uint64_t last_sequence;
    {
      StateLock st(*db.store().page_wal());
      // next_sequence is the number still to be given out, so the last one used is one less. The
      // inner block releases the state lock before checkpoint() runs.
      last_sequence = st->next_sequence - 1;
    }
    auto r = db.store().checkpoint();
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(file_size(dir() + "/wal"), 0u);
    EXPECT_EQ(meta_copy(0), meta_copy(1));
    EXPECT_EQ(meta_copy(0).history, last_sequence);
    auto hint_file = FilePager::open_existing(dir() + "/readers.lock");
    auto hint = read_publication_hint(**hint_file, meta_copy(0).identity);
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->wal_length, 0u);
    EXPECT_EQ(hint->sequence, last_sequence);
    uint64_t written = db.store().page_wal()->stats().data_bytes_written.load();
    r = db.store().checkpoint();  // empty WAL: nothing written
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(db.store().page_wal()->stats().data_bytes_written.load(), written);
    // This change is committed after the last explicit checkpoint and touches one page only, so
    // the reopen must show 8 there and the folded 7 on the others.
    ASSERT_TRUE(put_value(db.store(), pages[0], 8));
    ASSERT_TRUE(db.store().commit());
  }
  expect_values({pages[0]}, 8);
  expect_values({pages[1], pages[4]}, 7);
}

TEST_F(StoreCheckpointTest, WritesDamagedOrOlderCopyFirst) {
  fill(1, 1);
  {
    auto data = FilePager::open(dir() + "/data");
    auto order = metadata_write_order(**data);
    ASSERT_TRUE(order);
    EXPECT_EQ(*order, (std::pair<uint32_t, uint32_t>(0, 1)));  // equal histories
    uint8_t junk = 0x5A;
    // The offset falls in page 1, so copy 1 is damaged and must be written first. Copy 0 stays
    // intact until a good copy 1 exists.
    ASSERT_TRUE((*data)->write_at(&junk, 1, PAGE_SIZE + 100));
    order = metadata_write_order(**data);
    EXPECT_EQ(*order, (std::pair<uint32_t, uint32_t>(1, 0)));
  }
  Database db = open_ok(dir());
  ASSERT_TRUE(*db.store().checkpoint());
  EXPECT_EQ(meta_copy(0), meta_copy(1));
}

// A checkpoint asked for while a transaction is being built is skipped without harm.
TEST_F(StoreCheckpointTest, MidTransactionCheckpointIsSkipped) {
  auto pages = fill(1, 1);
  Database db = open_ok(dir());
  ASSERT_TRUE(put_value(db.store(), pages[0], 2));
  ASSERT_TRUE(db.store().pool().flush_all());  // frames beyond the published length
  auto r = db.store().checkpoint();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_TRUE(db.store().maybe_checkpoint());
  EXPECT_FALSE(db.store().poisoned());
  ASSERT_TRUE(db.store().commit());
  ASSERT_TRUE(*db.store().checkpoint());
  // Swaps in a database from another directory, which closes the one on dir() before
  // expect_values() opens it.
  db = open_ok(tmp_.sub("other"));
  expect_values(pages, 2);
}

// A transaction that has changed pages but logged none yet does not hold the checkpoint back:
// the published log is folded and the transaction commits after it.
TEST_F(StoreCheckpointTest, CheckpointFoldsWhileATransactionHasLoggedNothing) {
  auto pages = fill(1, 1);
  Database db = open_ok(dir());
  // Unlike the test above, nothing is flushed, so the change is pending without frames in the log.
  ASSERT_TRUE(put_value(db.store(), pages[0], 2));
  ASSERT_TRUE(db.store().pending());
  auto r = db.store().checkpoint();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(*r);
  EXPECT_EQ(file_size(dir() + "/wal"), 0u);
  ASSERT_TRUE(db.store().commit());
  db = open_ok(tmp_.sub("other"));
  expect_values(pages, 2);
}

TEST_F(StoreCheckpointTest, SkippedWhileAnotherProcessHoldsASlotOrASnapshotLives) {
  auto pages = fill(2, 3);
  Database db = open_ok(dir());
  // The child reports its lock attempt on ready, then blocks on release, holding the lock until
  // the parent has tried its checkpoint.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = *fs::open_read_only(dir() + "/reader-3.lock");
    bool ok = *fs::try_lock(fd, true, false);
    char c = ok ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit ends the child at once, without atexit handlers, stdio flushing or the rest of this
    // test running on its copy of the parent's state.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  uint64_t wal_before = file_size(dir() + "/wal");
  auto r = db.store().checkpoint();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(file_size(dir() + "/wal"), wal_before);
  ASSERT_EQ(write(release[1], &c, 1), 1);
  // Waiting for the child's end makes sure its lock is gone before the later checkpoint that must
  // succeed.
  waitpid(child, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  {
    auto snapshot = open_snapshot_reader(dir(), StoreConfig{}, 1);
    ASSERT_TRUE(snapshot) << snapshot.error().display();
    // The snapshot lives until the block closes; the same call succeeds right after.
    EXPECT_FALSE(*db.store().checkpoint());
  }
  EXPECT_TRUE(*db.store().checkpoint());
  EXPECT_EQ(file_size(dir() + "/wal"), 0u);
}

TEST_F(StoreCheckpointTest, FaultsLeaveFilesThatReopen) {
  struct Case {
    const char* name;
    int target;  // 0 data, 1 wal
    Op op;
    // Counted per file and kind of operation. Data writes 1 to 4 are page copies and 5 and 6 the
    // metadata copies, numbers that depend on the 3 pages fill() makes below.
    uint64_t nth;
  } cases[] = {
      {"first page copy", 0, Op::kWrite, 1},    {"sync after copy", 0, Op::kSync, 1},
      {"last page copy", 0, Op::kWrite, 4},     {"first metadata copy", 0, Op::kWrite, 5},
      {"sync after metadata", 0, Op::kSync, 2}, {"second metadata copy", 0, Op::kWrite, 6},
      {"read-back", 0, Op::kRead, 2},           {"wal read", 1, Op::kRead, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case keeps the operation counts the same and free of earlier faults.
    std::filesystem::remove_all(dir());
    auto pages = fill(3, 4);
    {
      FaultStore f = open_faulty(dir(), SyncMode::Normal);
      (c.target == 0 ? f.data : f.wal)->fail_nth(c.op, c.nth);
      auto r = f.store->checkpoint();
      ASSERT_FALSE(r);
      EXPECT_EQ(text(r.error()), "io error: injected fault");
    }
    // Whichever step failed, a normal open must still find the committed values.
    expect_values(pages, 4);
  }
}

}  // namespace store_checkpoint_test
}  // namespace zorvial::engine::testing
