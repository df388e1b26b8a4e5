#include "core/kernel/src/btree/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "core/kernel/src/btree/check.h"
#include "core/kernel/src/testing/memory_pager.h"

namespace zorvial::kernel {
namespace btree_test {

using testing::FaultPager;
using testing::MemoryPager;

ByteVec fill(size_t n, uint8_t b) { return ByteVec(n, b); }
ByteVec text(const char* s) { return ByteVec(s, s + std::strlen(s)); }
ByteVec numbered(int i, size_t len = 8) {
  ByteVec k(len, 'k');
  k[len - 3] = uint8_t(i >> 16), k[len - 2] = uint8_t(i >> 8), k[len - 1] = uint8_t(i);
  return k;
}

class BTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { make(); }
  void make(uint64_t frames = 256) {
    mem_ = std::make_shared<MemoryPager>(true);
    fault_ = std::make_shared<FaultPager>(mem_);
    pool_ = std::move(*BufferPool::create(fault_, frames * PAGE_SIZE));
    pool_->set_extent(2);
    tree_.emplace(*BTree::create(*pool_, 1, hint_, hits_, attempts_));
  }
  // A fresh pool over the same pages, so that every page is read from the pager again.
  void reopen(uint64_t frames = 256) {
    ASSERT_TRUE(pool_->flush_all());
    uint32_t extent = pool_->extent(), root = tree_->root;
    pool_ = std::move(*BufferPool::create(fault_, frames * PAGE_SIZE));
    pool_->set_extent(extent);
    hint_ = {};
    tree_.emplace(*pool_, hint_, hits_, attempts_, nullptr, root, 1);
  }
  void put(Bytes k, Bytes v) { ASSERT_TRUE(tree_->put(k, v)) << k.size() << "/" << v.size(); }
  std::optional<ByteVec> get(Bytes k) {
    auto r = tree_->get(k);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : std::nullopt;
  }
  // A copy of the leaf record of key.
  ByteVec record_of(Bytes key) {
    auto leaf = tree_->find_leaf(key);
    auto pin = pool_->read(leaf->leaf);
    uint16_t s = Page::lower_bound(pin->bytes(), key);
    Bytes r = Page::slot(pin->bytes(), s);
    return ByteVec(r.begin(), r.end());
  }
  std::vector<std::pair<uint32_t, uint64_t>> chain_of(Bytes key) {
    return *collect_overflow_chain(*pool_, record_of(key));
  }
  void poke_u32(uint32_t page, size_t offset, uint32_t v) {
    auto g = pool_->pin_mut(page);
    ASSERT_TRUE(g);
    store_u32(g->bytes() + offset, v);
  }
  void check() {
    TreeReport r = check_tree(*pool_, tree_->root, 1, tree_->path_cache, &hint_);
    ASSERT_TRUE(r.ok()) << r.problem;
  }
  static void expect_corrupt(const KernelError& e, const char* why) {
    EXPECT_EQ(e.kind(), KernelError::Kind::Corrupt) << e.display();
    EXPECT_STREQ(e.why(), why);
  }
  // Keys "k..." with 100-byte values until the tree has an interior root.
  void grow(int n = 300) {
    for (int i = 0; i < n; ++i) put(numbered(i), fill(100, uint8_t(i)));
  }

