/*
 * Exercises the store's commit path: what a commit appends to the log, when a checkpoint empties
 * it, when growth is refused, and what survives a fault or a reopen. Tests seed a page, commit
 * further changes, and then check the raw bytes of the wal file, the store's counters and flags,
 * or the value a fresh open reads. Handles on a directory are released before the value is checked
 * by reopening it, either by leaving a scope or by assigning another object over them, so the
 * reopened store works from the files alone.
 */
#include "core/engine/src/store/snapshot.h"
#include "core/engine/tests/support/store_fault_util.h"
#include "core/kernel/src/base/crc32c.h"

namespace zorvial::engine::testing {
namespace store_commit_test {

using Op = FaultPager::Op;

class StoreCommitTest : public ::testing::Test {
 protected:
  std::string dir() const { return tmp_.sub("db"); }
  // The database closes again when the body ends, so later opens in the test start from an
  // existing store.
  void create(SyncMode sync = SyncMode::Normal) { Database db = open_ok(dir(), config_with(sync)); }
  // Commits `value` into a fresh page and answers the page.
  uint32_t seed(uint64_t value) {
    // Closing on return leaves the directory free for the caller to reopen. The page number stays
    // valid across opens.
    Database db = open_ok(dir());
    uint32_t page = *add_value(db.store(), value);
    EXPECT_TRUE(db.store().commit());
    return page;
  }
  // Callers must have released their own handle on the directory first. A failed read is reported
  // and answered as 0, a value that callers never expect, so their comparison fails too.
  uint64_t value_after_reopen(uint32_t page) {
    Database db = open_ok(dir());
    auto v = read_value(db.store(), page);
    EXPECT_TRUE(v) << v.error().display();
    EXPECT_TRUE(verify_all_pages(db.store()));
    return v.value_or(0);
  }
  TempDir tmp_;
};

// Rewriting one existing page costs two image frames, for page 0 and the page itself, and then one
// commit frame that closes the transaction.
TEST_F(StoreCommitTest, OnePageCommitAppendsThreeFrames) {
  create(SyncMode::Off);
  Database db = open_ok(dir(), config_with(SyncMode::Off));
  PageWalStore& s = db.store();
  uint32_t page = *add_value(s, 1);
  ASSERT_TRUE(s.commit());
  // Counted after the page's first commit, so creating the page is not part of the three frames
  // measured.
  uint64_t before = wal_frames(dir());
  ASSERT_TRUE(put_value(s, page, 42));
  ASSERT_TRUE(s.commit());
  ASSERT_EQ(wal_frames(dir()), before + 3);
  EXPECT_EQ(s.page_wal()->stats().commit_syncs.load(), 0u);

  auto wal = FilePager::open_existing(dir() + "/wal");
  std::vector<uint32_t> targets;
  // The running checksum starts at 0 and takes in whole image frames in log order, headers
  // included. The commit frame's payload must hold the same value.
  uint32_t crc = 0;
  for (uint64_t n = before; n < before + 2; ++n) {
    auto f = read_wal_frame(**wal, n * kFrameSize);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind(), kFrameImage);
    targets.push_back(f->target());
    crc = crc32c_extend(crc, f->data(), kFrameSize);
  }
  // The order of the image frames is not part of the check, so the targets are sorted before the
  // comparison.
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<uint32_t>{0, page}));
  auto commit = read_wal_frame(**wal, (before + 2) * kFrameSize);
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->kind(), kFrameCommit);
  EXPECT_EQ(commit->target(), kCommitTarget);
  EXPECT_EQ(commit->extent(), s.pool().extent());
  EXPECT_EQ(load_u32(commit->payload()), crc);

  ASSERT_TRUE(s.commit());  // nothing pending: nothing appended
  EXPECT_EQ(wal_frames(dir()), before + 3);
}

