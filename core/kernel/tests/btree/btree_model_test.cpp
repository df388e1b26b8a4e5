// A seeded model test: random puts, replacements and deletes against std::map, with lookups,
// scans, seeks and walks compared throughout and the tree checker run at intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "core/kernel/src/btree/btree.h"
#include "core/kernel/src/btree/check.h"
#include "core/kernel/src/testing/memory_pager.h"

namespace zorvial::kernel {
namespace btree_model_test {

struct KeyLess {
  bool operator()(const ByteVec& a, const ByteVec& b) const { return compare_keys(a, b) < 0; }
};
using Model = std::map<ByteVec, ByteVec, KeyLess>;

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_ = std::make_shared<testing::MemoryPager>(true);
    pool_ = std::move(*BufferPool::create(mem_, 512 * PAGE_SIZE));
    pool_->set_extent(2);  // pages 0 and 1 hold the store's metadata
    auto t = BTree::create(*pool_, 1, hint_, hits_, attempts_);
    ASSERT_TRUE(t);
    tree_.emplace(*t);
    cache_.enabled = true;
    tree_->path_cache = &cache_;
  }

  ByteVec random_key() {
    uint32_t shape = rng_() % 100;
    size_t len;
    if (shape < 2) {
      len = 0;
    } else if (shape < 8) {
      ByteVec k{uint8_t(0x81 + rng_() % 8)};
      size_t n = k[0] & 0x0F;
      if (rng_() % 4 == 0) n = rng_() % 9;  // near-misses of the compact integer shape
      for (size_t i = 0; i < n; ++i) k.push_back(uint8_t(rng_() % 3));
      return k;
    } else if (shape < 11) {
      len = 4000 + rng_() % 37;  // up to the 4036-byte limit
    } else if (shape < 16) {
      len = 49 + rng_() % 200;  // separators longer than a fence
    } else {
      len = 1 + rng_() % 12;
    }
    ByteVec k(len);
    for (auto& b : k) b = uint8_t("abcdz\x81\xff"[rng_() % 7]);
    if (len > 0 && shape >= 16) k[0] = uint8_t('a' + rng_() % 4);
    return k;
  }

  ByteVec random_value(size_t key_len) {
    static const size_t kEdges[] = {0, 4046, 4047, 4050, 4051, 8101};
    uint32_t shape = rng_() % 100;
    size_t len;
    if (shape < 10)
      len = kEdges[rng_() % 6];
    else if (shape < 14)
      len = 4052 - 4 - key_len + (rng_() % 3) - 1 + (key_len > 4048 ? 4 : 0);  // the inline edge
    else if (shape < 30)
      len = 200 + rng_() % 1200;
    else
      len = rng_() % 60;
    if (len > 20000) len = 0;
    ByteVec v(len);
    for (auto& b : v) b = uint8_t(rng_());
    return v;
  }

  void expect_scans_match() {
    // Forward with next/step.
    auto cur = tree_->seek({});
    ASSERT_TRUE(cur);
    auto it = model_.begin();
    for (;;) {
      auto e = cur->next();
      ASSERT_TRUE(e) << e.error().display();
      if (!*e) break;
      ASSERT_NE(it, model_.end());
      ASSERT_TRUE(keys_equal((*e)->key, it->first));
      ASSERT_TRUE(keys_equal((*e)->value, it->second));
      cur->step();
      ++it;
    }
    ASSERT_EQ(it, model_.end());
    // Forward with owned entries.
    auto cur2 = tree_->seek({});
    ASSERT_TRUE(cur2);
    size_t count = 0;
    for (auto mi = model_.begin();; ++mi) {
      auto e = cur2->next_entry();
      ASSERT_TRUE(e);
      if (!*e) {
        ASSERT_EQ(mi, model_.end());
        break;
      }
      ASSERT_NE(mi, model_.end());
      ASSERT_EQ((*e)->key, mi->first);
      ASSERT_EQ((*e)->value, mi->second);
      ++count;
    }
    // Reverse from above every key.
    auto rev = tree_->last_entry(ByteVec(4100, 0xFF));
    ASSERT_TRUE(rev);
    auto ri = model_.rbegin();
    for (;;) {
      auto e = BTree::seek_back(*rev);
      ASSERT_TRUE(e) << e.error().display();
      if (!*e) break;
      ASSERT_NE(ri, model_.rend());
      ASSERT_TRUE(keys_equal((*e)->key, ri->first));
      ASSERT_TRUE(keys_equal((*e)->value, ri->second));
      rev->step();
      ++ri;
    }
    ASSERT_EQ(ri, model_.rend());
  }