  std::shared_ptr<MemoryPager> mem_;
  std::shared_ptr<FaultPager> fault_;
  std::unique_ptr<BufferPool> pool_;
  AppendHint hint_;
  uint64_t hits_ = 0, attempts_ = 0;
  std::optional<BTree> tree_;
};

TEST(BTreeRecords, FormsAndEncoders) {
  struct Case {
    ByteVec key, value;
    bool compact;
    ByteVec want;
  } cases[] = {
      {{0x81, 0x00}, {7}, true, {0xFF, 0x81, 0x00, 7}},         // compact integer
      {{0x82, 0x01}, {}, true, {0x02, 0x40, 0x82, 0x01}},       // 0x82 announces 3 bytes
      {{}, {9}, true, {0x00, 0x40, 9}},                         // empty key, header 0x4000
      {{'a', 'b'}, {'c'}, false, {2, 0, 'a', 'b', 1, 0, 'c'}},  // full form
      {{0x81, 0x00}, {7}, false, {2, 0, 0x81, 0x00, 1, 0, 7}},
  };
  for (const Case& c : cases) {
    ByteVec rec = encode_leaf_record(c.key, c.value, c.compact);
    EXPECT_EQ(rec, c.want);
    LeafRecord parsed = parse_leaf_record(rec);
    EXPECT_TRUE(keys_equal(parsed.key, c.key));
    EXPECT_TRUE(keys_equal(parsed.value, c.value));
    EXPECT_FALSE(parsed.overflow);
  }
  ByteVec marker = encode_marker({8101, 7, 0xDEADBEEF});
  ByteVec over = encode_overflow_record(text("key"), marker);
  EXPECT_EQ(over.size(), 3u + 16);
  LeafRecord parsed = parse_leaf_record(over);
  EXPECT_TRUE(parsed.overflow);
  EXPECT_EQ(decode_marker(parsed.value).first_page, 7u);
  EXPECT_EQ(encode_interior_record(text("ab"), 0x01020304), (ByteVec{2, 0, 'a', 'b', 4, 3, 2, 1}));
  EXPECT_LT(compare_keys(text("ab"), text("abc")), 0);
  EXPECT_GT(compare_keys(ByteVec{0xFF}, text("abc")), 0);
}

// The key order against the standard library's bytewise order, over pairs that share prefixes
// of every length about the eight-byte steps and differ (or end) anywhere after them.
TEST(BTreeRecords, KeyOrderMatchesBytewiseOrder) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 4000; ++round) {
    const size_t shared = rng() % 20;
    ByteVec a(shared + rng() % 4), b;
    for (auto& byte : a) byte = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
    b.assign(a.begin(), a.begin() + std::ptrdiff_t(std::min(shared, a.size())));
    for (size_t extra = rng() % 4; extra > 0; --extra) b.push_back(static_cast<uint8_t>(rng()));
    const int want = std::ranges::lexicographical_compare(a, b)   ? -1
                     : std::ranges::lexicographical_compare(b, a) ? 1
                                                                  : 0;
    const int got = compare_keys(a, b);
    EXPECT_EQ((got > 0) - (got < 0), want) << round;
    EXPECT_EQ(keys_equal(a, b), want == 0) << round;
  }
}

TEST(BTreeRecords, SplitPointAndPartitionExamples) {
  using V = std::vector<uint64_t>;
  EXPECT_EQ(choose_split_point(V{1000, 1000, 1000, 1000, 1000}), 2u);
  EXPECT_EQ(choose_split_point(V{4000, 50, 4000}), 1u);
  EXPECT_EQ(choose_split_point(V{4000, 4000, 100}), std::nullopt);
  EXPECT_EQ(choose_split_point(V{100}), std::nullopt);

  struct Case {
    V sizes;
    size_t k;
    bool ok;
    V cuts;
  } cases[] = {
      {{2000, 2000, 2000}, 2, true, {0, 1, 3}},
      {{1500, 1500, 1500, 1500}, 3, true, {0, 1, 2, 4}},
      {{1000, 1000, 1000, 1000, 1000}, 2, true, {0, 2, 5}},
      {{100, 4000, 100}, 2, true, {0, 1, 2, 3}},
      {{100, 0, 100}, 2, false, {}},
      {{100, 4057}, 2, false, {}},
      {{100}, 2, false, {}},
  };
  V prefix, reach, minpages, cuts;
  for (const Case& c : cases) {
    EXPECT_EQ(partition_entries(c.sizes, c.k, prefix, reach, minpages, cuts), c.ok);
    if (c.ok) {
      EXPECT_EQ(cuts, c.cuts);
    }
  }
  EXPECT_TRUE(cuts_have_empty_page(V{0, 2, 2, 5}));
  EXPECT_FALSE(cuts_have_empty_page(V{0, 1, 2, 5}));
}

TEST_F(BTreeTest, InlineLimitAndOverflowChains) {
  struct Case {
    size_t key, value;
    size_t pages;  // overflow pages, 0 for inline
  } cases[] = {
      {1, 4047, 0},                   // 1 + 4047 + 4 = 4052 stays inline
      {2, 4047, 1},                   // one byte more goes out of line
      {3, 4050, 1},                   // exactly one chunk
      {4, 4051, 2},    {5, 8101, 3},  // 4050 / 4050 / 1
      {4030, 30, 1},                  // a long key forces a small value out of line
      {4036, 9000, 3},                // the longest key an out-of-line value allows
  };
  uint8_t tag = 0;
  for (const Case& c : cases) {
    ByteVec key = fill(c.key, ++tag);
    ByteVec value(c.value);
    for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i * 7 + tag);
    put(key, value);
    EXPECT_EQ(get(key), value);
    ByteVec rec = record_of(key);
    EXPECT_EQ(parse_leaf_record(rec).overflow, c.pages > 0);
    if (c.pages > 0) {
      EXPECT_EQ(rec.size(), c.key + 16);
    }
    EXPECT_EQ(chain_of(key).size(), c.pages);
  }
  EXPECT_EQ(record_of(fill(4030, 6)).size(), 4046u);
  // The chunks of an 8101-byte value.
  std::vector<uint16_t> counts;
  for (auto [page, gen] : chain_of(fill(5, 5))) {
    auto pin = pool_->read(page);
    counts.push_back(load_u16(pin->bytes() + 44));
  }
  EXPECT_EQ(counts, (std::vector<uint16_t>{4050, 4050, 1}));
  ASSERT_NO_FATAL_FAILURE(check());

  // Reopened, the consecutive chains are read straight from the pager.
  uint64_t height = check_tree(*pool_, tree_->root, 1).height;
  reopen();
  uint64_t reads = mem_->io_counters()->read_calls;
  EXPECT_EQ(get(fill(5, 5))->size(), 8101u);
  EXPECT_EQ(mem_->io_counters()->read_calls - reads, height + 1);  // the descent, then 3 pages
}

