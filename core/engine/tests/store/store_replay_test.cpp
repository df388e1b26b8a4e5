/*
 * Builds small databases, damages chosen bytes of their data, wal or readers.lock files, and
 * checks what the next open recovers or which error it reports. The fixture writes to one value
 * page, so the value read back shows which commit survived. A test calls build first, since that
 * sets the page number the later helpers use. Helpers that open the database close it before they
 * return, so raw edits to the files take effect at the next open. Comparing the log's length
 * before and after an open shows whether recovery cut it or left it alone.
 */
#include <functional>

#include "core/engine/src/store/replay.h"
#include "core/engine/src/store/snapshot.h"
#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/base/crc32c.h"
#include "core/kernel/src/io/file_pager.h"

namespace zorvial::engine::testing {
namespace store_replay_test {

// Takes the identity from bytes 8 to 23 of the first hint copy, so the buffer must hold at least
// 24 bytes.
DbIdentity load_hint_identity(const std::vector<uint8_t>& hint_file) {
  DbIdentity id;
  std::copy(hint_file.begin() + 8, hint_file.begin() + 24, id.begin());
  return id;
}

class PagewalReplayTest : public ::testing::Test {
 public:
  std::string dir() const { return tmp_.sub("db"); }

  // A database with `commits` committed transactions on one value page.
  void build(int commits) {
    Database db = open_ok(dir());
    page_ = *add_value(db.store(), 1);
    ASSERT_TRUE(db.store().commit());
    // The value counts the commits on this page: build(3) commits 1, then 2 and 3, so reading back
    // 3 means none was lost.
    for (int i = 2; i <= commits; ++i) {
      ASSERT_TRUE(put_value(db.store(), page_, i));
      ASSERT_TRUE(db.store().commit());
    }
  }
  // Logs an uncommitted transaction (its image frames, no commit frame) and closes.
  void log_uncommitted(uint64_t value) {
    Database db = open_ok(dir());
    ASSERT_TRUE(put_value(db.store(), page_, value));
    // Flushing puts the changed page into the log without a commit; the tests need those frames
    // there to damage or cut.
    ASSERT_TRUE(db.store().pool().flush_all());
  }
  void flip_byte(const std::string& file, uint64_t at) {
    auto f = FilePager::open(dir() + "/" + file);
    uint8_t b;
    ASSERT_TRUE((*f)->read_at(&b, 1, at));
    // XOR changes the byte whatever its value was, so the damage is never a no-op.
    b ^= 0x40;
    ASSERT_TRUE((*f)->write_at(&b, 1, at));
  }
  // Rewrites frame n with `change` applied and a correct frame checksum.
  void rewrite_frame(uint64_t n, const std::function<void(uint8_t*)>& change) {
    auto f = FilePager::open(dir() + "/wal");
    std::vector<uint8_t> b(kFrameSize);
    ASSERT_TRUE((*f)->read_at(b.data(), kFrameSize, n * kFrameSize));
    change(b.data());
    // The checksum covers the whole frame including its own field, which counts as zero. With the
    // checksum right again, replay gets past it and reaches the check of the changed field. A
    // change to bytes 28 to 31 would be overwritten here.
    store_u32(b.data() + 28, 0);
    store_u32(b.data() + 28, crc32c(b.data(), kFrameSize));
    ASSERT_TRUE((*f)->write_at(b.data(), kFrameSize, n * kFrameSize));
  }
  std::vector<uint8_t> read_file(const std::string& file) {
    auto f = FilePager::open(dir() + "/" + file);
    std::vector<uint8_t> b(file_size(dir() + "/" + file));
    EXPECT_TRUE((*f)->read_at(b.data(), b.size(), 0));
    return b;
  }
  void write_file(const std::string& file, const std::vector<uint8_t>& b) {
    auto f = FilePager::open(dir() + "/" + file);
    // Emptying the file first keeps an old tail from surviving when the new contents are shorter.
    ASSERT_TRUE((*f)->set_len(0));
    ASSERT_TRUE((*f)->write_at(b.data(), b.size(), 0));
  }
  // Commits one more transaction writing `value`.
  void commit_value(uint64_t value) {
    Database db = open_ok(dir());
    ASSERT_TRUE(put_value(db.store(), page_, value));
    ASSERT_TRUE(db.store().commit());
  }
  // Gives the bare reason of a kernel error, the full display text of other errors, and "opened"
  // on success, so a test expecting a failure shows plainly that none came.
  std::string open_error() {
    auto db = open_database(dir(), StoreConfig{});
    if (db) return "opened";
    if (db.error().kind() != Error::Kind::Kernel) return db.error().display();
    return db.error().kernel().why();
  }
  uint64_t reopened_value() {
    Database db = open_ok(dir());
    auto v = read_value(db.store(), page_);
    EXPECT_TRUE(v) << v.error().display();
    // build starts its values at 1, so 0 cannot pass for a committed value.
    return v.value_or(0);
  }
  TempDir tmp_;
  uint32_t page_ = 0;
};

TEST_F(PagewalReplayTest, TornTailAfterLastCommitIsCut) {
  build(3);
  uint64_t committed = file_size(dir() + "/wal");
  log_uncommitted(99);
  ASSERT_GT(file_size(dir() + "/wal"), committed);
  flip_byte("wal", file_size(dir() + "/wal") - 2000);  // damage inside the last, uncommitted frame
  EXPECT_EQ(reopened_value(), 3u);
  EXPECT_EQ(file_size(dir() + "/wal"), committed);
}

TEST_F(PagewalReplayTest, DamageBeforeAnIntactCommitIsCorruptWalAtTheFramesOffset) {
  build(3);
  const uint64_t damaged = 2 * kFrameSize;
  // The flipped byte is 500 bytes into frame 2, yet the error must give the frame's start, 2 *
  // kFrameSize.
  flip_byte("wal", damaged + 500);
  EXPECT_EQ(open_error(), "page WAL frame checksum/magic");
  auto db = open_database(dir(), StoreConfig{});
  ASSERT_FALSE(db);
  ASSERT_EQ(db.error().kind(), Error::Kind::Kernel);
  EXPECT_EQ(db.error().kernel().kind(), KernelError::Kind::CorruptWal);
  EXPECT_EQ(db.error().kernel().offset(), damaged);
}

// A power loss during the sync of transaction 4: its commit frame reached the disk, one of
// its images did not, and neither did its hint. Nothing names it durable: it is cut.
TEST_F(PagewalReplayTest, TornTransactionWhoseCommitFrameReachedTheDiskIsCut) {
  build(3);
  uint64_t committed = file_size(dir() + "/wal");
  // Saved before transaction 4 and put back after it, so the hint on disk still names the third
  // commit as the last durable one.
  auto hint = read_file("readers.lock");
  commit_value(4);
  write_file("readers.lock", hint);
  flip_byte("wal", committed + 500);  // the first image frame of transaction 4
  EXPECT_EQ(reopened_value(), 3u);
  EXPECT_EQ(file_size(dir() + "/wal"), committed);
}

// Commits the files show were acknowledged are never answered with an older state, and the
// log is left as it was.
TEST_F(PagewalReplayTest, AcknowledgedCommitsMissingFromTheLogAreCorruptWal) {
  struct Case {
    const char* name;
    // after_three is the log's length after the third commit, which is also where the first frame
    // of transaction 4 starts.
    std::function<void(PagewalReplayTest&, uint64_t after_three)> damage;
    const char* why;
  } cases[] = {
      {"log cut short below the hinted commit",
       [](PagewalReplayTest& t, uint64_t after_three) {
         // The cut falls exactly between transactions, so the remaining log is intact and only the
         // hint reveals that commit 4 is gone.
         std::filesystem::resize_file(t.dir() + "/wal", after_three);
       },
       "WAL ends before the published commit"},
      {"hinted last commit frame damaged",
       [](PagewalReplayTest& t, uint64_t) {
         t.flip_byte("wal", file_size(t.dir() + "/wal") - 100);
       },
       "page WAL frame checksum/magic"},
      {"damage before an intact later transaction",
       [](PagewalReplayTest& t, uint64_t after_three) {
         // Transaction 5 lies intact behind the damaged first frame of transaction 4, so the
         // damage cannot be a torn tail.
         t.commit_value(5);
         t.flip_byte("wal", after_three + 500);
       },
       "page WAL frame checksum/magic"},
      {"hint from a newer checkpoint history",
       [](PagewalReplayTest& t, uint64_t) {
         auto bytes = t.read_file("readers.lock");
         auto hint = choose_publication_hint(bytes.data(), load_hint_identity(bytes));
         hint->history += 1;
         auto copy = hint->encode();
         std::copy(copy.begin(), copy.end(), bytes.begin());
         // Both copies get the raised history; otherwise the untouched one could still be chosen.
         std::copy(copy.begin(), copy.end(), bytes.begin() + kHintSize);
         t.write_file("readers.lock", bytes);
       },
       "checkpoint metadata older than the publication hint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir());
    build(3);
    uint64_t after_three = file_size(dir() + "/wal");
    commit_value(4);
    c.damage(*this, after_three);
    // Measured after the damage, because one case shortens the log itself.
    uint64_t wal_before = file_size(dir() + "/wal");
    EXPECT_EQ(open_error(), c.why);
    EXPECT_EQ(file_size(dir() + "/wal"), wal_before);
  }
}

TEST_F(PagewalReplayTest, PartialFrameAndUncommittedImagesArePassedOver) {
  build(2);
  uint64_t committed = file_size(dir() + "/wal");
  log_uncommitted(50);
  // Leaves the last image frame 100 bytes short; recovery drops it together with any whole
  // uncommitted frames before it.
  std::filesystem::resize_file(dir() + "/wal", file_size(dir() + "/wal") - 100);
  EXPECT_EQ(reopened_value(), 2u);
  EXPECT_EQ(file_size(dir() + "/wal"), committed);
}

TEST_F(PagewalReplayTest, ContentChecksOfIntactFrames) {
  struct Case {
    const char* name;
    // frames is the number of frames in the log, so frames - 1 is the commit frame of the last
    // transaction.
    std::function<void(PagewalReplayTest&, uint64_t frames)> damage;
    const char* why;
  } cases[] = {
      {"transaction checksum",
       [](PagewalReplayTest& t, uint64_t frames) {
         t.rewrite_frame(frames - 1, [](uint8_t* b) { b[kFramePayload] ^= 1; });
       },
       "WAL transaction checksum"},
      {"another database",
       [](PagewalReplayTest& t, uint64_t) { t.rewrite_frame(0, [](uint8_t* b) { b[4130] ^= 1; }); },
       "WAL belongs to another database"},
      {"unknown kind",
       [](PagewalReplayTest& t, uint64_t frames) {
         t.rewrite_frame(frames - 1, [](uint8_t* b) { store_u32(b + 8, 7); });
       },
       "unknown WAL frame kind"},
      {"sequence",
       [](PagewalReplayTest& t, uint64_t frames) {
         // The commit frame now carries a sequence one above that of the images it should close.
         t.rewrite_frame(frames - 1, [](uint8_t* b) { store_u64(b + 16, load_u64(b + 16) + 1); });
       },
       "WAL transaction sequence"},
      {"starts beyond history",
       [](PagewalReplayTest& t, uint64_t) {
         // The first frame may not skip past the sequence that follows the checkpoint history; 5
         // leaves a gap in this short log.
         t.rewrite_frame(0, [](uint8_t* b) { store_u64(b + 16, 5); });
       },
       "WAL starts beyond checkpoint history"},
      {"image of page 1",
       [](PagewalReplayTest& t, uint64_t) {
         // Offset 12 holds the target page number. Page 1 is written by checkpoints alone, so a
         // logged image for it is refused.
         t.rewrite_frame(0, [](uint8_t* b) { store_u32(b + 12, 1); });
       },
       "WAL image targets checkpoint-only metadata copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir());
    build(2);
    c.damage(*this, wal_frames(dir()));
    EXPECT_EQ(open_error(), c.why);
  }
}

TEST_F(PagewalReplayTest, MetadataCopiesAndHint) {
  build(2);
  flip_byte("data", 200);  // copy 0 damaged: copy 1 serves
  EXPECT_EQ(reopened_value(), 2u);
  // Now both copies are damaged while the log still holds commits, so the open fails instead of
  // starting a new database.
  flip_byte("data", PAGE_SIZE + 200);
  EXPECT_EQ(open_error(), "WAL ownership/history lacks checkpoint metadata");

  std::filesystem::remove_all(dir());
  build(2);
  Database writer = open_ok(dir());
  flip_byte("readers.lock", 10);  // copy A damaged: B serves
  auto snapshot = open_snapshot_reader(dir(), StoreConfig{}, 1);
  ASSERT_TRUE(snapshot) << snapshot.error().display();
  // Damages copy B as well. With no usable hint left, a new reader is refused with WouldBlock.
  flip_byte("readers.lock", 58);
  auto refused = open_snapshot_reader(dir(), StoreConfig{}, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kernel().io().kind(), IoKind::WouldBlock);
  EXPECT_EQ(refused.error().kernel().io().message(),
            "publication hint damaged or from another database");
}

TEST_F(PagewalReplayTest, EmptyWalAndBounds) {
  build(1);
  {
    Database db = open_ok(dir());
    // The checkpoint must report that it folded the log into data; the replay below relies on an
    // empty wal.
    ASSERT_TRUE(*db.store().checkpoint());
  }
  auto data = FilePager::open_existing(dir() + "/data");
  auto wal = FilePager::open_existing(dir() + "/wal");
  auto st = replay_wal(**data, **wal, std::nullopt);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->wal_len, 0u);
  EXPECT_EQ(st->next_sequence, st->history + 1);
  EXPECT_EQ(st->extent, file_size(dir() + "/data") / PAGE_SIZE);
  // The given length is held against the cap even though the wal file itself is empty.
  auto too_long = replay_wal(**data, **wal, kWalCap + 1);
  ASSERT_FALSE(too_long);
  EXPECT_STREQ(too_long.error().why(), "WAL exceeds pilot bounded lookup allowance");
  // The end of the range is exclusive: 3 to 5 needs keys 3 and 4, both present, while 3 to 6 also
  // needs the absent 5. The empty range 7 to 7 misses nothing.
  WalIndex index{{3, {}}, {4, {}}};
  EXPECT_FALSE(index_misses_range(3, 5, index));
  EXPECT_TRUE(index_misses_range(3, 6, index));
  EXPECT_FALSE(index_misses_range(7, 7, index));
}

}  // namespace store_replay_test
}  // namespace zorvial::engine::testing