// The log as written, checked by computing every checksum over the bytes themselves: each
// frame's, each logged page's, and each commit's over its image frames. The transactions
// include freed and reused pages, whose images the pager builds itself.
TEST_F(StoreCommitTest, LoggedChecksumsEqualTheDirectComputation) {
  create(SyncMode::Off);
  Database db = open_ok(dir(), config_with(SyncMode::Off));
  PageWalStore& s = db.store();
  std::vector<uint32_t> pages;
  for (uint64_t value = 1; value <= 5; ++value) pages.push_back(*add_value(s, value));
  ASSERT_TRUE(s.commit());
  for (uint32_t page : pages) ASSERT_TRUE(put_value(s, page, page * 7));
  // Freeing a page that was also rewritten in this transaction puts an image built by the pager
  // into the same commit as ordinary ones.
  ASSERT_TRUE(s.pool().retire_page(pages[1]));
  ASSERT_TRUE(s.commit());
  ASSERT_TRUE(add_value(s, 9));  // takes the freed page
  ASSERT_TRUE(s.commit());

  auto wal = FilePager::open_existing(dir() + "/wal");
  ASSERT_TRUE(wal);
  uint64_t len = *(*wal)->len();
  std::vector<uint8_t> log(len);
  ASSERT_TRUE((*wal)->read_at(log.data(), len, 0));
  std::vector<uint8_t> transaction;
  uint64_t commits = 0;
  // The bound lets in whole frames only; a tail shorter than a frame would be left out.
  for (uint64_t offset = 0; offset + kFrameSize <= len; offset += kFrameSize) {
    const uint8_t* frame = log.data() + offset;
    // A frame's checksum sits at byte 28 and is computed with those four bytes as zero, so it is
    // recomputed over a copy with the field cleared.
    std::vector<uint8_t> zeroed(frame, frame + kFrameSize);
    store_u32(zeroed.data() + 28, 0);
    EXPECT_EQ(load_u32(frame + 28), crc32c(zeroed.data(), kFrameSize)) << offset;
    if (load_u32(frame + 8) == kFrameImage) {
      const uint8_t* image = frame + kFramePayload;
      EXPECT_EQ(load_u32(image + page_offset::kChecksum), PageHeader::checksum(image)) << offset;
      transaction.insert(transaction.end(), frame, frame + kFrameSize);
    } else {
      EXPECT_EQ(load_u32(frame + kFramePayload), crc32c(transaction.data(), transaction.size()));
      // Each commit's checksum covers just the image frames since the previous commit, so the
      // collected bytes start afresh here.
      transaction.clear();
      ++commits;
    }
  }
  EXPECT_GE(commits, 3u);
}

// Commits the same page until the first checkpoint runs as part of a commit. The limit of 2000
// rounds ends the loop if none ever does, and the check after it then fails.
TEST_F(StoreCommitTest, CheckpointBecomesDueAtThreshold) {
  create(SyncMode::Off);
  Database db = open_ok(dir(), config_with(SyncMode::Off));
  PageWalStore& s = db.store();
  uint32_t page = *add_value(s, 0);
  ASSERT_TRUE(s.commit());
  uint64_t frames_before = 0;
  for (uint64_t i = 0; i < 2000 && s.page_wal()->stats().checkpoints.load() == 0; ++i) {
    // Read before the commit, because the checkpoint leaves the wal file empty and the count could
    // not be taken afterwards.
    frames_before = wal_frames(dir());
    ASSERT_TRUE(put_value(s, page, i));
    ASSERT_TRUE(s.commit());
  }
  ASSERT_EQ(s.page_wal()->stats().checkpoints.load(), 1u);
  // The two bounds pin the threshold to the very commit that crosses it. With three frames a
  // commit, frames_before must be 1010, 1011 or 1012: 1009 + 3 would still be below 1013, and 1013
  // should have been folded one commit earlier.
  EXPECT_LT(frames_before, 1013u);
  EXPECT_GE(frames_before + 3, 1013u);
  EXPECT_EQ(file_size(dir() + "/wal"), 0u);
}