TEST_F(BTreeTest, RefusedPutChangesNothing) {
  put(text("a"), text("1"));
  uint32_t extent = pool_->extent();
  auto r = tree_->put(fill(4037, 'x'), fill(100, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), KernelError::Kind::TooLarge);
  EXPECT_EQ(pool_->extent(), extent);
  EXPECT_TRUE(mem_->free_pages().empty());
  EXPECT_EQ(get(fill(4037, 'x')), std::nullopt);
  put(fill(4036, 'x'), fill(100, 1));
  EXPECT_EQ(get(fill(4036, 'x')), fill(100, 1));
  // A key over 4046 bytes fits a leaf inline but no interior page: refused up front.
  extent = pool_->extent();
  EXPECT_EQ(tree_->put(fill(4047, 'y'), {}).error().kind(), KernelError::Kind::TooLarge);
  EXPECT_EQ(pool_->extent(), extent);
  put(fill(4046, 'y'), {});
  // Long keys everywhere: every split finds room for its separators.
  for (int i = 0; i < 60; ++i) put(fill(4040 + i % 7, uint8_t('a' + i % 26)), fill(i % 3, 1));
  ASSERT_NO_FATAL_FAILURE(check());
}

TEST_F(BTreeTest, ReplacingAndDeletingFreeChainsInOrder) {
  put(text("big"), fill(8101, 3));
  auto chain = chain_of(text("big"));
  put(text("big"), text("small"));  // replacement frees the old chain
  std::vector<uint32_t> freed;
  for (auto [p, g] : chain) freed.push_back(p);
  EXPECT_EQ(mem_->free_pages(), freed);
  put(text("big"), fill(5000, 4));  // reuses freed pages
  EXPECT_TRUE(mem_->free_pages().size() == 1);
  chain = chain_of(text("big"));
  auto before = mem_->free_pages();
  ASSERT_TRUE(*tree_->remove(text("big")));
  auto after = mem_->free_pages();
  ASSERT_EQ(after.size(), before.size() + chain.size());
  for (size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(after[before.size() + i], chain[i].first);
  EXPECT_EQ(get(text("big")), std::nullopt);
}

TEST_F(BTreeTest, OverflowDamageIsCorrupt) {
  ByteVec empty;
  EXPECT_EQ(*BTree::read_value(*pool_, encode_marker({0, 0, 0})), empty);
  expect_corrupt(BTree::read_value(*pool_, fill(11, 0)).error(), "overflow marker wrong size");
  ByteVec marker = *write_overflow_chain(*pool_, empty);  // one page holding no bytes
  EXPECT_EQ(decode_marker(marker).length, 0u);
  EXPECT_EQ(*BTree::read_value(*pool_, marker), empty);

  // An empty page pointing at itself: the walk counts steps up to the data extent.
  poke_u32(decode_marker(marker).first_page, 40, decode_marker(marker).first_page);
  expect_corrupt(BTree::read_value(*pool_, marker).error(), "overflow chain cycles");

  put(text("v"), fill(8101, 9));
  auto chain = chain_of(text("v"));
  // The last page points back at the first: more bytes than the marker's length.
  poke_u32(chain[2].first, 40, chain[0].first);
  expect_corrupt(tree_->get(text("v")).error(), "overflow length out of bounds");
  expect_corrupt(tree_->remove(text("v")).error(), "retired overflow chain bounds");
  poke_u32(chain[2].first, 40, 0);
  EXPECT_EQ(get(text("v")), fill(8101, 9));  // the record stayed

  {
    auto g = pool_->pin_mut(chain[1].first);
    g->bytes()[100] ^= 1;
  }
  expect_corrupt(tree_->get(text("v")).error(), "overflow value fails its checksum");
  expect_corrupt(tree_->remove(text("v")).error(),
                 "retired overflow whole-value checksum or length");
  {
    auto g = pool_->pin_mut(chain[1].first);
    g->bytes()[100] ^= 1;
    store_u16(g->bytes() + 44, 4051);
  }
  expect_corrupt(tree_->get(text("v")).error(), "overflow length out of bounds");
  expect_corrupt(tree_->remove(text("v")).error(), "retired overflow length");
  {
    auto g = pool_->pin_mut(chain[1].first);
    store_u16(g->bytes() + 44, 4050);
  }
  poke_u32(chain[0].first, 40, tree_->root);  // the chain points at the leaf
  expect_corrupt(tree_->get(text("v")).error(), "chain points at a non-overflow page");
  poke_u32(chain[0].first, 40, chain[1].first);
  EXPECT_EQ(get(text("v")), fill(8101, 9));
  ASSERT_NO_FATAL_FAILURE(check());
}

TEST_F(BTreeTest, CursorsOnEmptyAndSmallTrees) {
  EXPECT_EQ(get(text("a")), std::nullopt);
  auto cur = tree_->seek({});
  EXPECT_FALSE(*cur->next_entry());
  auto rev = tree_->last_entry(text("zzz"));
  EXPECT_FALSE(*BTree::seek_back(*rev));

  put(text("abc"), text("1"));
  EXPECT_EQ(get(text("ab")), std::nullopt);  // a proper prefix of a stored key
  auto above = tree_->seek(text("abd"));
  EXPECT_FALSE(*above->next());
  auto fresh = tree_->seek(text("a"));
  EXPECT_FALSE(*fresh->current());  // a fresh cursor must be settled first
  EXPECT_TRUE(*fresh->next());
  auto at_first = tree_->last_entry(text("abc"));
  EXPECT_FALSE(*BTree::seek_back(*at_first));
}

TEST_F(BTreeTest, ScansAcrossLeavesWithOverflowValues) {
  std::map<ByteVec, ByteVec> model;
  for (int i = 0; i < 600; ++i) {
    ByteVec v = fill(i % 50 == 7 ? 5000 : 90, uint8_t(i));
    put(numbered(i), v);
    model[numbered(i)] = v;
  }
  ASSERT_NO_FATAL_FAILURE(check());
  // next_entry switches to whole leaves after 8 entries, from any start.
  for (int start : {0, 5, 100, 599}) {
    auto cur = tree_->seek(numbered(start));
    auto it = model.lower_bound(numbered(start));
    while (auto e = *cur->next_entry()) {
      ASSERT_EQ(e->key, it->first);
      ASSERT_EQ(e->value, it->second);
      ++it;
    }
    EXPECT_EQ(it, model.end());
  }
  // An out-of-line entry is buffered by next; step removes it and the leaf resumes.
  auto cur = tree_->seek(numbered(7));
  auto e = *cur->next();
  EXPECT_EQ(e->value.size(), 5000u);
  cur->step();
  EXPECT_TRUE(keys_equal((*cur->next())->key, numbered(8)));
  // advance never moves backwards; past the last key it exhausts.
  ASSERT_TRUE(cur->advance(numbered(3)));
  EXPECT_TRUE(keys_equal((*cur->current())->key, numbered(8)));
  ASSERT_TRUE(cur->advance(numbered(400)));
  EXPECT_TRUE(keys_equal((*cur->current())->key, numbered(400)));
  ASSERT_TRUE(cur->advance(numbered(9999)));
  EXPECT_FALSE(*cur->current());
  EXPECT_TRUE(cur->exhausted());
  // A reverse cursor stepping over leaf starts.
  auto rev = tree_->last_entry(numbered(599));
  int expect = 598;
  while (auto v = *BTree::seek_back(*rev)) {
    ASSERT_TRUE(keys_equal(v->key, numbered(expect)));
    ASSERT_TRUE(keys_equal(v->value, model[numbered(expect)]));
    rev->step();
    --expect;
  }
  EXPECT_EQ(expect, -1);
  // A seek equal to a separator starts at slot 0 of the right-hand leaf.
  auto pin = pool_->read(tree_->root);
  ASSERT_EQ(PageHeader::kind(pin->bytes()), kPageInterior);
  Bytes sep = record_key(Page::slot(pin->bytes(), 0));
  ByteVec sep_key(sep.begin(), sep.end());
  uint32_t right = *Page::child_at(*pool_, pin->bytes(), 1);
  pin->release();
  auto at_sep = tree_->seek(sep_key);
  EXPECT_TRUE(keys_equal((*at_sep->next())->key, sep_key));
  EXPECT_EQ(at_sep->leaf(), right);
}

// The vector scan's walk: every entry from the seek in key order, out-of-line values whole,
// until the visitor stops or the tree ends; every view handed over stays valid until the next
// leaf end, also in a pool small enough that a released leaf's frame is soon reused; no pin
// outlives the walk.
TEST_F(BTreeTest, VectorScanWalkVisitsFromTheSeekUntilStopOrTheEnd) {
  std::map<ByteVec, ByteVec> model;
  for (int i = 0; i < 400; ++i) {
    ByteVec v = fill(i % 37 == 5 ? 6000 : 512, uint8_t(i));
    put(numbered(i), v);
    model[numbered(i)] = v;
  }
  ASSERT_NO_FATAL_FAILURE(reopen(8));
  struct Case {
    int start;
    size_t stop_after;  // 0: never stops
  };
  for (Case c : {Case{0, 0}, Case{5, 1}, Case{6, 40}, Case{250, 0}, Case{399, 0}, Case{400, 0}}) {
    struct Visitor {
      Visitor(std::map<ByteVec, ByteVec>::iterator from, std::map<ByteVec, ByteVec>::iterator to,
              size_t stop)
          : it(from), end(to), stop_after(stop) {}
      std::map<ByteVec, ByteVec>::iterator it, end;
      size_t stop_after;
      size_t seen = 0, leaf_ends = 0;
      bool mismatch = false, lapsed = false;
      std::vector<std::pair<EntryView, OwnedEntry>> held;  // since the last leaf end
      WalkStep entry(Bytes key, Bytes value) {
        if (it == end || !keys_equal(key, it->first) || !keys_equal(value, it->second))
          mismatch = true;
        if (it != end) held.push_back({{key, value}, {it->first, it->second}}), ++it;
        return ++seen == stop_after ? WalkStep::kStop : WalkStep::kContinue;
      }
      WalkStep leaf_end() {
        ++leaf_ends;
        for (const auto& [view, copy] : held)
          if (!keys_equal(view.key, copy.key) || !keys_equal(view.value, copy.value)) lapsed = true;
        held.clear();
        return WalkStep::kContinue;
      }
    } visitor(model.lower_bound(numbered(c.start)), model.end(), c.stop_after);
    auto cur = tree_->seek(numbered(c.start));
    ASSERT_TRUE(cur);
    ASSERT_TRUE(std::move(*cur).walk_vector_scan(visitor));
    EXPECT_FALSE(visitor.mismatch) << c.start;
    EXPECT_FALSE(visitor.lapsed) << c.start;
    EXPECT_TRUE(visitor.held.empty() || c.stop_after) << c.start;  // the last leaf ended too
    size_t rest = size_t(std::distance(model.lower_bound(numbered(c.start)), model.end()));
    EXPECT_EQ(visitor.seen, c.stop_after ? std::min(c.stop_after, rest) : rest) << c.start;
    if (!c.stop_after) {
      EXPECT_GE(visitor.leaf_ends, rest / 8) << c.start;  // one per leaf at least
    }
    EXPECT_EQ(pool_->pinned_frames(), 0u);
  }
}

// Over several interior levels the walk takes each parent's children once and asks for leaves
// ahead; what it hands over is still every entry in key order, from a pool that holds every
// page and from one that must evict the parents between leaves.
TEST_F(BTreeTest, VectorScanWalkCrossesParentsInOrder) {
  std::map<ByteVec, ByteVec> model;
  for (int i = 0; i < 1500; ++i) {
    ByteVec k = numbered(i, 200), v = fill(200 + i % 300, uint8_t(i));
    put(k, v);
    model[k] = v;
  }
  ASSERT_GE(check_tree(*pool_, tree_->root, 1).height, 3u);
  for (uint64_t frames : {uint64_t{512}, uint64_t{6}}) {
    ASSERT_NO_FATAL_FAILURE(reopen(frames));
    for (int start : {0, 1, 700, 1499}) {
      struct Visitor {
        std::map<ByteVec, ByteVec>::iterator it, end;
        bool mismatch = false;
        WalkStep entry(Bytes key, Bytes value) {
          if (it == end || !keys_equal(key, it->first) || !keys_equal(value, it->second))
            mismatch = true;
          if (it != end) ++it;
          return WalkStep::kContinue;
        }
        WalkStep leaf_end() { return WalkStep::kContinue; }
      } visitor{model.lower_bound(numbered(start, 200)), model.end()};
      auto cur = tree_->seek(numbered(start, 200));
      ASSERT_TRUE(cur);
      ASSERT_TRUE(std::move(*cur).walk_vector_scan(visitor));
      EXPECT_FALSE(visitor.mismatch) << frames << " " << start;
      EXPECT_TRUE(visitor.it == visitor.end) << frames << " " << start;
      EXPECT_EQ(pool_->pinned_frames(), 0u);
    }
  }
}

TEST_F(BTreeTest, VectorScanWalkRefusesANextLeafOfAnotherTree) {
  grow(300);
  ASSERT_EQ(check_tree(*pool_, tree_->root, 1).height, 2u);
  AppendHint other_hint;
  uint64_t other_hits = 0, other_attempts = 0;
  auto other = BTree::create(*pool_, 2, other_hint, other_hits, other_attempts);
  ASSERT_TRUE(other);
  {
    // The root's second child becomes the other tree's leaf.
    auto g = pool_->pin_mut(tree_->root);
    Bytes rec = Page::slot(g->bytes(), 0);
    store_u32(const_cast<uint8_t*>(rec.data()) + rec.size() - 4, other->root);
  }
  struct Visitor {
    size_t seen = 0;
    WalkStep entry(Bytes, Bytes) { return ++seen, WalkStep::kContinue; }
    WalkStep leaf_end() { return WalkStep::kContinue; }
  } visitor;
  auto cur = tree_->seek({});
  ASSERT_TRUE(cur);
  auto walked = std::move(*cur).walk_vector_scan(visitor);
  ASSERT_FALSE(walked);
  expect_corrupt(walked.error(), "sibling page belongs to another tree");
  EXPECT_GT(visitor.seen, 0u);
  EXPECT_EQ(pool_->pinned_frames(), 0u);
}

TEST_F(BTreeTest, SplitsGrowTheTreeAndAppendSplitsLeaveFullLeaves) {
  uint32_t old_root = tree_->root;
  grow(40);
  EXPECT_NE(tree_->root, old_root);  // the root leaf split
  {
    auto pin = pool_->read(tree_->root);
    EXPECT_EQ(PageHeader::kind(pin->bytes()), kPageInterior);
    EXPECT_EQ(Page::link(pin->bytes()), old_root);  // the old root is the leftmost child
  }
  for (int i = 40; i < 2000; ++i) put(numbered(i, 300), fill(100, uint8_t(i)));
  ASSERT_NO_FATAL_FAILURE(check());
  TreeReport r = check_tree(*pool_, tree_->root, 1);
  EXPECT_GE(r.height, 3u);  // interior pages split too
  // Ascending keys leave every leaf but the last full.
  auto cur = tree_->seek({});
  uint32_t last_leaf = 0;
  while (*cur->next_entry()) {
  }
  for (uint32_t page : r.pages) {
    auto pin = pool_->read(page);
    if (PageHeader::kind(pin->bytes()) != kPageLeaf || Page::link(pin->bytes()) == 0) {
      last_leaf = page;
      continue;
    }
    EXPECT_LT(Page::free_space(pin->bytes()), 2u + 300 + 100 + 4) << page;
  }
  (void)last_leaf;
  EXPECT_GT(hits_, 1700u);  // all but the append splits

  // Keys into full non-rightmost leaves with the same first byte as their neighbours go to
  // redistribution or balanced splits; the tree stays sound.
  for (int i = 0; i < 2000; i += 3) put(numbered(i, 9), fill(300, 1));
  ASSERT_NO_FATAL_FAILURE(check());
}

TEST_F(BTreeTest, ThreeWaySplitAndLongSeparators) {
  // A leaf of two 2000-byte records takes a 4000-byte record in the middle: no two-way cut.
  put(text("a"), fill(2000, 1));
  put(text("c"), fill(2000, 2));
  put(text("b"), fill(3990, 3));
  ASSERT_NO_FATAL_FAILURE(check());
  auto pin = pool_->read(tree_->root);
  ASSERT_EQ(Page::entry_count(pin->bytes()), 2u);
  EXPECT_TRUE(keys_equal(record_key(Page::slot(pin->bytes(), 0)), text("b")));
  EXPECT_TRUE(keys_equal(record_key(Page::slot(pin->bytes(), 1)), text("c")));
  pin->release();

  // Separators of thousands of bytes among short ones: interior pages still split.
  std::mt19937 rng(7);
  for (int i = 0; i < 600; ++i) {
    ByteVec key = numbered(i * 37 % 600);
    if (i % 5 == 0) key.resize(3000 + rng() % 1036, uint8_t(i));
    put(key, fill(rng() % 600, 5));
  }
  ASSERT_NO_FATAL_FAILURE(check());
}

TEST_F(BTreeTest, FullLeafRedistributesOverItsNeighbours) {
  PathCache cache;
  cache.enabled = true;
  tree_->path_cache = &cache;
  // Three leaves of 18 records of 214 bytes each (ascending loads fill leaves completely).
  for (int i = 0; i < 54; ++i) put(numbered(i), fill(200, uint8_t(i)));
  ASSERT_EQ(check_tree(*pool_, tree_->root, 1).leaves, 3u);
  // Room in the outer leaves, staying above the fill floor.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(*tree_->remove(numbered(i)));
    ASSERT_TRUE(*tree_->remove(numbered(53 - i)));
  }
  uint32_t extent = pool_->extent();
  ByteVec between = numbered(20);
  between.push_back(0);
  put(between, fill(200, 1));          // the middle leaf is full
  EXPECT_EQ(pool_->extent(), extent);  // no page was added
  EXPECT_TRUE(mem_->free_pages().empty());
  EXPECT_EQ(hint_.present, 0u);
  for (const auto& e : cache.entries) EXPECT_EQ(e.tree_id, 0);
  ASSERT_NO_FATAL_FAILURE(check());
  // 45 entries spread evenly over the window of three leaves.
  auto pin = pool_->read(tree_->root);
  std::vector<uint32_t> leaves;
  ASSERT_TRUE(Page::children(*pool_, pin->bytes(), 0, Page::entry_count(pin->bytes()), leaves));
  pin->release();
  ASSERT_EQ(leaves.size(), 3u);
  for (uint32_t leaf : leaves) EXPECT_EQ(Page::entry_count(pool_->read(leaf)->bytes()), 15u);
}

