/*
 * Checks the probes that read a limited number of index postings to decide whether a value or a
 * range is common enough. A posting key is the index prefix, the value key and the row's sequence,
 * so postings of one value lie next to each other and a walk can count them from a seek point. The
 * first tests run thresholds, plans and walks over sorted keys in memory. The ProbeStore tests
 * then write such postings and a sequence span into a real store and run whole probes, which take
 * their threshold from that span.
 */
#include "core/engine/src/query/plan/scalar_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/format/metadata_record.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/query/plan/driver_probes.h"
#include "core/engine/src/query/reads/sequence_span.h"
#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/btree/btree.h"

namespace zorvial::engine {
namespace scalar_probe_test {

using Buf = std::vector<uint8_t>;

// Sorted posting keys, read from the first key at or after a seek key; counts what it hands out.
class SortedKeys final : public PostingKeySource {
 public:
  void add(const Buf& key) { keys_.insert(key); }
  // Has to be called before the first next_key, because at_ points nowhere until then. It is also
  // the way to start over after adding keys.
  void seek(const Buf& key) { at_ = keys_.lower_bound(key); }
  // Running off the end returns an empty optional and is not counted as a read.
  Result<std::optional<kernel::Bytes>> next_key() override {
    if (at_ == keys_.end()) return std::optional<kernel::Bytes>();
    ++read_;
    kernel::Bytes key(*at_);
    ++at_;
    return std::optional<kernel::Bytes>(key);
  }
  size_t read() const { return read_; }

