#include <gtest/gtest.h>

#include <random>

#include "core/kernel/src/btree/btree.h"
#include "core/kernel/src/btree/check.h"
#include "core/kernel/src/btree/path_cache.h"
#include "core/kernel/src/testing/memory_pager.h"

namespace zorvial::kernel {
namespace btree_path_cache_test {

ByteVec k(const char* s) { return ByteVec(s, s + std::strlen(s)); }

KeyFences fences(const char* low, const char* high) {
  KeyFences f;
  if (low) f.set_low(k(low));
  if (high) f.set_high(k(high));
  return f;
}

class PathCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { cache_.enabled = true; }
  std::optional<uint32_t> leaf_for(uint16_t tree, const char* key) {
    auto hit = cache_.lookup(tree, k(key));
    return hit ? std::optional<uint32_t>(hit->leaf) : std::nullopt;
  }
  PathCache cache_;
};

TEST_F(PathCacheTest, RangesFirstBytesAndOverlap) {
  cache_.remember(1, k("ab"), 10, 11, fences("aa", "am"));
  cache_.remember(1, k("ax"), 11, 12, fences("am", "b"));
  EXPECT_EQ(leaf_for(1, "ac"), 10u);
  EXPECT_EQ(leaf_for(1, "am"), 11u);  // the high fence is exclusive
  EXPECT_EQ(leaf_for(1, "a"), std::nullopt);
  EXPECT_EQ(leaf_for(2, "ac"), std::nullopt);  // another tree
  // Inside the fences but with another first byte.
  cache_.remember(1, k("c"), 20, 0, fences(nullptr, nullptr));
  EXPECT_EQ(leaf_for(1, "ac"), 10u);
  EXPECT_EQ(leaf_for(1, "cz"), 20u);
  EXPECT_EQ(leaf_for(1, "b"), std::nullopt);
  // A range overlapping both 'a' entries clears both.
  cache_.remember(1, k("al"), 30, 0, fences("ak", "an"));
  EXPECT_EQ(leaf_for(1, "ac"), std::nullopt);
  EXPECT_EQ(leaf_for(1, "ax"), std::nullopt);
  EXPECT_EQ(leaf_for(1, "al"), 30u);
  EXPECT_EQ(cache_.misses, 5u);
}

TEST_F(PathCacheTest, ReplacementAndInvalidation) {
  for (uint32_t i = 0; i < 16; ++i) {
    char key[3] = {char('a' + i), 'x', 0};
    cache_.remember(1, k(key), 100 + i, 0, fences(nullptr, nullptr));
  }
  EXPECT_EQ(leaf_for(1, "ax"), 100u);  // 'a' is now the most recent
  cache_.remember(1, k("zz"), 200, 0, fences(nullptr, nullptr));
  EXPECT_EQ(leaf_for(1, "bx"), std::nullopt);  // the least recent entry went
  EXPECT_EQ(leaf_for(1, "ax"), 100u);
  EXPECT_EQ(leaf_for(1, "zz"), 200u);
  cache_.remember(2, k("ax"), 300, 0, fences(nullptr, nullptr));
  cache_.invalidate_tree(1);
  EXPECT_EQ(leaf_for(1, "ax"), std::nullopt);
  EXPECT_EQ(leaf_for(2, "ax"), 300u);
  cache_.invalidate_page(2, 300);
  EXPECT_EQ(leaf_for(2, "ax"), std::nullopt);
  // Fences over 48 bytes are never stored; a disabled cache stores nothing.
  KeyFences long_fence;
  long_fence.set_high(ByteVec(49, 'a'));
  EXPECT_FALSE(long_fence.cacheable);
  cache_.remember(1, k("a"), 400, 0, long_fence);
  cache_.enabled = false;
  cache_.remember(1, k("b"), 401, 0, fences(nullptr, nullptr));
  cache_.enabled = true;
  EXPECT_EQ(leaf_for(1, "a"), std::nullopt);
  EXPECT_EQ(leaf_for(1, "b"), std::nullopt);
}

TEST(PathCacheTree, RandomInsertsTakeTheFastPathAndStaySound) {
  auto mem = std::make_shared<testing::MemoryPager>(true);
  auto pool = std::move(*BufferPool::create(mem, 256 * PAGE_SIZE));
  pool->set_extent(2);
  AppendHint hint;
  uint64_t hits = 0, attempts = 0;
  BTree tree = *BTree::create(*pool, 1, hint, hits, attempts);
  PathCache cache;
  cache.enabled = true;
  tree.path_cache = &cache;
  std::mt19937 rng(3);
  for (int i = 0; i < 5000; ++i) {
    ByteVec key(6);
    key[0] = uint8_t('a' + rng() % 3);
    for (size_t b = 1; b < key.size(); ++b) key[b] = uint8_t(rng());
    ASSERT_TRUE(tree.put(key, ByteVec(rng() % 200, 1)));
    if (i % 1000 == 0) {
      TreeReport r = check_tree(*pool, tree.root, 1, &cache, &hint);
      ASSERT_TRUE(r.ok()) << r.problem;
    }
  }
  EXPECT_GT(cache.fast_inserts, 500u);
  // An empty key never consults the cache and counts as a miss.
  uint64_t misses = cache.misses;
  ASSERT_TRUE(tree.put({}, ByteVec{1}));
  EXPECT_EQ(cache.misses, misses + 1);
  TreeReport r = check_tree(*pool, tree.root, 1, &cache, &hint);
  ASSERT_TRUE(r.ok()) << r.problem;
  EXPECT_EQ(r.entries, 5001u);
}

// A cache hit whose leaf fails a check sends the put to the write descent, even when the
// append hint would take the key; the descent then re-learns the leaf.
TEST(PathCacheTree, FailedHitTakesTheDescentNotTheAppendHint) {
  auto mem = std::make_shared<testing::MemoryPager>(true);
  auto pool = std::move(*BufferPool::create(mem, 64 * PAGE_SIZE));
  pool->set_extent(2);
  AppendHint hint;
  uint64_t hits = 0, attempts = 0;
  BTree tree = *BTree::create(*pool, 1, hint, hits, attempts);
  PathCache cache;
  cache.enabled = true;
  tree.path_cache = &cache;
  ASSERT_TRUE(tree.put(k("a1"), k("v")));
  ASSERT_TRUE(tree.put(k("a2"), k("v")));
  const uint32_t leaf = tree.root;
  ASSERT_EQ(hint.present, 1u);
  ASSERT_EQ(hint.page, leaf);

  // The one leaf is rightmost (link 0); the entry records a wrong right sibling.
  cache.remember(1, k("a"), leaf, 99, KeyFences{});
  const uint64_t fast = cache.fast_inserts, hits_before = hits, attempts_before = attempts;
  ASSERT_TRUE(tree.put(k("a3"), k("v")));
  EXPECT_EQ(cache.fast_inserts, fast);
  EXPECT_EQ(attempts, attempts_before) << "the append hint was tried after a failed hit";
  EXPECT_EQ(hits, hits_before);
  EXPECT_EQ(hint.present, 1u);
  EXPECT_EQ(hint.page, leaf);
  auto relearned = cache.lookup(1, k("a4"));
  ASSERT_TRUE(relearned);
  EXPECT_EQ(relearned->leaf, leaf);
  EXPECT_EQ(relearned->right_sibling, 0u);
  EXPECT_EQ(*tree.get(k("a3")), k("v"));
  TreeReport r = check_tree(*pool, tree.root, 1, &cache, &hint);
  ASSERT_TRUE(r.ok()) << r.problem;
  EXPECT_EQ(r.entries, 3u);
}

}  // namespace btree_path_cache_test
}  // namespace zorvial::kernel