  void expect_seeks_match() {
    for (int round = 0; round < 20; ++round) {
      ByteVec target = random_key();
      size_t want = rng_() % 30;
      // A walk from a seek, stopped after `want` entries.
      auto cur = tree_->seek(target);
      ASSERT_TRUE(cur);
      auto mi = model_.lower_bound(target);
      size_t seen = 0;
      bool mismatch = false;
      auto visit = [&](Bytes k, Bytes v) {
        if (mi == model_.end() || !keys_equal(k, mi->first) || !keys_equal(v, mi->second))
          mismatch = true;
        else
          ++mi;
        return ++seen >= want ? WalkStep::kStop : WalkStep::kContinue;
      };
      if (want > 0) {
        ASSERT_TRUE(std::move(*cur).walk(visit));
      }
      EXPECT_FALSE(mismatch);
      // advance to a second target, then current.
      auto cur2 = tree_->seek(target);
      ASSERT_TRUE(cur2);
      ByteVec later = random_key();
      if (compare_keys(later, target) < 0) std::swap(later, target);
      ASSERT_TRUE(cur2->advance(later));
      auto e = cur2->current();
      ASSERT_TRUE(e);
      auto expect = model_.lower_bound(later);
      if (expect == model_.end()) {
        EXPECT_FALSE(*e);
      } else {
        ASSERT_TRUE(*e);
        EXPECT_TRUE(keys_equal((*e)->key, expect->first));
        EXPECT_TRUE(keys_equal((*e)->value, expect->second));
      }
      // A reverse cursor bounded by the target.
      auto rev = tree_->last_entry(target);
      ASSERT_TRUE(rev);
      auto back = BTree::seek_back(*rev);
      ASSERT_TRUE(back);
      auto below = model_.lower_bound(target);
      if (below == model_.begin()) {
        EXPECT_FALSE(*back);
      } else {
        --below;
        ASSERT_TRUE(*back);
        EXPECT_TRUE(keys_equal((*back)->key, below->first));
      }
    }
  }

  void check() {
    TreeReport r = check_tree(*pool_, tree_->root, 1, &cache_, &hint_);
    ASSERT_TRUE(r.ok()) << r.problem;
    ASSERT_EQ(r.entries, model_.size());
    // Every page is in the tree, on the free list, or one of the two reserved pages.
    ASSERT_EQ(r.pages.size() + mem_->free_pages().size() + 2, pool_->extent());
  }

  // ZV_MODEL_SEED replays another seed.
  std::mt19937 rng_{std::getenv("ZV_MODEL_SEED")
                        ? uint32_t(std::atoll(std::getenv("ZV_MODEL_SEED")))
                        : 20261215u};
  std::shared_ptr<testing::MemoryPager> mem_;
  std::unique_ptr<BufferPool> pool_;
  AppendHint hint_;
  uint64_t hits_ = 0, attempts_ = 0;
  PathCache cache_;
  std::optional<BTree> tree_;
  Model model_;
};

