// Bulk builds through the store: the new tree survives commit and reopen, a failed build
// poisons the store, and no scratch file outlives the build.
#include <filesystem>

#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/btree/check.h"

namespace zorvial::engine::testing {
namespace store_bulk_test {

using kernel::AppendHint;
using kernel::BulkEntry;
using kernel::BulkSource;

// The build, the tree check and the lookups must all be given the same tree id.
constexpr uint16_t kIndexTree = 7;

// Keys "k" + 8-byte big-endian n for n in [0, count), each with an 8-byte value; `dup_at`
// repeats one key to make the input invalid.
class CountingSource final : public BulkSource {
 public:
  // The default dup_at lies far beyond the counts used here, so no key is repeated unless asked
  // for.
  CountingSource(uint64_t count, uint64_t dup_at = UINT64_MAX) : count_(count), dup_at_(dup_at) {}
  std::optional<BulkEntry> next() override {
    if (at_ == count_) return std::nullopt;
    // Position dup_at_ gives the previous key again: with 3000, positions 2999 and 3000 both yield
    // key 2999, and key 3000 never appears. Position 0 has no predecessor, so a dup_at of 0 has no
    // effect.
    uint64_t n = at_ == dup_at_ && at_ > 0 ? at_ - 1 : at_;
    ++at_;
    // Key and value are kept in members, not locals, so their storage lasts beyond the return; the
    // following next() overwrites both.
    key_ = key_of(n);
    kernel::store_be(value_, n * 3);
    return BulkEntry{key_, kernel::Bytes(value_, 8), false};
  }
  static kernel::ByteVec key_of(uint64_t n) {
    kernel::ByteVec k(9, 'k');
    // Big-endian bytes sort in numeric order, so counting up gives ascending keys. Byte 0 keeps
    // the 'k' and bytes 1 to 8 take n.
    kernel::store_be(k.data() + 1, n);
    return k;
  }

 private:
  uint64_t count_, dup_at_, at_ = 0;
  kernel::ByteVec key_;
  uint8_t value_[8];
};

bool empty_dir(const std::string& dir) {
  // A missing directory passes too, so it does not matter whether a build removes its scratch
  // directory or only empties it.
  return !std::filesystem::exists(dir) || std::filesystem::is_empty(dir);
}

TEST(StoreBulkTest, BuiltTreeSurvivesCommitAndReopen) {
  TempDir tmp;
  std::string dir = tmp.sub("db"), scratch = tmp.sub("scratch");
  constexpr uint64_t kCount = 100000;
  uint32_t root = 0;
  {
    Database db = open_ok(dir);
    CountingSource source(kCount);
    auto built = db.store().bulk_build(kIndexTree, source, scratch);
    ASSERT_TRUE(built) << built.error().display();
    EXPECT_EQ(built->entries, kCount);
    // The root is carried out of the block because the tree is found by it after the reopen.
    root = built->root;
    ASSERT_TRUE(db.store().commit());
    EXPECT_TRUE(empty_dir(scratch));
  }
  Database db = open_ok(dir);
  PageWalStore& s = db.store();
  auto report = kernel::check_tree(s.pool(), root, kIndexTree);
  EXPECT_TRUE(report.ok()) << report.problem;
  EXPECT_EQ(report.entries, kCount);
  AppendHint hint{};
  uint64_t hits = 0, attempts = 0;
  kernel::BTree tree(s.pool(), hint, hits, attempts, nullptr, root, kIndexTree);
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{4999}, kCount - 1}) {
    auto v = tree.get(CountingSource::key_of(n));
    ASSERT_TRUE(v && *v) << n;
    EXPECT_EQ(kernel::load_be<uint64_t>((*v)->data()), n * 3);
  }
  // Keys end at kCount - 1, so this lookup must succeed and hold no value.
  EXPECT_FALSE(tree.get(CountingSource::key_of(kCount))->has_value());
}

TEST(StoreBulkTest, DuplicateKeyPoisonsTheStoreAndLeavesNoScratch) {
  TempDir tmp;
  std::string dir = tmp.sub("db"), scratch = tmp.sub("scratch");
  Database db = open_ok(dir);
  CountingSource source(5000, 3000);
  auto built = db.store().bulk_build(kIndexTree, source, scratch);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind(), KernelError::Kind::DuplicateKey);
  EXPECT_TRUE(db.store().poisoned());
  EXPECT_TRUE(empty_dir(scratch));
  uint8_t key[] = {0xF0, 1};
  // The put goes through main_put, not the failed index build, which shows that poisoning covers
  // the whole store.
  EXPECT_EQ(db.store().main_put(kernel::Bytes(key, 2), kernel::Bytes(key, 2)).error().kind(),
            KernelError::Kind::StorePoisoned);
}

TEST(StoreBulkTest, EmptyInputBuildsNothingAndRefusedStoresDoNothing) {
  TempDir tmp;
  std::string dir = tmp.sub("db"), scratch = tmp.sub("scratch");
  Database db = open_ok(dir);
  CountingSource none(0);
  auto built = db.store().bulk_build(kIndexTree, none, scratch);
  ASSERT_TRUE(built);
  // Root 0 stands for no tree here.
  EXPECT_EQ(built->root, 0u);
  EXPECT_FALSE(std::filesystem::exists(scratch));
  EXPECT_FALSE(db.store().poisoned());
  // Poisoned by hand, so that the refusal below comes from the store's state; the ten entries
  // themselves are valid.
  db.store().poison();
  CountingSource some(10);
  EXPECT_EQ(db.store().bulk_build(kIndexTree, some, scratch).error().kind(),
            KernelError::Kind::StorePoisoned);
}

}  // namespace store_bulk_test
}  // namespace zorvial::engine::testing