 private:
  std::set<Buf> keys_;
  std::set<Buf>::iterator at_;
  // Seeking does not reset the count, so it adds up over all walks on the same source.
  size_t read_ = 0;
};

Buf int_key(int64_t v) {
  Buf key;
  JsonValue value(v);
  EXPECT_TRUE(encode_scalar_key(ScalarKind::Int, &value, key));
  return key;
}

// The sequence comes last in an order-preserving form, so postings of one value are sorted by
// sequence.
Buf posting(IndexId index, const Buf& value_key, uint64_t sequence) {
  Buf key = scalar_posting_prefix(index);
  key.insert(key.end(), value_key.begin(), value_key.end());
  push_ord_u64(key, sequence);
  return key;
}

// Takes the first buffer by value, so a prefix passed in can be used again afterwards.
Buf concat(Buf a, const Buf& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The two ids are neighbours, so the postings of index 8 come directly after those of index 7 and
// show whether a walk stops at the end of its own index.
constexpr IndexId kIndex{7};
constexpr IndexId kOtherIndex{8};

// The threshold is the integer square root of a quarter of the product of both arguments, held
// between 64 and 1024. For 4 and 10000 the quarter is 10000 and the root 100; for 1 and 2^40 the
// root is 2^19, lowered to 1024.
TEST(ScalarProbe, ValueThresholds) {
  EXPECT_EQ(value_probe_threshold(1, 100), 64u);  // q = 25, sqrt 5, raised to 64
  EXPECT_EQ(value_probe_threshold(1, 0), 64u);
  EXPECT_EQ(value_probe_threshold(4, 10000), 100u);  // q = 10000
  EXPECT_EQ(value_probe_threshold(4, 10200), 100u);  // isqrt(10200) = 100
  EXPECT_EQ(value_probe_threshold(1, uint64_t{1} << 40), 1024u);
  // A product wrapped to 64 bits would be 0 here and give 64, so this case shows that overflow
  // leads to the upper limit.
  EXPECT_EQ(value_probe_threshold(uint64_t{1} << 35, uint64_t{1} << 35),
            1024u);  // f x s = 2^70 overflows
  EXPECT_EQ(value_probe_threshold(UINT64_MAX, 2), 1024u);
}

TEST(ScalarProbe, KeyPrefix) {
  // Id 0 still takes one byte after 0x81, while id 256 takes two after 0x82, so the larger id also
  // sorts later.
  EXPECT_EQ(scalar_posting_prefix(IndexId{0}), (Buf{0x70, 0x81, 0x00}));
  EXPECT_EQ(scalar_posting_prefix(IndexId{256}), (Buf{0x70, 0x82, 0x01, 0x00}));
}

// The walk answers true as soon as it has seen as many postings of the value as the threshold, and
// false at the first key that is something else.
TEST(ScalarProbe, ValueWalkCountsConsecutivePostingsOfTheValue) {
  Buf five = int_key(5);
  Buf prefix = scalar_posting_prefix(kIndex);
  auto run = [&](int postings_of_five, uint64_t threshold, bool other_values_after) {
    SortedKeys keys;
    for (int s = 1; s <= postings_of_five; ++s) keys.add(posting(kIndex, five, s));
    // Sorts below the seek key, so the walk never meets it.
    keys.add(posting(kIndex, int_key(4), 1000));
    if (other_values_after) keys.add(posting(kIndex, int_key(6), 1001));
    // Same value under the next index: a walk that compared only values would count on past 63 and
    // wrongly reach 64.
    for (int s = 1; s <= 100; ++s) keys.add(posting(kOtherIndex, five, s));
    // The walk does not seek by itself; the source must already stand at the first posting of the
    // value.
    keys.seek(concat(prefix, five));
    auto r = walk_value_postings(keys, prefix, ScalarKind::Int, five, threshold);
    EXPECT_TRUE(r);
    // Reading stops with the posting that reaches the threshold, so 2000 postings cost no more
    // than 1024 reads. With 63 postings, the 64th read is the key that ends the walk.
    EXPECT_LE(keys.read(), threshold);
    return *r;
  };
  EXPECT_TRUE(run(64, 64, true));
  EXPECT_FALSE(run(63, 64, true));   // stops at the next value
  EXPECT_FALSE(run(63, 64, false));  // stops at the next index's prefix
  EXPECT_TRUE(run(2000, 1024, true));
}

TEST(ScalarProbe, ValueWalkCompareWholeValueKeys) {
  // "ab" is a prefix of "abc" in content but not as a value key: the walk stops at "abc".
  Buf ab, abc;
  JsonValue v_ab("ab"), v_abc("abc");
  ASSERT_TRUE(encode_scalar_key(ScalarKind::Text, &v_ab, ab));
  ASSERT_TRUE(encode_scalar_key(ScalarKind::Text, &v_abc, abc));
  Buf prefix = scalar_posting_prefix(kIndex);
  SortedKeys keys;
  for (int s = 1; s <= 10; ++s) keys.add(posting(kIndex, ab, s));
  for (int s = 1; s <= 100; ++s) keys.add(posting(kIndex, abc, s));
  keys.seek(concat(prefix, ab));
  EXPECT_FALSE(*walk_value_postings(keys, prefix, ScalarKind::Text, ab, 64));
  // Ten postings of "ab", plus the first one of "abc" that ends the walk.
  EXPECT_EQ(keys.read(), 11u);
}

TEST(ScalarProbe, DamagedPostingFailsTheWalk) {
  Buf prefix = scalar_posting_prefix(kIndex);
  SortedKeys keys;
  keys.add(concat(prefix, Buf{0x05, 0x80, 0x00}));  // an Int value cut short by the key's end
  // Starting at the bare prefix makes the damaged key the first one read. The walk has to find
  // where its value ends, and reports the failure instead of taking the key for a different value.
  keys.seek(prefix);
  auto r = walk_value_postings(keys, prefix, ScalarKind::Int, int_key(0), 64);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Corrupt(\"truncated scalar numeric key\")");
}

// A ready int index of collection 3 whose postings live in the main tree.
IndexDescriptor int_index(IndexId id = kIndex) {
  IndexDescriptor d;
  d.id = id;
  d.collection = CollectionId{3};
  d.kind = Kind{Kind::Int};
  d.state = IndexState::Ready;
  return d;
}

// Keeps the collection and the Ready state of int_index and changes only the id, family and kind.
IndexDescriptor point_index() {
  IndexDescriptor d = int_index(IndexId{9});
  d.family = IndexFamily::SpatialPoint;
  d.kind = Kind{Kind::Point};
  return d;
}

// The plan takes the first scalar equality or range as its candidate but still looks through the
// remaining filters, since one of an unsuitable shape cancels the whole probe.
TEST(ScalarProbe, RangePlanFromFilters) {
  std::vector<QueryFilter> none;
  EXPECT_FALSE(plan_range_probe(none));

  std::vector<QueryFilter> filters;
  // An alias is passed over, because its predicate is held by the filter it points to, here
  // position 1.
  filters.push_back(QueryFilter::alias(1));
  filters.push_back(QueryFilter::scalar(
      int_index(),
      ScalarKeyPredicate::range(KeyBound::included(int_key(10)), KeyBound::unbounded())));
  filters.push_back(
      QueryFilter::scalar(int_index(kOtherIndex), ScalarKeyPredicate::eq(int_key(1))));
  auto plan = plan_range_probe(filters);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->index.id, kIndex);  // the first eligible filter is the candidate
  // The walk can start at the lower bound: no key below 10 can lie in the range.
  EXPECT_EQ(plan->seek_value, int_key(10));

  auto unbounded = plan_range_probe(std::vector<QueryFilter>{QueryFilter::scalar(
      int_index(),
      ScalarKeyPredicate::range(KeyBound::unbounded(), KeyBound::excluded(int_key(3))))});
  ASSERT_TRUE(unbounded);
  EXPECT_FALSE(unbounded->seek_value);  // seek at the bare prefix

  auto eq = plan_range_probe(std::vector<QueryFilter>{
      QueryFilter::scalar(int_index(), ScalarKeyPredicate::eq(int_key(4)))});
  ASSERT_TRUE(eq);
  EXPECT_EQ(eq->seek_value, int_key(4));

  // Any other shape or kind answers false at once, even after a candidate.
  for (auto other :
       {QueryFilter::scalar(int_index(), ScalarKeyPredicate::is_missing()),
        QueryFilter::scalar(int_index(), ScalarKeyPredicate::is_null()),
        QueryFilter::scalar(int_index(), ScalarKeyPredicate::empty()),
        QueryFilter(QueryFilter::Text{}), QueryFilter(QueryFilter::JsonEq{"doc", JsonValue(1)}),
        QueryFilter::point(PointFilter::radius(1e9, 0, 0), point_index()),
        QueryFilter::point(PointFilter::radius(-1, 0, 0), point_index())}) {
    // The equality alone would give a plan, as shown above, so the missing plan is due to the
    // second filter.
    std::vector<QueryFilter> with_other;
    with_other.push_back(QueryFilter::scalar(int_index(), ScalarKeyPredicate::eq(int_key(4))));
    with_other.push_back(other);
    EXPECT_FALSE(plan_range_probe(with_other));
  }
  // An alias alone leaves no candidate, hence no plan.
  EXPECT_FALSE(plan_range_probe(std::vector<QueryFilter>{QueryFilter::alias(0)}));
  // A point filter with a bounded cover is passed over.
  std::vector<QueryFilter> near;
  // A radius of 1000 does not stop the plan, whereas the radius of 1e9 above does.
  near.push_back(QueryFilter::point(PointFilter::radius(1000, 10, 20), point_index()));
  near.push_back(QueryFilter::scalar(int_index(), ScalarKeyPredicate::eq(int_key(4))));
  EXPECT_TRUE(plan_range_probe(near));
}

// With a span of 160 the limit T is 160 / 16 = 10, and the count must exceed it: 11 postings in
// the range answer true, exactly 10 answer false.
TEST(ScalarProbe, RangeWalkNeedsMoreThanASixteenthOfTheSpan) {
  Buf prefix = scalar_posting_prefix(kIndex);
  RangeProbePlan plan{
      int_index(),
      ScalarKeyPredicate::range(KeyBound::included(int_key(10)), KeyBound::excluded(int_key(20))),
      int_key(10)};
  auto run = [&](int inside, int nulls) {
    SortedKeys keys;
    uint64_t seq = 1;
    for (int i = 0; i < nulls; ++i) keys.add(posting(kIndex, Buf{0x00}, seq++));
    // The values cycle through 10 to 19, all within the range, so the count covers several values
    // and not just one.
    for (int i = 0; i < inside; ++i) keys.add(posting(kIndex, int_key(10 + i % 10), seq++));
    // These sit exactly on the excluded end. Counting even one of them would turn the run with 10
    // postings into a true.
    for (int i = 0; i < 50; ++i) keys.add(posting(kIndex, int_key(20), seq++));
    // These sort before the seek key and are not read.
    for (int i = 0; i < 50; ++i) keys.add(posting(kIndex, int_key(5), seq++));
    keys.seek(concat(prefix, *plan.seek_value));
    return *walk_range_postings(keys, prefix, plan, 160);  // T = 10
  };
  EXPECT_TRUE(run(11, 0));
  EXPECT_FALSE(run(10, 0));
}

TEST(ScalarProbe, RangeWalkPassesOverNullPostingsAndKeysBelow) {
  Buf prefix = scalar_posting_prefix(kIndex);
  RangeProbePlan plan{
      int_index(),
      ScalarKeyPredicate::range(KeyBound::unbounded(), KeyBound::included(int_key(100))),
      std::nullopt};
  SortedKeys keys;
  // With no lower bound the walk starts at the bare prefix and meets the NULL postings first. If
  // they counted, the total would be 50 and the first answer true.
  for (uint64_t s = 1; s <= 40; ++s) keys.add(posting(kIndex, Buf{0x00}, s));
  for (uint64_t s = 41; s <= 50; ++s) keys.add(posting(kIndex, int_key(1), s));
  keys.seek(prefix);
  EXPECT_FALSE(*walk_range_postings(keys, prefix, plan, 160));  // 10 counted, 40 NULLs passed over
  // The eleventh posting in the range takes the count past T = 10. The source must be sought
  // again, since the previous walk left it further on.
  keys.add(posting(kIndex, int_key(2), 51));
  keys.seek(prefix);
  EXPECT_TRUE(*walk_range_postings(keys, prefix, plan, 160));

  // Keys below an excluded start are passed over, not counted.
  RangeProbePlan above{
      int_index(), ScalarKeyPredicate::range(KeyBound::excluded(int_key(1)), KeyBound::unbounded()),
      int_key(1)};
  keys.seek(concat(prefix, int_key(1)));
  // The ten postings of 1 are passed over and only the one of 2 counts. Including the excluded
  // start would give 11 and a true.
  EXPECT_FALSE(*walk_range_postings(keys, prefix, above, 160));
}

TEST(ScalarProbe, RangeWalkIsBoundedBySpanAndSlack) {
  Buf prefix = scalar_posting_prefix(kIndex);
  // Everything below the range: the walk gives up after T + 4097 entries.
  RangeProbePlan plan{
      int_index(),
      ScalarKeyPredicate::range(KeyBound::included(int_key(1000000)), KeyBound::unbounded()),
      std::nullopt};
  SortedKeys keys;
  // The 9000 postings are more than the 10 + 4097 = 4107 the walk may read, so it is the cap that
  // ends it and not the end of the keys.
  for (uint64_t s = 1; s <= 9000; ++s)
    keys.add(posting(kIndex, int_key(static_cast<int64_t>(s)), s));
  keys.seek(prefix);
  EXPECT_FALSE(*walk_range_postings(keys, prefix, plan, 160));
  // Passed-over keys use up this allowance too, which keeps a walk that finds nothing in its range
  // from reading the whole index.
  EXPECT_EQ(keys.read(), 10u + kRangeProbeSlack);
}

// Places a value key before, inside or after a predicate by comparing bytes, where a shorter key
// sorts before a longer one that it begins: a, then ab, then b.
TEST(ScalarKeyPredicate, PositionsByTable) {
  Buf a = {0x61}, ab = {0x61, 0x62}, b = {0x62};
  struct Case {
    ScalarKeyPredicate range;
    Buf key;
    // Empty puts the key After. NULL and MISSING stand for the single key 0x00, so an empty key is
    // Before it and 0x00 0x00 is After. In the last case the ends are reversed and ab lies both
    // below the start and above the end; the start is compared first, so the answer is Before.
    KeyPosition position;
  } cases[] = {
      {ScalarKeyPredicate::empty(), a, KeyPosition::After},
      {ScalarKeyPredicate::eq(ab), a, KeyPosition::Before},
      {ScalarKeyPredicate::eq(ab), ab, KeyPosition::Inside},
      {ScalarKeyPredicate::eq(ab), b, KeyPosition::After},
      {ScalarKeyPredicate::is_null(), {}, KeyPosition::Before},
      {ScalarKeyPredicate::is_null(), {0x00}, KeyPosition::Inside},
      {ScalarKeyPredicate::is_missing(), {0x00, 0x00}, KeyPosition::After},
      {ScalarKeyPredicate::range(KeyBound::included(ab), KeyBound::unbounded()), a,
       KeyPosition::Before},
      {ScalarKeyPredicate::range(KeyBound::included(ab), KeyBound::unbounded()), ab,
       KeyPosition::Inside},
      {ScalarKeyPredicate::range(KeyBound::excluded(ab), KeyBound::unbounded()), ab,
       KeyPosition::Before},
      {ScalarKeyPredicate::range(KeyBound::unbounded(), KeyBound::included(ab)), ab,
       KeyPosition::Inside},
      {ScalarKeyPredicate::range(KeyBound::unbounded(), KeyBound::excluded(ab)), ab,
       KeyPosition::After},
      {ScalarKeyPredicate::range(KeyBound::unbounded(), KeyBound::excluded(ab)), a,
       KeyPosition::Inside},
      {ScalarKeyPredicate::range(KeyBound::unbounded(), KeyBound::unbounded()),
       {},
       KeyPosition::Inside},
      {ScalarKeyPredicate::range(KeyBound::included(b), KeyBound::included(a)), ab,
       KeyPosition::Before},
  };
  for (const auto& c : cases) EXPECT_EQ(c.range.position_of(c.key), c.position);
}

// A store with postings and sequence records written into its main tree.
class ProbeStore : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(testing::open_ok(dir_.sub("db"))); }