TEST_F(BTreeTest, FillFloorDecidesRebalancing) {
  // Record cost = 4 (slot) + 2 (compact header) + 8 (key) + value.
  struct Case {
    size_t second_value;
    uint64_t leaves_after;
  } cases[] = {{662, 2}, {661, 1}};  // left leaf at exactly 1352 bytes stays; at 1351 it merges
  for (const Case& c : cases) {
    make();
    put(numbered(0), fill(662, 1));
    put(numbered(1), fill(c.second_value, 1));
    put(numbered(2), fill(100, 1));
    put(numbered(3), fill(2600, 1));  // does not fit: an append split starts the right leaf
    ASSERT_EQ(check_tree(*pool_, tree_->root, 1).leaves, 2u);
    uint32_t root = tree_->root;
    ASSERT_TRUE(*tree_->remove(numbered(2)));
    TreeReport r = check_tree(*pool_, tree_->root, 1);
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(r.leaves, c.leaves_after);
    if (c.leaves_after == 1) {
      EXPECT_NE(tree_->root, root);  // the root collapsed onto the merged leaf
      EXPECT_EQ(r.height, 1u);
      EXPECT_EQ(mem_->free_pages().size(), 2u);  // the merged-away leaf and the old root
    }
  }
}

TEST_F(BTreeTest, DeletesRebalanceAndCollapseTheRoot) {
  PathCache cache;
  cache.enabled = true;
  tree_->path_cache = &cache;
  grow(3000);
  EXPECT_FALSE(*tree_->remove(text("absent")));
  for (const auto& e : cache.entries) EXPECT_EQ(e.tree_id, 0);  // emptied all the same
  grow(10);
  for (int i = 0; i < 3000; i += 2) ASSERT_TRUE(*tree_->remove(numbered(i)));
  ASSERT_NO_FATAL_FAILURE(check());
  for (int i = 2999; i >= 0; i -= 2) ASSERT_TRUE(*tree_->remove(numbered(i)));
  TreeReport r = check_tree(*pool_, tree_->root, 1);
  ASSERT_TRUE(r.ok()) << r.problem;
  EXPECT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(r.entries, 0u);
  EXPECT_EQ(mem_->free_pages().size() + 3, pool_->extent());
}