TEST_F(ModelTest, RandomPutsReplacementsAndDeletesAgreeWithAMap) {
  constexpr int kOps = 24000;
  for (int op = 1; op <= kOps; ++op) {
    uint32_t what = rng_() % 100;
    // Grow for the first half, shrink in the second.
    uint32_t delete_share = op < kOps / 2 ? 25 : 60;
    if (what < delete_share && !model_.empty()) {
      ByteVec key;
      if (rng_() % 5 == 0) {
        key = random_key();
      } else {
        auto it = model_.lower_bound(random_key());
        if (it == model_.end()) it = model_.begin();
        key = it->first;
      }
      auto r = tree_->remove(key);
      ASSERT_TRUE(r) << "op " << op << ": " << r.error().display();
      ASSERT_EQ(*r, model_.erase(key) == 1) << "op " << op;
    } else {
      ByteVec key;
      if (what < delete_share + 15 && !model_.empty()) {
        auto it = model_.lower_bound(random_key());
        key = it == model_.end() ? model_.begin()->first : it->first;
      } else {
        key = random_key();
      }
      ByteVec value = random_value(key.size());
      auto r = tree_->put(key, value);
      ASSERT_TRUE(r) << "op " << op << ": " << r.error().display() << " key " << key.size()
                     << " value " << value.size();
      model_[key] = value;
    }
    if (op % 97 == 0) {
      auto it = model_.lower_bound(random_key());
      if (it != model_.end()) {
        auto g = tree_->get(it->first);
        ASSERT_TRUE(g && *g);
        ASSERT_EQ(**g, it->second);
        // The view road: the same bytes, borrowed from the pinned leaf, or from the spill buffer
        // with no page held for an out-of-line value.
        ReadPin leaf;
        ByteVec spill;
        auto view = tree_->get_view(it->first, leaf, spill);
        ASSERT_TRUE(view && *view);
        EXPECT_TRUE(std::ranges::equal(**view, it->second));
        EXPECT_EQ(pool_->pinned_frames(), leaf ? 1u : 0u);
        EXPECT_EQ(bool(leaf), spill.empty());
        leaf.release();
      }
      ByteVec absent = random_key();
      absent.push_back(0x00);
      auto g = tree_->get(absent);
      ASSERT_TRUE(g);
      EXPECT_EQ(g->has_value(), model_.count(absent) == 1);
    }
    if (op % 3000 == 0) {
      ASSERT_NO_FATAL_FAILURE(check()) << "op " << op;
      ASSERT_NO_FATAL_FAILURE(expect_scans_match()) << "op " << op;
      ASSERT_NO_FATAL_FAILURE(expect_seeks_match()) << "op " << op;
    }
    ASSERT_EQ(pool_->pinned_frames(), 0u);
  }
  ASSERT_NO_FATAL_FAILURE(check());

  // Deleting everything frees every overflow page. Separators of thousands of bytes can leave
  // interior pages with a single child whose empty leaf has no sibling to merge with, so the
  // tree need not shrink to one leaf here; the small-key test below checks that it does.
  while (!model_.empty()) {
    auto key = model_.begin()->first;
    auto r = tree_->remove(key);
    ASSERT_TRUE(r && *r);
    model_.erase(model_.begin());
  }
  ASSERT_NO_FATAL_FAILURE(check());
  TreeReport r = check_tree(*pool_, tree_->root, 1, &cache_, &hint_);
  EXPECT_EQ(r.overflow_pages, 0u);
}

TEST_F(ModelTest, AscendingAndDescendingLoadsStayBalanced) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 6000; ++i) {
      int n = round == 0 ? i : 100000 - i;
      ByteVec key{uint8_t('k'), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
      ByteVec value(40 + i % 90, uint8_t(i));
      ASSERT_TRUE(tree_->put(key, value));
      model_[key] = value;
    }
    ASSERT_NO_FATAL_FAILURE(check());
    ASSERT_NO_FATAL_FAILURE(expect_scans_match());
  }
  // The ascending round went through the fast paths almost every time.
  EXPECT_GT(hits_ + cache_.fast_inserts, 5900u);

  // Deleting everything, in an order that is neither ascending nor descending, leaves an
  // empty root leaf and every other page on the free list.
  std::vector<ByteVec> keys;
  for (auto& [k, v] : model_) keys.push_back(k);
  std::shuffle(keys.begin(), keys.end(), rng_);
  for (size_t i = 0; i < keys.size(); ++i) {
    auto r = tree_->remove(keys[i]);
    ASSERT_TRUE(r && *r);
    model_.erase(keys[i]);
    if (i % 2000 == 0) {
      ASSERT_NO_FATAL_FAILURE(check());
    }
  }
  TreeReport r = check_tree(*pool_, tree_->root, 1, &cache_, &hint_);
  ASSERT_TRUE(r.ok()) << r.problem;
  EXPECT_EQ(r.leaves, 1u);
  EXPECT_EQ(r.entries, 0u);
  EXPECT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(mem_->free_pages().size() + 3, pool_->extent());
}

}  // namespace btree_model_test
}  // namespace zorvial::kernel