  // Writes one key through a tree opened at the store's current main root.
  void put(const Buf& key, const Buf& value = {}) {
    PageWalStore& store = db_->store();
    ASSERT_TRUE(store.begin_write());
    kernel::BTree tree(store.pool(), hint_, hits_, attempts_, nullptr, store.main_root(),
                       kMainTreeId);
    ASSERT_TRUE(tree.put(key, value));
    // A put can give the tree a new root. Without storing it back, the next put and the probes
    // would start from the old tree.
    store.set_main_root(tree.root);
  }
  // Writes the sequence record that probes read the span from, as eight big-endian bytes in a
  // checked record. All three copies are written alike; calling it again replaces the span.
  void set_span(CollectionId collection, uint64_t span) {
    Buf payload(8);
    kernel::store_be(payload.data(), span);
    Buf record = *encode_metadata_record(kEntitySequenceMagic, payload);
    for (uint8_t copy = 0; copy < 3; ++copy) put(entity_sequence_key(collection, copy), record);
  }
  // The sequence is part of the key, so calls for the same value need ranges that do not overlap
  // if every posting is to count.
  void add_postings(const Buf& value_key, uint64_t first_sequence, uint64_t count) {
    for (uint64_t s = first_sequence; s < first_sequence + count; ++s)
      put(posting(kIndex, value_key, s));
  }
  Database& db() { return *db_; }

