// Crash safety for real: a child process commits in a loop and is killed with SIGKILL at a
// random point; the parent reopens and checks every acknowledged commit, atomicity and pages.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "kernel/btree/check.h"
#include "store_test_util.h"

namespace zorvial::engine::testing {
namespace {

constexpr int kValuePages = 6;
constexpr int kCreationRounds = 60;

// Transaction k writes k into every value page and into the main tree under kValuePages keys
// (and adds one more key of its own), so a state in which they disagree is a half-applied
// transaction.
[[noreturn]] void commit_forever(const std::string& dir, SyncMode sync, int ack_fd, uint8_t run) {
  auto db = open_database(dir, config_with(sync, 256 * 1024));
  if (!db) _exit(3);
  PageWalStore& s = db->store();
  std::vector<uint32_t> pages;
  for (int i = 0; i < kValuePages; ++i) {
    auto p = add_value(s, 0);
    if (!p) _exit(4);
    pages.push_back(*p);
  }
  if (!s.commit()) _exit(5);
  if (write(ack_fd, pages.data(), pages.size() * sizeof(uint32_t)) < 0) _exit(6);
  for (uint64_t k = 1;; ++k) {
    for (uint32_t p : pages)
      if (!put_value(s, p, k)) _exit(7);
    // Every few transactions also churn a page that is allocated and freed again.
    for (int key = 0; key < kValuePages; ++key) {
      uint8_t kb[] = {0xF0, uint8_t(key)};
      if (!s.main_put(Bytes(kb, 2), Bytes(reinterpret_cast<const uint8_t*>(&k), sizeof k)))
        _exit(11);
    }
    uint8_t own[] = {0xF1, run, uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)};
    std::vector<uint8_t> filler(200 + k % 300, uint8_t(k));
    if (!s.main_put(Bytes(own, sizeof own), Bytes(filler.data(), filler.size()))) _exit(12);
    if (k % 5 == 0) {
      auto extra = add_value(s, k);
      if (!extra || !s.pool().retire_page(*extra)) _exit(8);
    }
    if (!s.commit() || s.poisoned()) _exit(9);
    if (write(ack_fd, &k, sizeof k) != sizeof k) _exit(10);
  }
}

void crash_round(const std::string& dir, SyncMode sync, std::mt19937& rng, uint8_t run) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    commit_forever(dir, sync, fds[1], run);
  }
  close(fds[1]);
  std::vector<uint32_t> pages(kValuePages);
  ASSERT_EQ(read(fds[0], pages.data(), pages.size() * sizeof(uint32_t)),
            ssize_t(pages.size() * sizeof(uint32_t)));
  // Let it run for a random number of acknowledged commits, then kill it mid-flight.
  uint64_t target = std::uniform_int_distribution<uint64_t>(1, 400)(rng);
  uint64_t acked = 0, k = 0;
  while (acked < target && read(fds[0], &k, sizeof k) == sizeof k) acked = k;
  usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
  kill(child, SIGKILL);
  // Acknowledgements already in the pipe were made before the kill.
  while (read(fds[0], &k, sizeof k) == sizeof k) acked = k;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);

  auto db = open_database(dir, config_with(sync));
  ASSERT_TRUE(db) << db.error().display();
  PageWalStore& s = db->store();
  ASSERT_TRUE(verify_all_pages(s));
  auto first = read_value(s, pages[0]);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_GE(*first, acked);
  EXPECT_LE(*first, acked + 1);
  for (uint32_t p : pages) EXPECT_EQ(*read_value(s, p), *first) << "page " << p;
  for (int key = 0; key < kValuePages; ++key) {
    uint8_t kb[] = {0xF0, uint8_t(key)};
    auto v = s.main_get(Bytes(kb, 2));
    ASSERT_TRUE(v && *v);
    EXPECT_EQ(load_u64((*v)->data()), *first);
  }
  TreeReport report = check_tree(s.pool(), s.main_root(), kMainTreeId);
  EXPECT_TRUE(report.ok()) << report.problem;
  // Every transaction up to the one seen added its own key; no later one did.
  uint64_t own_keys = 0;
  uint8_t from[] = {0xF1, run};
  BTreeCursor cursor = *s.main_tree().seek(Bytes(from, 2));
  while (auto e = *cursor.next_entry()) own_keys += e->key[0] == 0xF1 && e->key[1] == run;
  EXPECT_EQ(own_keys, *first);
}

TEST(StoreCrashTest, KilledWriterLosesNoAcknowledgedCommit) {
  std::mt19937 rng(20261215);
  for (SyncMode sync : {SyncMode::Full, SyncMode::Normal}) {
    for (int round = 0; round < 10; ++round) {
      TempDir tmp;
      // Each round runs twice on the same directory: the second one starts from a replayed,
      // possibly cut WAL.
      for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(round * 2 + again);
        crash_round(tmp.sub("db"), sync, rng, uint8_t(again));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A child creates databases one after another and is killed at a random moment; every
// directory it touched, the interrupted one included, must open afterwards as a whole new
// database with its collection header.
TEST(StoreCrashTest, KilledCreationLeavesAnOpenableDatabase) {
  std::mt19937 rng(1215);
  for (int round = 0; round < kCreationRounds; ++round) {
    SCOPED_TRACE(round);
    TempDir tmp;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      for (uint32_t n = 0;; ++n) {
        if (write(fds[1], &n, sizeof n) != sizeof n) _exit(6);
        auto db = open_database(tmp.sub("db" + std::to_string(n)), config_with(SyncMode::Normal));
        if (!db) _exit(3);
      }
    }
    close(fds[1]);
    uint32_t started = 0;
    ASSERT_EQ(read(fds[0], &started, sizeof started), ssize_t(sizeof started));
    usleep(std::uniform_int_distribution<int>(0, 20000)(rng));
    kill(child, SIGKILL);
    uint32_t n = 0;
    while (read(fds[0], &n, sizeof n) == sizeof n) started = n;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);
    for (uint32_t i = 0; i <= started; ++i) {
      SCOPED_TRACE(i);
      auto db = open_database(tmp.sub("db" + std::to_string(i)), config_with(SyncMode::Normal));
      ASSERT_TRUE(db) << db.error().display();
      EXPECT_TRUE(db->header().has_value());
      ASSERT_TRUE(verify_all_pages(db->store()));
    }
  }
}

}  // namespace
}  // namespace zorvial::engine::testing
