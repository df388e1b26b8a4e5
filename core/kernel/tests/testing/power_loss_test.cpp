#include "core/kernel/src/testing/power_loss.h"

#include <gtest/gtest.h>

#include "core/kernel/src/testing/memory_pager.h"

namespace zorvial::kernel::testing {
namespace power_loss_test {

using Model = PowerLossLog::Model;

std::vector<uint8_t> bytes_of(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

struct Fixture {
  std::shared_ptr<PowerLossLog> log = PowerLossLog::make();
  std::shared_ptr<MemoryPager> a_file = std::make_shared<MemoryPager>();
  std::shared_ptr<MemoryPager> b_file = std::make_shared<MemoryPager>();
  std::shared_ptr<PowerLossPager> a, b;

  // a: 1024 bytes of 1 synced, then 1024 bytes of 2 at 512 pending; b: 512 bytes of 3 pending,
  // then cut to 100.
  Fixture() {
    a_file->set_contents(bytes_of(1024, 1));
    a = *log->wrap("a", a_file);
    b = *log->wrap("b", b_file);
    auto two = bytes_of(1024, 2), three = bytes_of(512, 3);
    EXPECT_TRUE(a->write_at(two.data(), two.size(), 512));
    EXPECT_TRUE(b->write_at(three.data(), three.size(), 0));
    EXPECT_TRUE(b->set_len(100));
  }
};

TEST(PowerLossLog, ModelsBuildTheFilesAPowerLossLeaves) {
  Fixture f;
  std::vector<uint8_t> a_kept = bytes_of(1536, 2);
  std::fill(a_kept.begin(), a_kept.begin() + 512, 1);

  auto dropped = f.log->crash_state(Model::DropAll, 1);
  EXPECT_EQ(dropped["a"], bytes_of(1024, 1));
  EXPECT_TRUE(dropped["b"].empty());

  auto kept = f.log->crash_state(Model::KeepAll, 1);
  EXPECT_EQ(kept["a"], a_kept);
  EXPECT_EQ(kept["b"], bytes_of(100, 3));
  EXPECT_EQ(kept["a"], f.a_file->contents());  // the live file saw every write

  // The last operation (b's cut) is a length change: torn-last keeps everything.
  EXPECT_EQ(f.log->crash_state(Model::TornLast, 1), kept);

  // An ordered prefix is always one of the four states in issue order.
  for (uint64_t seed = 0; seed < 16; ++seed) {
    auto s = f.log->crash_state(Model::OrderedPrefix, seed);
    bool a_done = s["a"] == a_kept;
    if (!a_done) {
      EXPECT_EQ(s["a"], bytes_of(1024, 1));
      EXPECT_TRUE(s["b"].empty());
    }
  }

  // A random subset keeps whole sectors: every byte of a is its old or its new value, and some
  // seed keeps a later operation while dropping an earlier one.
  bool out_of_order = false;
  for (uint64_t seed = 0; seed < 64; ++seed) {
    auto s = f.log->crash_state(Model::RandomSubset, seed);
    ASSERT_GE(s["a"].size(), 1024u);
    for (size_t sector = 0; sector * 512 < s["a"].size(); ++sector) {
      uint8_t first = s["a"][sector * 512];
      for (size_t i = sector * 512; i < std::min(s["a"].size(), (sector + 1) * 512); ++i)
        ASSERT_EQ(s["a"][i], first);
    }
    if (s["a"].size() == 1024 && s["a"][512] == 1 && !s["b"].empty()) out_of_order = true;
  }
  EXPECT_TRUE(out_of_order);
}

TEST(PowerLossLog, SyncMakesPendingWritesDurableAndACrashStopsEverything) {
  Fixture f;
  ASSERT_TRUE(f.a->sync());
  EXPECT_EQ(f.log->crash_state(Model::DropAll, 0)["a"].size(), 1536u);

  f.log->crash_at(2);
  auto one = bytes_of(600, 9);
  ASSERT_TRUE(f.a->write_at(one.data(), one.size(), 0));
  EXPECT_FALSE(f.a->write_at(one.data(), one.size(), 1000));  // the crash: recorded, failed
  EXPECT_TRUE(f.log->crashed());
  EXPECT_FALSE(f.a->write_at(one.data(), one.size(), 0));
  EXPECT_FALSE(f.a->sync());
  EXPECT_EQ(f.log->operations(), 2u);

  // Torn last: the crashing write persists as a prefix of its sectors, never whole.
  for (uint64_t seed = 0; seed < 8; ++seed) {
    auto s = f.log->crash_state(Model::TornLast, seed)["a"];
    EXPECT_EQ(s[0], 9);
    EXPECT_LT(s.size(), 1600u);  // its last sector (past the old end) never persists
  }
}

}  // namespace power_loss_test
}  // namespace zorvial::kernel::testing