  // Declared before db_, so the database is destroyed first, while its directory object still
  // exists.
  testing::TempDir dir_;
  std::optional<Database> db_;
  // The hint and both counters live here because put makes a new tree object each time and hands
  // them on to it.
  kernel::AppendHint hint_;
  uint64_t hits_ = 0;
  uint64_t attempts_ = 0;
};

// Turns an answer or an error into text, so one comparison also shows which error came back.
std::string answer(const Result<bool>& r) {
  if (r) return *r ? "true" : "false";
  return r.error().display();
}

TEST_F(ProbeStore, ValueProbeOverTheMainTree) {
  set_span(CollectionId{3}, 100);  // t = 64
  Buf five = int_key(5);
  // One short of the threshold: the walk reaches the postings of 6 after 63 and answers false. The
  // posting with sequence 64 below makes it true.
  add_postings(five, 1, 63);
  add_postings(int_key(6), 100, 5);
  put(posting(kOtherIndex, five, 1));
  EXPECT_EQ(answer(nearest_equality_probe(db(), 1, int_index(), five)), "false");
  add_postings(five, 64, 1);
  EXPECT_EQ(answer(nearest_equality_probe(db(), 1, int_index(), five)), "true");
  EXPECT_EQ(answer(nearest_equality_probe(db(), 1, int_index(), int_key(6))), "false");
  EXPECT_EQ(*read_sequence_span(db(), CollectionId{3}), 100u);
}

