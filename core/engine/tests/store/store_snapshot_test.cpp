#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/engine/src/store/snapshot.h"
#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine::testing {
namespace store_snapshot_test {

class StoreSnapshotTest : public ::testing::Test {
 protected:
  std::string dir() const { return tmp_.sub("db"); }
  uint64_t snapshot_value(SnapshotReader& r) {
    std::lock_guard<std::mutex> g(r.mutex());
    auto v = read_value(r.catalog().store(), page_);
    EXPECT_TRUE(v) << v.error().display();
    return v.value_or(0);
  }
  TempDir tmp_;
  uint32_t page_ = 0;
};

// Child processes that each admit one snapshot, report its slot and hold it until released.
class SlotHolders {
 public:
  // Each child also reads `page` from its snapshot and reports the value.
  SlotHolders(const std::string& dir, int count, uint32_t page = 0) {
    EXPECT_EQ(pipe(report_), 0);
    EXPECT_EQ(pipe(release_), 0);
    for (int i = 0; i < count; ++i) {
      pid_t child = fork();
      if (child == 0) {
        close(report_[0]);
        close(release_[1]);
        auto r = open_snapshot_reader(dir, StoreConfig{}, 1);
        int64_t report[2] = {-1, -1};
        if (r) {
          report[0] = *(*r)->catalog().store().reader_slot();
          if (page != 0) report[1] = int64_t(read_value((*r)->catalog().store(), page).value_or(0));
        }
        (void)!write(report_[1], report, sizeof report);
        char c;
        (void)!read(release_[0], &c, 1);
        _exit(0);
      }
      children_.push_back(child);
      int64_t report[2] = {-2, -2};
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

// Child processes that admit a snapshot, read `page` from it and drop it, over and over until
// stopped. Their rounds and failures are counted in memory shared with the test; a failure is
// a refused admission or a value older than one the same child read before. Parked, each
// finishes its round and then waits, holding no snapshot and no lock, until let go.
class ReaderLoops {
 public:
  ReaderLoops(const std::string& dir, int count, uint32_t page) : count_(count) {
    void* mem =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mem, MAP_FAILED);
    shared_ = new (mem) Shared();
    for (int i = 0; i < count; ++i) {
      pid_t child = fork();
      if (child == 0) {
        run(dir, i, page);
        _exit(0);
      }
      children_.push_back(child);
    }
  }
  ~ReaderLoops() {
    stop();
    munmap(shared_, sizeof(Shared));
  }

  // Waits until each child has read `more` further snapshots; false if that takes longer
  // than a generous bound.
  bool wait_rounds(uint64_t more) {
    std::vector<uint64_t> goal;
    for (int i = 0; i < count_; ++i) goal.push_back(shared_->rounds[i].load() + more);
    for (int tick = 0; tick < 60000; ++tick) {
      bool all = true;
      for (int i = 0; i < count_; ++i) all = all && shared_->rounds[i].load() >= goal[i];
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Parks the children and waits until every one is parked; false if that takes longer than a
  // generous bound.
  bool park() {
    shared_->hold.store(true);
    for (int tick = 0; tick < 60000; ++tick) {
      if (shared_->parked.load() == count_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void unpark() { shared_->hold.store(false); }
  // Stops the children and answers the failures they met.
  uint64_t stop() {
    shared_->stop.store(true);
    for (pid_t c : children_) waitpid(c, nullptr, 0);
    children_.clear();
    return shared_->failures.load();
  }
  std::string first_failure() const { return shared_->first_failure; }

 private:
  static constexpr int kMaxChildren = 8;
  struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<bool> hold{false};
    std::atomic<int> parked{0};
    std::atomic<uint64_t> rounds[kMaxChildren] = {};
    std::atomic<uint64_t> failures{0};
    char first_failure[256] = {};
  };

  void run(const std::string& dir, int index, uint32_t page) {
    uint64_t last = 0;
    while (!shared_->stop.load()) {
      if (shared_->hold.load()) {
        shared_->parked.fetch_add(1);
        while (shared_->hold.load() && !shared_->stop.load())
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        shared_->parked.fetch_sub(1);
        continue;
      }
      auto reader = open_snapshot_reader(dir, config_with(SyncMode::Normal), 1);
      if (!reader) {
        fail(reader.error().display());
        continue;
      }
      auto value = read_value(snapshot_database(**reader).store(), page);
      if (!value || *value < last) {
        fail(value ? "a snapshot older than the one before" : value.error().display());
        continue;
      }
      last = *value;
      shared_->rounds[index].fetch_add(1);
    }
  }
  void fail(const std::string& why) {
    if (shared_->failures.fetch_add(1) == 0)
      std::strncpy(shared_->first_failure, why.c_str(), sizeof shared_->first_failure - 1);
  }

  int count_;
  Shared* shared_ = nullptr;
  std::vector<pid_t> children_;
};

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
  EXPECT_EQ(snapshot_value(**first), 1u);
  EXPECT_EQ(snapshot_value(**second), 2u);
  auto stats = storage_stats(snapshot_database(**second));
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->wal_bytes, 0u);

  PageWalStore& snap = (*first)->catalog().store();
  EXPECT_EQ(snap.begin_write().error().kind(), KernelError::Kind::ReadOnly);
  EXPECT_EQ(snap.commit().error().kind(), KernelError::Kind::ReadOnly);
  auto& pager = *snap.pool().pager();
  PageImage img;
  EXPECT_EQ(pager.write_at(img.data(), PAGE_SIZE, 0).error().kind(), KernelError::Kind::ReadOnly);
  EXPECT_STREQ(pager.read_at(img.data(), PAGE_SIZE, 2048).error().why(), "unaligned snapshot read");
  uint64_t len = *pager.len();
  EXPECT_STREQ(pager.read_at(img.data(), PAGE_SIZE, len).error().why(), "snapshot page extent");
}

// A snapshot over the writer's own pager shows what the writer published, exactly as one
// admitted from the files, without replaying the log; being counted live on that pager, it
// keeps the writer's checkpoints off until it is dropped.
TEST_F(StoreSnapshotTest, SnapshotOverTheWritersPagerReplaysNothing) {
  Database writer = open_ok(dir());
  PageWalStore& s = writer.store();
  page_ = *add_value(s, 1);
  ASSERT_TRUE(s.commit());
  for (uint64_t value = 2; value <= 50; ++value) {
    ASSERT_TRUE(put_value(s, page_, value));
    ASSERT_TRUE(s.commit());
  }
  auto from_files = open_snapshot_reader(dir(), StoreConfig{}, 1);
  ASSERT_TRUE(from_files) << from_files.error().display();
  EXPECT_EQ((*from_files)->replayed_frames(), wal_frames(dir()));
  from_files->reset();

  auto over = open_snapshot_reader_over(s.page_wal_ref(), dir(), StoreConfig{}, 2);
  ASSERT_TRUE(over) << over.error().display();
  EXPECT_EQ((*over)->replayed_frames(), 0u);
  EXPECT_EQ((*over)->generation(), 2u);
  EXPECT_TRUE(snapshot_database(**over).read_only());
  EXPECT_TRUE((*over)->catalog().store().reader_slot().has_value());
  EXPECT_EQ(snapshot_value(**over), 50u);
  // Logged but not published: not seen; published later: not seen by the earlier snapshot.
  ASSERT_TRUE(put_value(s, page_, 51));
  ASSERT_TRUE(s.pool().flush_all());
  auto mid = open_snapshot_reader_over(s.page_wal_ref(), dir(), StoreConfig{}, 3);
  ASSERT_TRUE(mid);
  EXPECT_EQ(snapshot_value(**mid), 50u);
  ASSERT_TRUE(s.commit());
  EXPECT_EQ(snapshot_value(**over), 50u);
  EXPECT_EQ((*over)->catalog().store().begin_write().error().kind(), KernelError::Kind::ReadOnly);

  EXPECT_FALSE(*s.checkpoint());
  over->reset();
  EXPECT_FALSE(*s.checkpoint());
  mid->reset();
  EXPECT_TRUE(*s.checkpoint());
  EXPECT_EQ(wal_frames(dir()), 0u);
  auto after = open_snapshot_reader_over(s.page_wal_ref(), dir(), StoreConfig{}, 4);
  ASSERT_TRUE(after);
  EXPECT_EQ(snapshot_value(**after), 51u);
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
      ASSERT_TRUE(put_value(writer.store(), page_, 10 + i));
      ASSERT_TRUE(writer.store().commit());
      ASSERT_TRUE(put_value(writer.store(), page_, 99));
      ASSERT_TRUE(writer.store().pool().flush_all());
      holders_by_commit.push_back(std::make_unique<SlotHolders>(dir(), 1, page_));
      EXPECT_EQ(holders_by_commit.back()->values()[0], 10 + i);
      slots.push_back(holders_by_commit.back()->slots()[0]);
    }
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    auto ninth = open_snapshot_reader(dir(), StoreConfig{}, 9);
    ASSERT_FALSE(ninth);
    EXPECT_STREQ(ninth.error().kernel().why(), "page-WAL permits at most eight snapshots");
    EXPECT_FALSE(*writer.store().checkpoint());
  }
  auto after = open_snapshot_reader(dir(), StoreConfig{}, 10);
  ASSERT_TRUE(after);
  EXPECT_EQ(*(*after)->catalog().store().reader_slot(), 0u);
  EXPECT_EQ(snapshot_value(**after), 17u);
}

TEST_F(StoreSnapshotTest, ClaimTakesLowestFreeSlot) {
  { Database db = open_ok(dir()); }
  std::vector<LockFile> held;
  for (uint32_t n : {0u, 2u}) {
    held.emplace_back(*fs::open_read_only(dir() + "/" + reader_slot_name(n)));
    ASSERT_TRUE(*try_lock_file(held.back().fd(), true, false));
  }
  auto claim = claim_reader_slot(dir());
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->first, 1u);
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
  std::filesystem::remove(dir() + "/reader-5.lock");
  auto snap = open_snapshot_reader(dir(), StoreConfig{}, 1);
  ASSERT_TRUE(snap) << snap.error().display();
  EXPECT_TRUE(std::filesystem::exists(dir() + "/reader-5.lock"));
  EXPECT_EQ(snapshot_value(**snap), 3u);
  Database writer = open_ok(dir());  // the admission released writer.lock at its end
  ASSERT_TRUE(put_value(writer.store(), page_, 4));
  ASSERT_TRUE(writer.store().commit());
  EXPECT_EQ(snapshot_value(**snap), 3u);
}

TEST_F(StoreSnapshotTest, HintChecks) {
  PublicationHint h;
  h.history = 2;
  h.sequence = 5;
  h.wal_length = uint32_t(kFrameSize * 3);
  auto reason = [](KResult<uint32_t> r) {
    return r ? std::string("ok") : r.error().io().message();
  };
  EXPECT_EQ(reason(check_publication_hint(h, 3, kFrameSize * 3)), "ok");
  EXPECT_EQ(reason(check_publication_hint(h, 1, kFrameSize * 3)),
            "publication hint from another checkpoint history");
  EXPECT_EQ(reason(check_publication_hint(h, 3, kFrameSize * 2)),
            "publication hint exceeds the WAL");
  h.wal_length = 4143;
  EXPECT_EQ(reason(check_publication_hint(h, 3, kFrameSize * 3)),
            "publication hint exceeds the WAL");
  h.wal_length = 0;
  EXPECT_EQ(reason(check_publication_hint(h, 3, 0)),
            "publication hint names an unabsorbed transaction without WAL");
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
  readers.note_commit();
  auto now = readers.enter();
  EXPECT_EQ(now->generation(), 2u);
  EXPECT_EQ(snapshot_value(*now), 2u);
}

// Readers without a writer hold writer.lock shared while they replay the log; a writer opening
// among them waits for those under way and is not kept out by those that keep arriving.
TEST_F(StoreSnapshotTest, WriterOpensWhileReadersWithoutAWriterComeAndGo) {
  {
    Database writer = open_ok(dir(), config_with(SyncMode::Off));
    page_ = *add_value(writer.store(), 1);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(add_value(writer.store(), i));  // a log to replay
    ASSERT_TRUE(writer.store().commit());
  }
  ReaderLoops readers(dir(), 4, page_);
  ASSERT_TRUE(readers.wait_rounds(3)) << readers.first_failure();
  auto writer = open_database(dir(), config_with(SyncMode::Off));
  ASSERT_TRUE(writer) << writer.error().display();
  auto second = open_database(dir(), config_with(SyncMode::Off));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kernel().kind(), KernelError::Kind::WriterLocked);
  ASSERT_TRUE(put_value(writer->store(), page_, 2));
  ASSERT_TRUE(writer->store().commit());
  ASSERT_TRUE(readers.wait_rounds(3)) << readers.first_failure();  // now beside the writer
  EXPECT_EQ(readers.stop(), 0u) << readers.first_failure();
}

// Readers that open, read and close without pause are never refused a slot while fewer than
// eight are held, and the writer's commits and checkpoints go on beside them. A checkpoint
// holds readers.lock, so it waits only for the admissions under way, never for those that keep
// arriving; but each admission replays the published log, and how long that takes is no one's
// to promise on a loaded machine: one may outlast the wait, which then skips the checkpoint.
// So once the log is three quarters full and a checkpoint asked again is skipped too, the
// writer parks the readers between rounds and folds then: its commits never meet the log's
// limit, whatever the timing. A 1 MiB log (due at half of it) keeps each admission's replay
// short under the sanitizers.
TEST_F(StoreSnapshotTest, WriterCommitsAndCheckpointsBesideReadersThatComeAndGo) {
  constexpr uint64_t kLog = 1 << 20;
  Database writer = open_ok(dir(), config_with(SyncMode::Off));
  PageWalStore& s = writer.store();
  ASSERT_TRUE(s.reserve_extent(kUnlimited, kLog, kUnlimited));
  page_ = *add_value(s, 1);
  ASSERT_TRUE(s.commit());
  ReaderLoops readers(dir(), 4, page_);
  ASSERT_TRUE(readers.wait_rounds(1)) << readers.first_failure();
  auto& stats = s.page_wal()->stats();
  auto wal_len = [&] {
    StateLock st(*s.page_wal());
    return st->wal_len;
  };
  for (uint64_t value = 2; stats.checkpoints.load() < 3 && value < 20000; ++value) {
    ASSERT_TRUE(put_value(s, page_, value));
    auto r = s.commit();
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_FALSE(s.poisoned()) << s.deferred_error()->display();
    if (wal_len() <= kLog / 4 * 3) continue;
    ASSERT_TRUE(s.checkpoint().has_value());
    if (wal_len() <= kLog / 4 * 3) continue;
    ASSERT_TRUE(readers.park()) << readers.first_failure();
    auto folded = s.checkpoint();
    readers.unpark();
    ASSERT_TRUE(folded) << folded.error().display();
    ASSERT_TRUE(*folded) << "no reader was there to keep the checkpoint out";
  }
  EXPECT_GE(stats.checkpoints.load(), 3u);
  ASSERT_TRUE(readers.wait_rounds(1)) << readers.first_failure();
  EXPECT_EQ(readers.stop(), 0u) << readers.first_failure();
}

// Admissions queue on readers.lock while a checkpoint holds it and waits for the slots; when
// it lets go, folded or not, the admission that gets readers.lock first must find the slots
// the checkpoint held already released. Six readers hold at most six of the eight slots.
TEST_F(StoreSnapshotTest, ReaderIsNotRefusedSlotsACheckpointIsReleasing) {
  Database writer = open_ok(dir(), config_with(SyncMode::Off));
  PageWalStore& s = writer.store();
  page_ = *add_value(s, 1);
  ASSERT_TRUE(s.commit());
  ReaderLoops readers(dir(), 6, page_);
  ASSERT_TRUE(readers.wait_rounds(1)) << readers.first_failure();
  for (uint64_t value = 2; value < 1300; ++value) {  // 3900 frames fit the log without a fold
    ASSERT_TRUE(put_value(s, page_, value));
    ASSERT_TRUE(s.commit());
    ASSERT_TRUE(s.checkpoint().has_value());
  }
  // On a loaded machine the admissions under way may have outlasted every checkpoint's wait:
  // then one folds with the readers parked between rounds, and they go on over the folded log.
  if (s.page_wal()->stats().checkpoints.load() == 0) {
    ASSERT_TRUE(readers.park()) << readers.first_failure();
    auto folded = s.checkpoint();
    readers.unpark();
    ASSERT_TRUE(folded) << folded.error().display();
    ASSERT_TRUE(*folded) << "no reader was there to keep the checkpoint out";
  }
  EXPECT_GT(s.page_wal()->stats().checkpoints.load(), 0u);
  ASSERT_TRUE(readers.wait_rounds(1)) << readers.first_failure();
  EXPECT_EQ(readers.stop(), 0u) << readers.first_failure();
}

}  // namespace store_snapshot_test
}  // namespace zorvial::engine::testing
