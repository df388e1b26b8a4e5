// Crash safety for real: a child process commits in a loop and is killed with SIGKILL at a
// random point; the parent reopens and checks every acknowledged commit, atomicity and pages.
#include <unistd.h>

#include <array>
#include <random>

#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/btree/check.h"
#include "core/kernel/src/testing/killed_child.h"

namespace zorvial::engine::testing {
namespace store_crash_test {

using kernel::testing::KilledChild;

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
  std::array<uint32_t, kValuePages> reported;
  std::copy(pages.begin(), pages.end(), reported.begin());
  if (write(ack_fd, reported.data(), sizeof reported) != sizeof reported) _exit(6);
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
  KilledChild child([&](int ack_fd) { commit_forever(dir, sync, ack_fd, run); });
  std::array<uint32_t, kValuePages> pages;
  auto first_pages = child.next<std::array<uint32_t, kValuePages>>();
  ASSERT_TRUE(first_pages) << "the child never committed its pages";
  pages = *first_pages;
  // Let it run for a random number of acknowledged commits, then kill it mid-flight.
  uint64_t target = std::uniform_int_distribution<uint64_t>(1, 400)(rng);
  uint64_t acked = 0;
  while (acked < target) {
    auto k = child.next<uint64_t>();
    if (!k) break;
    acked = *k;
  }
  usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
  std::string ended = child.kill_and_reap();
  ASSERT_EQ(ended, "") << "the child ended by itself";
  // Acknowledgements already in the pipe were made before the kill.
  while (auto k = child.next<uint64_t>()) acked = *k;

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
    KilledChild child([&](int report_fd) {
      for (uint32_t n = 0;; ++n) {
        if (write(report_fd, &n, sizeof n) != sizeof n) _exit(6);
        auto db = open_database(tmp.sub("db" + std::to_string(n)), config_with(SyncMode::Normal));
        if (!db) _exit(3);
      }
    });
    auto first = child.next<uint32_t>();
    ASSERT_TRUE(first) << "the child never started";
    uint32_t started = *first;
    usleep(std::uniform_int_distribution<int>(0, 20000)(rng));
    ASSERT_EQ(child.kill_and_reap(), "") << "the child ended by itself";
    while (auto n = child.next<uint32_t>()) started = *n;
    for (uint32_t i = 0; i <= started; ++i) {
      SCOPED_TRACE(i);
      auto db = open_database(tmp.sub("db" + std::to_string(i)), config_with(SyncMode::Normal));
      ASSERT_TRUE(db) << db.error().display();
      EXPECT_TRUE(db->header().has_value());
      ASSERT_TRUE(verify_all_pages(db->store()));
    }
  }
}

}  // namespace store_crash_test
}  // namespace zorvial::engine::testing