TEST_F(ProbeStore, RangeProbeOverTheMainTree) {
  std::vector<QueryFilter> filters;
  filters.push_back(QueryFilter::scalar(
      int_index(),
      ScalarKeyPredicate::range(KeyBound::included(int_key(10)), KeyBound::unbounded())));
  set_span(CollectionId{3}, 160);  // T = 10
  add_postings(Buf{0x00}, 1, 20);  // NULL postings sort first and are not counted
  // Ten postings in the range only equal T, so the answer stays false until the posting of 13
  // makes eleven.
  add_postings(int_key(12), 21, 10);
  EXPECT_EQ(answer(approximate_filter_probe(db(), CollectionId{3}, filters)), "false");
  add_postings(int_key(13), 31, 1);
  EXPECT_EQ(answer(approximate_filter_probe(db(), CollectionId{3}, filters)), "true");
  set_span(CollectionId{3}, 65536);  // too large a collection: false without reading the index
  EXPECT_EQ(answer(approximate_filter_probe(db(), CollectionId{3}, filters)), "false");
  EXPECT_EQ(answer(approximate_filter_probe(db(), CollectionId{3}, {})), "false");
}

TEST_F(ProbeStore, FailuresReachTheCallerAsQueryErrors) {
  // No span has been written yet, so there is no threshold to work with, and the probe returns the
  // read error rather than false.
  EXPECT_EQ(answer(nearest_equality_probe(db(), 1, int_index(), int_key(1))),
            "Corrupt(\"all metadata copies missing or damaged\")");
  set_span(CollectionId{3}, 100);
  put(concat(scalar_posting_prefix(kIndex),
             Buf{0x05, 0x80}));  // a value cut short by the key's end
  // The value 0x05 is the start of the damaged key, so the seek lands right on it.
  EXPECT_EQ(answer(nearest_equality_probe(db(), 1, int_index(), Buf{0x05})),
            "Corrupt(\"truncated scalar numeric key\")");
  // Once the store is poisoned the probe answers Failed, although the span record is in place.
  db().set_poisoned();
  EXPECT_EQ(answer(nearest_equality_probe(db(), 1, int_index(), int_key(1))), "Failed");
}

}  // namespace scalar_probe_test
}  // namespace zorvial::engine