// With a snapshot keeping checkpoints away, the commit whose frames would pass the WAL's cap
// is refused before anything is appended: the store is not poisoned, the transaction can be
// rolled back, and once the snapshot is gone a checkpoint makes room again.
TEST_F(StoreCommitTest, WalCapRefusesCleanlyWhileSnapshotBlocksCheckpoints) {
  create(SyncMode::Off);
  Database db = open_ok(dir(), config_with(SyncMode::Off));
  PageWalStore& s = db.store();
  // Held open through the loop so that no checkpoint can empty the log while it grows towards the
  // cap.
  auto snapshot = open_snapshot_reader(dir(), StoreConfig{}, 1);
  ASSERT_TRUE(snapshot) << snapshot.error().display();
  uint32_t page = *add_value(s, 0);
  ASSERT_TRUE(s.commit());
  uint64_t acked = 0;
  uint64_t wal_before = 0;
  KResult<void> last;
  for (uint64_t i = 1; i < 2000; ++i) {
    ASSERT_TRUE(put_value(s, page, i));
    // Taken before every commit, so that after the refused one the file can be shown to have kept
    // its exact length.
    wal_before = file_size(dir() + "/wal");
    last = s.commit();
    if (!last) break;
    // Moves only after a successful commit, so it names the value that rollback has to bring back.
    acked = i;
  }
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().kind(), KernelError::Kind::ResourceLimit);
  EXPECT_EQ(text(last.error()),
            "resource limit: page-WAL managed-byte allowance; reduce the transaction, release old "
            "snapshots, "
            "or export to a larger store");
  EXPECT_EQ(file_size(dir() + "/wal"), wal_before);
  // Shows that the refusal was due: the three frames of a one-page commit would have taken the
  // file beyond the cap.
  EXPECT_GT(wal_before + 3 * kFrameSize, kWalCap);
  EXPECT_FALSE(s.poisoned());
  EXPECT_TRUE(s.pending());
  ASSERT_TRUE(s.rollback());
  EXPECT_EQ(*read_value(s, page), acked);
  ASSERT_TRUE(put_value(s, page, acked + 1));
  EXPECT_STREQ(s.commit().error().why(), "page-WAL managed-byte allowance");  // still blocked
  ASSERT_TRUE(s.rollback());
  // Releasing the snapshot is what lets the next checkpoint run; the same put that was refused
  // above then commits.
  snapshot->reset();
  EXPECT_TRUE(*s.checkpoint());
  ASSERT_TRUE(put_value(s, page, acked + 1));
  ASSERT_TRUE(s.commit());
  db = open_ok(tmp_.sub("other"));
  EXPECT_EQ(value_after_reopen(page), acked + 1);
}