TEST_F(BTreeTest, DamagedStructureIsCorruptNotAHang) {
  grow(300);
  TreeReport r = check_tree(*pool_, tree_->root, 1);
  ASSERT_EQ(r.height, 2u);
  uint32_t root = tree_->root;
  uint32_t child0;
  {
    auto pin = pool_->read(root);
    child0 = Page::link(pin->bytes());
  }
  const char* kTooDeep = "descent exceeds the tree height bound";
  // The root's leftmost child is the root itself: every descent would loop.
  poke_u32(root, 20, root);
  expect_corrupt(tree_->get(numbered(0)).error(), kTooDeep);
  expect_corrupt(tree_->seek(numbered(0)).error(), kTooDeep);
  expect_corrupt(tree_->last_entry(numbered(1)).error(), kTooDeep);
  expect_corrupt(tree_->put(numbered(0), text("x")).error(), kTooDeep);
  expect_corrupt(tree_->remove(numbered(0)).error(), kTooDeep);
  EXPECT_EQ(pool_->pinned_frames(), 0u);

  // A page of the tree's id but of another kind reached as an interior node.
  uint32_t odd;
  {
    auto g = pool_->allocate_page();
    odd = g->page_no();
    PageHeader::init(g->bytes(), kPageFreeExtent, 1, odd);
  }
  poke_u32(root, 20, odd);
  expect_corrupt(tree_->get(numbered(0)).error(),
                 "descent reached a page that is not an interior node");
  // A page of another tree.
  AppendHint other_hint;
  uint64_t other_hits = 0, other_attempts = 0;
  auto other = BTree::create(*pool_, 2, other_hint, other_hits, other_attempts);
  poke_u32(root, 20, other->root);
  expect_corrupt(tree_->get(numbered(0)).error(), "page belongs to another tree");
  poke_u32(root, 20, 0);
  expect_corrupt(tree_->get(numbered(0)).error(),
                 "interior child pointer is outside the data file");

  // A later child pointing back at the root: scans end in Corrupt instead of running forever.
  poke_u32(root, 20, child0);
  {
    auto g = pool_->pin_mut(root);
    Bytes rec = Page::slot(g->bytes(), 0);
    store_u32(const_cast<uint8_t*>(rec.data()) + rec.size() - 4, root);
  }
  auto cur = tree_->seek({});
  KResult<std::optional<OwnedEntry>> e = std::optional<OwnedEntry>();
  for (int i = 0; i < 1000000 && (e = cur->next_entry()) && *e; ++i) {
  }
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind(), KernelError::Kind::Corrupt);
  auto rev = tree_->last_entry(ByteVec(10, 0xFF));
  KResult<std::optional<EntryView>> v = std::optional<EntryView>();
  for (int i = 0; rev && i < 1000000 && (v = BTree::seek_back(*rev)) && *v; ++i) rev->step();
  EXPECT_TRUE(!rev || !v);
}

