#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/engine/src/store/header.h"
#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/io/file_pager.h"
#include "core/kernel/src/io/fs.h"
#include "core/kernel/src/testing/thread_wait.h"

namespace zorvial::engine::testing {
namespace store_open_test {

DbIdentity identity_of(const std::string& dir) {
  auto data = FilePager::open_existing(dir + "/data");
  EXPECT_TRUE(data);
  auto meta = read_checkpoint_meta(**data);
  EXPECT_TRUE(meta && *meta);
  return (**meta).identity;
}

void touch(const std::string& path, size_t bytes = 0) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, '\0');
}

TEST(StoreConfigTest, ValidateChecksIoThenBudget) {
  struct Case {
    uint64_t budget;
    IoMode io;
    const char* message;
  } cases[] = {
      {65535, IoMode::Buffered, "cache budget below 65536 bytes"},
      {65536, IoMode::Buffered, nullptr},
      {1 << 20, IoMode::Direct, "page-WAL collections support buffered I/O only"},
      {100, IoMode::Direct, "page-WAL collections support buffered I/O only"},
  };
  for (const auto& c : cases) {
    StoreConfig config{c.budget, SyncMode::Off, c.io};
    auto r = config.validate();
    if (!c.message) {
      EXPECT_TRUE(r);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(StoreOpenTest, CreatesParentsThenReopensSameDatabase) {
  TempDir tmp;
  std::string dir = tmp.sub("a/b/db");
  {
    Database db = open_ok(dir);
    EXPECT_FALSE(db.read_only());
    EXPECT_EQ(db.path(), dir);
    EXPECT_GE(db.store().main_root(), 2u);
  }
  for (const char* name :
       {"data", "wal", "writer.lock", "readers.lock", "reader-0.lock", "reader-7.lock"})
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
  DbIdentity id = identity_of(dir);
  Database again = open_ok(dir);
  EXPECT_EQ(identity_of(dir), id);
  auto stats = storage_stats(again);
  ASSERT_TRUE(stats);
  // Pages 0 and 1, then the main tree holding the three header copies.
  EXPECT_EQ(stats->data_bytes, uint64_t{again.store().pool().extent()} * PAGE_SIZE);
  EXPECT_GT(stats->data_bytes, 3 * PAGE_SIZE);
  ASSERT_TRUE(again.header());
  EXPECT_EQ(again.header()->next_collection_id, 1u);
  EXPECT_EQ(stats->wal_bytes, file_size(dir + "/wal"));
  again.set_poisoned();
  auto refused = storage_stats(again);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::Failed);
}

TEST(StoreOpenTest, DirectoryShapesThatAreRefused) {
  TempDir tmp;
  std::string only_wal = tmp.sub("only_wal");
  std::filesystem::create_directory(only_wal);
  touch(only_wal + "/wal");
  auto r = open_database(only_wal, StoreConfig{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Kernel);
  EXPECT_EQ(r.error().kernel().io().kind(), IoKind::AlreadyExists);
  EXPECT_FALSE(std::filesystem::exists(only_wal + "/data"));

  std::string no_lock = tmp.sub("no_lock");
  std::filesystem::create_directory(no_lock);
  touch(no_lock + "/data");
  touch(no_lock + "/wal");
  r = open_database(no_lock, StoreConfig{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
  EXPECT_EQ(r.error().message(), "not a V2 page-WAL typed-collection database (no writer.lock)");

  std::string no_wal = tmp.sub("no_wal");
  { Database db = open_ok(no_wal); }
  std::filesystem::remove(no_wal + "/wal");
  r = open_database(no_wal, StoreConfig{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kernel().io().kind(), IoKind::NotFound);

  StoreConfig bad{100, SyncMode::Normal, IoMode::Buffered};
  r = open_database(tmp.sub("fresh"), bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cache budget below 65536 bytes");
}

// A configuration the store refuses is refused before anything is made: neither the missing
// parents nor the directory itself appear.
TEST(StoreOpenTest, RefusedConfigurationLeavesNothingOnDisk) {
  TempDir tmp;
  struct Case {
    StoreConfig config;
    const char* message;
  } cases[] = {
      {{0, SyncMode::Normal, IoMode::Buffered}, "cache budget below 65536 bytes"},
      {{1 << 20, SyncMode::Normal, IoMode::Direct},
       "page-WAL collections support buffered I/O only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = open_database(tmp.sub("nest/a/b/db"), c.config);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_FALSE(std::filesystem::exists(tmp.sub("nest")));
    r = open_database(tmp.sub("db"), c.config);
    ASSERT_FALSE(r);
    EXPECT_FALSE(std::filesystem::exists(tmp.sub("db")));
  }
}

TEST(StoreOpenTest, EmptyDirectoryAndLoneLockFilesBecomeDatabases) {
  TempDir tmp;
  std::string empty = tmp.sub("empty");
  std::filesystem::create_directory(empty);
  { Database db = open_ok(empty); }
  std::string lone = tmp.sub("lone");
  std::filesystem::create_directory(lone);
  touch(lone + "/readers.lock");
  { Database db = open_ok(lone); }
  EXPECT_EQ(file_size(lone + "/readers.lock"), 96u);
  // Lock files without data or wal: a creation stopped right after taking its locks.
  std::string locks_only = tmp.sub("locks_only");
  std::filesystem::create_directory(locks_only);
  touch(locks_only + "/readers.lock");
  touch(locks_only + "/writer.lock");
  { Database db = open_ok(locks_only); }
  Database again = open_ok(locks_only);
  EXPECT_TRUE(again.header().has_value());
}

TEST(StoreOpenTest, SecondWriterIsRefusedInThisAndAnotherProcess) {
  TempDir tmp;
  std::string dir = tmp.sub("db");
  {
    Database first = open_ok(dir);
    auto second = open_database(dir, StoreConfig{});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kernel().kind(), KernelError::Kind::WriterLocked);

    pid_t child = fork();
    if (child == 0) {
      auto other = open_database(dir, StoreConfig{});
      _exit(!other && other.error().kind() == Error::Kind::Kernel &&
                    other.error().kernel().kind() == KernelError::Kind::WriterLocked
                ? 0
                : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    uint8_t key[] = {0x70, 1};
    uint8_t value[] = {5};
    ASSERT_TRUE(first.store().main_put(Bytes(key, 2), Bytes(value, 1)));
    ASSERT_TRUE(first.store().commit());
  }
  Database reopened = open_ok(dir);
  uint8_t key[] = {0x70, 1};
  auto got = reopened.store().main_get(Bytes(key, 2));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((**got)[0], 5);
}

// Another process holds writer.lock the way an admission without a writer does (shared, until
// it lets go) or the way a writer does (exclusive, for as long as it lives). The holder lets go
// only once the opening writer has been seen pausing between attempts, or has returned.
TEST(StoreOpenTest, WriterWaitsOutSharedHoldersOfWriterLockButNotAWriter) {
  struct Case {
    const char* name;
    bool exclusive;
    bool opens;
  } cases[] = {
      {"shared holder lets go", false, true},
      {"exclusive holder stays", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::string dir = tmp.sub("db");
    { Database db = open_ok(dir); }
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    if (child == 0) {
      int fd = *fs::open_read_only(dir + "/writer.lock");
      char ok = *fs::try_lock(fd, c.exclusive, false) ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      (void)!read(release[0], &ok, 1);
      _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    kernel::testing::WatchedThread opener;
    std::optional<Result<Database>> writer;
    std::thread opening([&] {
      opener.start();
      writer.emplace(open_database(dir, StoreConfig{}));
      opener.finish();
    });
    // Only a shared holder makes the writer retry: the exclusive one refuses it at once.
    EXPECT_EQ(opener.wait_until_waiting(kernel::testing::WaitKind::Sleep),
              c.opens ? kernel::testing::WaitSeen::Waiting : kernel::testing::WaitSeen::Finished);
    ASSERT_EQ(write(release[1], &ok, 1), 1);
    opening.join();
    waitpid(child, nullptr, 0);
    EXPECT_EQ(bool(*writer), c.opens);
    if (!*writer) {
      EXPECT_EQ(writer->error().kernel().kind(), KernelError::Kind::WriterLocked);
    }
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  }
}

TEST(StoreOpenTest, CloseDropsUncommittedPages) {
  TempDir tmp;
  std::string dir = tmp.sub("db");
  uint32_t page;
  {
    Database db = open_ok(dir);
    page = *add_value(db.store(), 1);
    ASSERT_TRUE(db.store().commit());
    ASSERT_TRUE(put_value(db.store(), page, 2));
    ASSERT_TRUE(db.store().pool().flush_all());  // logged, never committed
  }
  Database db = open_ok(dir);
  EXPECT_EQ(*read_value(db.store(), page), 1u);
  EXPECT_EQ(file_size(dir + "/wal") % kFrameSize, 0u);
}

// A creation stopped after the metadata copies were written (or earlier) holds no committed
// transaction: the next open completes it. A directory with a commit is never reset.
TEST(StoreOpenTest, InterruptedCreationIsCompleted) {
  TempDir tmp;
  uint32_t page = 0;
  std::string dir = tmp.sub("db");
  { Database db = open_ok(dir); }
  // The state a creation leaves when it stops before its first commit: no hint names a commit.
  std::filesystem::resize_file(dir + "/readers.lock", 0);
  std::filesystem::resize_file(dir + "/wal", 0);
  std::filesystem::resize_file(dir + "/data", 2 * PAGE_SIZE);
  {
    auto data = FilePager::open(dir + "/data");
    PageWalHeader h;
    h.identity = identity_of(dir);
    for (uint32_t n = 0; n < 2; ++n) {
      auto page = encode_checkpoint_meta_page(h, n);
      ASSERT_TRUE((*data)->write_at((*page)->data(), PAGE_SIZE, n * PAGE_SIZE));
    }
  }
  {
    Database db = open_ok(dir);
    page = *add_value(db.store(), 9);
    ASSERT_TRUE(db.store().commit());
  }
  {
    Database db = open_ok(dir);
    EXPECT_EQ(*read_value(db.store(), page), 9u);
    EXPECT_TRUE(db.header().has_value());
  }
  // data shorter than the two metadata pages, empty wal: also an interrupted creation.
  std::string short_data = tmp.sub("short");
  std::filesystem::create_directory(short_data);
  touch(short_data + "/data", 100);
  touch(short_data + "/wal");
  touch(short_data + "/writer.lock");
  { Database db = open_ok(short_data); }
  EXPECT_EQ(wal_frames(short_data) > 0 || file_size(short_data + "/data") > 2 * PAGE_SIZE, true);

  // Damaged frames after the empty metadata of a new database are a first commit torn by a
  // power loss: nothing in them was acknowledged, so the creation is completed. Damage followed
  // by an intact frame of a later transaction is reported, never reset.
  for (bool later : {false, true}) {
    SCOPED_TRACE(later ? "damage before a later transaction" : "torn first commit");
    std::string damaged = tmp.sub(later ? "later" : "torn");
    std::filesystem::create_directory(damaged);
    DbIdentity id;
    id.fill(4);
    {
      auto data = FilePager::open(damaged + "/data");
      PageWalHeader h;
      h.identity = id;
      for (uint32_t n = 0; n < 2; ++n) {
        auto page = encode_checkpoint_meta_page(h, n);
        ASSERT_TRUE((*data)->write_at((*page)->data(), PAGE_SIZE, n * PAGE_SIZE));
      }
    }
    touch(damaged + "/wal", 3 * kFrameSize);
    touch(damaged + "/writer.lock");
    if (later) {
      std::vector<uint8_t> payload(PAGE_SIZE);
      WalFrame frame = WalFrame::build(kFrameImage, 2, 2, 0, payload.data(), id);
      auto wal = FilePager::open(damaged + "/wal");
      ASSERT_TRUE((*wal)->write_at(frame.data(), kFrameSize, 2 * kFrameSize));
    }
    auto opened = open_database(damaged, StoreConfig{});
    if (later) {
      ASSERT_FALSE(opened);
      EXPECT_STREQ(opened.error().kernel().why(), "page WAL frame checksum/magic");
      EXPECT_EQ(file_size(damaged + "/wal"), 3 * kFrameSize);
    } else {
      ASSERT_TRUE(opened) << opened.error().display();
      EXPECT_NE(identity_of(damaged), id);
    }
  }

  // A committed database whose data is still two pages (all in the WAL) is left alone.
  std::string kept = tmp.sub("kept");
  { Database db = open_ok(kept, config_with(SyncMode::Off)); }
  EXPECT_EQ(file_size(kept + "/data"), 2 * PAGE_SIZE);
  DbIdentity id = identity_of(kept);
  { Database db = open_ok(kept); }
  EXPECT_EQ(identity_of(kept), id);
}

}  // namespace store_open_test
}  // namespace zorvial::engine::testing