// A wal_bytes allowance of eight frames: a transaction of n new pages appends n + 2 frames
// (the pages, the pilot, the commit frame), so six pages fit and seven are refused before
// anything is appended.
TEST_F(StoreCommitTest, CommitPastWalBytesAllowanceIsRefusedBeforeAppending) {
  struct Case {
    int pages;
    const char* refusal;  // null: commits
  } cases[] = {{6, nullptr}, {7, "page-WAL wal_bytes allowance"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    std::filesystem::remove_all(dir());
    create(SyncMode::Off);
    Database db = open_ok(dir(), config_with(SyncMode::Off));
    PageWalStore& s = db.store();
    // Empties the log first, so the eight frames of allowance are counted from zero.
    ASSERT_TRUE(*s.checkpoint());
    ASSERT_TRUE(s.reserve_extent(kUnlimited, 8 * kFrameSize, kUnlimited));
    std::vector<uint32_t> pages;
    for (int i = 0; i < c.pages; ++i) pages.push_back(*add_value(s, 10 + i));
    auto r = s.commit();
    if (!c.refusal) {
      ASSERT_TRUE(r) << r.error().display();
      db = open_ok(tmp_.sub("other"));
      Database again = open_ok(dir());
      // Values start at 10, so the last of six pages holds 10 + 6 - 1 = 15.
      EXPECT_EQ(*read_value(again.store(), pages.back()), uint64_t(10 + c.pages - 1));
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_STREQ(r.error().why(), c.refusal);
    EXPECT_EQ(file_size(dir() + "/wal"), 0u);
    EXPECT_FALSE(s.poisoned());
    EXPECT_TRUE(s.pending());
    ASSERT_TRUE(s.rollback());
    pages.clear();
    // After the rollback the full allowance is available again: six pages need 6 + 2 = 8 frames,
    // exactly the limit. They hold 20 to 25, hence the 25 read back below.
    for (int i = 0; i < 6; ++i) pages.push_back(*add_value(s, 20 + i));
    ASSERT_TRUE(s.commit());
    db = open_ok(tmp_.sub("other"));
    Database again = open_ok(dir());
    EXPECT_EQ(*read_value(again.store(), pages.back()), 25u);
  }
}

// With the smallest budget the refusal comes from adding a page, before any commit is called,
// because evicted pages of an open transaction already take up log space.
TEST_F(StoreCommitTest, TransactionBeyondWalAllowanceIsRefused) {
  create(SyncMode::Off);
  Database db = open_ok(dir(), config_with(SyncMode::Off, kMinBudgetBytes));
  // Starts as a success so that the loop is entered; it then keeps the first failure for the
  // checks below.
  KResult<uint32_t> added = 0u;
  for (int i = 0; i < 5000 && added; ++i) added = add_value(db.store(), i);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind(), KernelError::Kind::ResourceLimit);
  EXPECT_STREQ(added.error().why(), "page-WAL managed-byte allowance");
}

// One injected fault and its expected outcome. The nth call of op on the target file fails;
// commit_succeeds tells whether commit still reports success, and in that case the error must turn
// up as the deferred error instead.
struct CommitFault {
  const char* name;
  int target;  // 0 wal, 1 hint
  Op op;
  uint64_t nth;
  bool commit_succeeds;
  int reopened;  // 1: old value, 2: new value, 3: either
};

// The pilot, the dirty pages and the commit frame reach the log in one write, and the bytes
// are those of frame-by-frame appends: three frames for one page.
TEST_F(StoreCommitTest, CommitWritesItsFramesInOneWrite) {
  create();
  uint32_t page = seed(1);
  FaultStore f = open_faulty(dir(), SyncMode::Normal);
  // Read after opening, so writes made by the open itself do not count towards the single write
  // expected.
  uint64_t before = f.wal->calls(Op::kWrite);
  uint64_t frames = wal_frames(dir());
  ASSERT_TRUE(put_value(*f.store, page, 2));
  ASSERT_TRUE(f.store->commit());
  EXPECT_EQ(f.wal->calls(Op::kWrite) - before, 1u);
  EXPECT_EQ(wal_frames(dir()) - frames, 3u);
  f = FaultStore{};
  EXPECT_EQ(value_after_reopen(page), 2u);
}

TEST_F(StoreCommitTest, FaultsDuringCommit) {
  const CommitFault cases[] = {
      {"the one write of pilot, page and commit frame", 0, Op::kWrite, 1, false, 1},
      {"wal sync", 0, Op::kSync, 1, false, 3},
      {"hint copy A", 1, Op::kWrite, 1, true, 2},
      {"hint copy B", 1, Op::kWrite, 2, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir());
    create();
    uint32_t page = seed(1);
    {
      // The fault is armed after the open, so the count of calls starts with the commit under
      // test.
      FaultStore f = open_faulty(dir(), SyncMode::Normal);
      (c.target == 0 ? f.wal : f.hint)->fail_nth(c.op, c.nth);
      ASSERT_TRUE(put_value(*f.store, page, 2));
      auto r = f.store->commit();
      EXPECT_EQ(bool(r), c.commit_succeeds);
      if (!r) {
        EXPECT_EQ(text(r.error()), "io error: injected fault");
      }
      EXPECT_TRUE(f.store->poisoned());
      // A fault before the commit is durable is returned by commit itself. A later one, in the
      // hint, cannot undo the commit, so commit succeeds and the error is kept aside. The store is
      // poisoned either way.
      EXPECT_EQ(f.store->deferred_error().has_value(), c.commit_succeeds);
      EXPECT_EQ(f.store->commit().error().kind(), KernelError::Kind::StorePoisoned);
    }
    uint64_t v = value_after_reopen(page);
    // For outcome 3 the wanted value is whatever was read, which leaves the check that it is 1 or
    // 2. After a failed sync the written frames may or may not be there, but no other value is
    // acceptable.
    uint64_t want = c.reopened == 3 ? v : uint64_t(c.reopened);
    EXPECT_TRUE(v == want && (v == 1 || v == 2)) << v;
  }
}

// A commit whose commit frame is durable is published in memory even when the hint fails:
// this process's snapshots read what the next open replays.
TEST_F(StoreCommitTest, DurableCommitIsPublishedInMemoryWhenTheHintFails) {
  create();
  uint32_t page = seed(1);
  FaultStore f = open_faulty(dir(), SyncMode::Normal);
  f.hint->fail_nth(Op::kWrite, 1);
  ASSERT_TRUE(put_value(*f.store, page, 2));
  ASSERT_TRUE(f.store->commit());
  EXPECT_TRUE(f.store->poisoned());
  // Opened while the poisoned store is still alive; reopening the directory would replay the log
  // and say nothing about the state published in memory.
  auto snapshot = PageWalStore::open_snapshot(f.vp, dir(), 1 << 20, std::nullopt, LockFile());
  ASSERT_TRUE(snapshot) << snapshot.error().display();
  EXPECT_EQ(*read_value(**snapshot, page), 2u);
}

// Damage the writer finds in its own log, by a page read or by a checkpoint, poisons it: it
// must not acknowledge commits that the next open could not replay.
TEST_F(StoreCommitTest, DamageInTheWritersOwnLogPoisonsIt) {
  for (bool by_checkpoint : {false, true}) {
    SCOPED_TRACE(by_checkpoint ? "checkpoint" : "page read");
    std::filesystem::remove_all(dir());
    create();
    uint32_t page = seed(1);
    // A new open holds no copy of the page from seeding, so the read below has to fetch it from
    // the damaged log.
    Database db = open_ok(dir());
    uint64_t frame;
    {
      // The index gives the offset of the page's latest frame. The lock lives only in this block,
      // so it is released before the store is called again.
      StateLock st(*db.store().page_wal());
      frame = st->index.at(page).offset;
    }
    {
      auto wal = FilePager::open(dir() + "/wal");
      uint8_t b = 0;
      ASSERT_TRUE((*wal)->read_at(&b, 1, frame + 700));
      // Flipping a bit is certain to change the byte, whereas a fixed value might equal what is
      // already there.
      b ^= 1;
      ASSERT_TRUE((*wal)->write_at(&b, 1, frame + 700));
    }
    if (by_checkpoint) {
      auto folded = db.store().checkpoint();
      ASSERT_FALSE(folded);
      EXPECT_STREQ(folded.error().why(), "page WAL frame checksum/magic");
    } else {
      auto read = read_value(db.store(), page);
      ASSERT_FALSE(read);
      EXPECT_STREQ(read.error().why(), "page WAL frame checksum/magic");
    }
    EXPECT_TRUE(db.store().poisoned());
    EXPECT_EQ(db.store().begin_write().error().kind(), KernelError::Kind::StorePoisoned);
    EXPECT_EQ(db.store().commit().error().kind(), KernelError::Kind::StorePoisoned);
  }
}

// Sizes the tree refuses before changing anything leave the store usable.
TEST_F(StoreCommitTest, PutRefusedBySizeDoesNotPoison) {
  create();
  Database db = open_ok(dir());
  // The 4047-byte key is refused even with a small value. The 4037-byte key is refused with 5000
  // bytes of value but accepted with 8, so the two refusals have different causes.
  std::vector<uint8_t> long_key(4047, 'k'), key(4037, 'k'), big(5000, 'v'), small(8, 'v');
  EXPECT_EQ(
      db.store()
          .main_put(Bytes(long_key.data(), long_key.size()), Bytes(small.data(), small.size()))
          .error()
          .kind(),
      KernelError::Kind::TooLarge);
  EXPECT_EQ(db.store()
                .main_put(Bytes(key.data(), key.size()), Bytes(big.data(), big.size()))
                .error()
                .kind(),
            KernelError::Kind::TooLarge);
  EXPECT_FALSE(db.store().poisoned());
  ASSERT_TRUE(
      db.store().main_put(Bytes(key.data(), key.size()), Bytes(small.data(), small.size())));
  ASSERT_TRUE(db.store().commit());
}

TEST_F(StoreCommitTest, FailedFollowUpCheckpointKeepsCommitDurable) {
  create();
  uint32_t page = seed(1);
  FaultStore f = open_faulty(dir(), SyncMode::Normal);
  // Sixteen frames force an early checkpoint: at three frames a commit, five commits fill fifteen
  // from an empty log and a sixth would not fit.
  ASSERT_TRUE(f.store->reserve_extent(kUnlimited, 16 * kFrameSize, kUnlimited));
  f.data->fail_nth(Op::kWrite, 1, true);
  KResult<void> r;
  uint64_t v = 1;
  while (f.store->page_wal()->stats().checkpoints.load() == 0 && !f.store->poisoned()) {
    ASSERT_TRUE(put_value(*f.store, page, ++v));
    r = f.store->commit();
    // Must hold for the last round too, in which the checkpoint after the commit fails: the commit
    // is already durable, so the failure goes to the deferred error.
    ASSERT_TRUE(r) << r.error().display();
  }
  EXPECT_TRUE(f.store->poisoned());
  ASSERT_TRUE(f.store->deferred_error());
  EXPECT_EQ(text(*f.store->deferred_error()), "io error: injected fault");
  f = FaultStore{};
  EXPECT_EQ(value_after_reopen(page), v);
}

TEST_F(StoreCommitTest, ReserveExtentRefusesBelowCurrentUse) {
  create();
  Database db = open_ok(dir());
  PageWalStore& s = db.store();
  // The extent counts pages, so it is widened to 64 bits before being turned into bytes.
  uint64_t extent_bytes = uint64_t{s.pool().extent()} * PAGE_SIZE;
  auto r = s.reserve_extent(extent_bytes - PAGE_SIZE, kUnlimited, kUnlimited);
  ASSERT_FALSE(r);
  EXPECT_STREQ(r.error().why(), "existing extent exceeds the requested allowance");
  // A refused call leaves the earlier allowances as they were.
  EXPECT_EQ(s.data_bytes_allowance(), kUnlimited);
  // The bound is inclusive: an allowance equal to the current extent is accepted, one page less is
  // not.
  ASSERT_TRUE(s.reserve_extent(extent_bytes, kUnlimited, 1000));
  EXPECT_EQ(s.tracked_pages_allowance(), 1000u);
}

// The change count grows with every page-changing call, whatever refuses it later, and neither
// a read, a commit nor a rollback moves it: a caller comparing two readings learns whether its
// work changed the store.
TEST_F(StoreCommitTest, ChangeCountMovesOnlyWithWrites) {
  Database db = open_ok(dir(), config_with(SyncMode::Off));
  PageWalStore& s = db.store();
  uint32_t page = *add_value(s, 1);
  ASSERT_TRUE(s.commit());
  const uint64_t start = s.change_count();
  ASSERT_TRUE(read_value(s, page));
  const std::vector<uint8_t> key = {0x7a, 1};
  ASSERT_TRUE(s.main_get(key));
  ASSERT_TRUE(s.commit());
  EXPECT_EQ(s.change_count(), start);

  ASSERT_TRUE(s.main_put(key, key));
  EXPECT_EQ(s.change_count(), start + 1);
  ASSERT_TRUE(s.main_remove(key));
  EXPECT_EQ(s.change_count(), start + 2);
  ASSERT_TRUE(put_value(s, page, 2));
  EXPECT_EQ(s.change_count(), start + 3);
  // Rollback restores the contents but not the count, so a caller may see a change that was
  // undone, but never misses one.
  ASSERT_TRUE(s.rollback());
  EXPECT_EQ(s.change_count(), start + 3);

  // A put refused before any page changes (a key too large) marks nothing.
  const std::vector<uint8_t> huge(1 << 16, 0x7a);
  ASSERT_FALSE(s.main_put(huge, key));
  EXPECT_EQ(s.change_count(), start + 3);
  EXPECT_FALSE(s.pending());
}

}  // namespace store_commit_test
}  // namespace zorvial::engine::testing