TEST_F(BTreeTest, FaultsGiveErrorsNotWrongAnswers) {
  std::map<ByteVec, ByteVec> model;
  for (int i = 0; i < 400; ++i) {
    ByteVec v = fill(i % 40 == 3 ? 6000 : 120, uint8_t(i));
    put(numbered(i), v);
    model[numbered(i)] = v;
  }
  reopen(8);  // a small pool, so operations read through the pager
  for (uint64_t n = 1; n <= 40; ++n) {
    fault_->fail_nth(FaultPager::Op::kRead, n);
    for (int i = 0; i < 400; i += 13) {
      auto g = tree_->get(numbered(i));
      if (g) {
        ASSERT_EQ(*g, model[numbered(i)]);
      }
    }
    auto cur = tree_->seek({});
    auto it = model.begin();
    for (; cur;) {
      auto e = cur->next_entry();
      if (!e || !*e) break;
      ASSERT_EQ((*e)->key, it->first);
      ASSERT_EQ((*e)->value, it->second);
      ++it;
    }
    fault_->clear();
    ASSERT_EQ(pool_->pinned_frames(), 0u);
  }
  // Writes that fail midway answer the error and leave no pin behind.
  for (uint64_t n = 1; n <= 30; n += 3) {
    make(8);
    int failed = 0;
    fault_->fail_nth(n % 2 ? FaultPager::Op::kWrite : FaultPager::Op::kRead, n, true);
    for (int i = 0; i < 300 && !failed; ++i) {
      std::optional<KernelError> err;
      if (i % 4 == 3) {
        if (auto r = tree_->remove(numbered(i / 2)); !r) err = r.error();
      } else if (auto r = tree_->put(numbered(i * 7 % 300), fill(i % 9 == 0 ? 5000 : 150, 1)); !r) {
        err = r.error();
      }
      if (err) {
        EXPECT_EQ(err->kind(), KernelError::Kind::Io);
        ++failed;
      }
      ASSERT_EQ(pool_->pinned_frames(), 0u);
    }
    EXPECT_EQ(failed, 1);
    fault_->clear();
  }
}

}  // namespace btree_test
}  // namespace zorvial::kernel