namespace zorvial::engine::testing {
namespace store_commit_test {

TEST(StoreRollbackTest, DropsUncommittedPagesAndKeepsWorking) {
  TempDir tmp;
  std::string dir = tmp.sub("db");
  Database db = open_ok(dir, config_with(SyncMode::Off, kMinBudgetBytes));
  PageWalStore& s = db.store();
  uint32_t page = *add_value(s, 1);
  ASSERT_TRUE(s.commit());
  uint64_t committed = file_size(dir + "/wal");
  ASSERT_TRUE(put_value(s, page, 2));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(add_value(s, 100 + i));  // evictions log frames
  // Makes sure evictions really wrote uncommitted frames; otherwise the length check after the
  // rollback would prove nothing.
  ASSERT_GT(file_size(dir + "/wal"), committed);
  ASSERT_TRUE(s.rollback());
  // The log is cut back to its committed length, so the next commit follows directly on the last
  // one.
  EXPECT_EQ(file_size(dir + "/wal"), committed);
  EXPECT_FALSE(s.pending());
  EXPECT_EQ(*read_value(s, page), 1u);
  ASSERT_TRUE(put_value(s, page, 3));
  ASSERT_TRUE(s.commit());
  db = open_ok(tmp.sub("other"));
  Database again = open_ok(dir);
  EXPECT_EQ(*read_value(again.store(), page), 3u);
  EXPECT_TRUE(verify_all_pages(again.store()));
}

}  // namespace store_commit_test
}  // namespace zorvial::engine::testing
