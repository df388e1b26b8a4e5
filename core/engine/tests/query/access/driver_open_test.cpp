/*
 * Opens candidate drivers from a DriverPlan and checks the walk that results, mostly before its
 * first step: which alternative it is, where its cursor stands and which fields were taken from
 * the plan and the options. The fixture builds five indexes, put_rows adds four known rows, and
 * opened or refusal turns the outcome into a walk or an error text. Resume positions run through
 * many of the tests, because the walks differ in whether they start at the resumed row or after
 * it. Cursors pin tree leaves, so a test drops or closes them before it writes.
 */
#include "core/engine/src/query/access/driver_open.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/index/vector/exact_locator.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/query/driver_walk_util.h"
#include "core/engine/tests/support/vector_index_fixture.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine::testing {
namespace driver_open_test {

using Keys = std::vector<Key>;
using P = ScalarKeyPredicate;

// The key a forward or backward cursor stands on, or none at the end of its tree.
template <class Cursor>
std::optional<Key> head(Cursor& cursor) {
  auto entry = cursor.peek();
  EXPECT_TRUE(entry) << entry.error().display();
  // An error has been reported by the EXPECT above and then counts as no key, so the calling test
  // runs on instead of dereferencing it.
  if (!entry || !*entry) return std::nullopt;
  return Key((*entry)->key.begin(), (*entry)->key.end());
}
// The key under `prefix` the cursor stands on, or none when it stands past them.
std::optional<Key> head_under(TxCursor& cursor, const Key& prefix) {
  std::optional<Key> key = head(cursor);
  // A forward cursor that runs out of its own entries stands on whatever key follows in the shared
  // tree, so the prefix decides whether the head counts.
  if (key && !key_has_prefix(kernel::Bytes(*key), kernel::Bytes(prefix))) return std::nullopt;
  return key;
}

ResumeKey resume_at(RankKey key, CollectionId collection, uint64_t sequence) {
  return ResumeKey{std::move(key), sequence, collection};
}
// A default key carries no ranking value: the sequence and collection of the ResumeKey alone place
// the position.
RankKey entity_rank() { return RankKey{}; }
RankKey scalar_rank(Key value) {
  RankKey key;
  key.kind = RankKey::Kind::Scalar;
  key.bytes = std::move(value);
  return key;
}

// Every index family over "docs", built while the collection was empty; rows k1..k4 follow
// with n = 10, 20, 20, 30.
class DriverOpenTest : public VectorIndexFixture {
 protected:
  void SetUp() override {
    VectorIndexFixture::SetUp();
    // The indexes are built and committed over an empty collection, so the rows of put_rows reach
    // them one by one as they are written. The text index takes its own path: its empty corpus is
    // written and committed before the build step runs.
    scalar_ = build_index("by_n", IndexFamily::Scalar, 64);
    exact_ = build_index("by_emb", IndexFamily::ExactVector, 64);
    quantized_ = build_index("by_emb_q", IndexFamily::QuantizedVector, 64);
    vamana_ = build_index("by_emb_v", IndexFamily::VamanaGraph, 64);
    text_ = create(family_request(docs_, "by_nick", IndexFamily::Text));
    ASSERT_TRUE(write_empty_text_corpus(db(), text_));
    commit();
    ASSERT_TRUE(build_index_step(db(), text_, 64));
    commit();
  }
  // The rows get sequences 1 to 4, and expected values rest on what they leave out: k4 has no emb,
  // k1 alone has loc, "ant" stands in rows 1 and 3 and "bee" in rows 1 and 2.
  void put_rows() {
    const char* rows[] = {
        R"({"n":10,"nick":"ant bee","emb":[1,0,0],"loc":{"type":"Point","coordinates":[1,1]}})",
        R"({"n":20,"nick":"bee","emb":[0,1,0]})",
        R"({"n":20,"nick":"ant","emb":[0,0,1]})",
        R"({"n":30,"nick":"cat"})",
    };
    for (int i = 0; i < 4; ++i) put("k" + std::to_string(i + 1), rows[i]);
    commit();
  }
  QResult<DriverCursor> open(const DriverPlan& plan, DriverOpenOptions options = {},
                             std::span<const MembershipState> slots = {}) {
    return open_candidate_driver(db(), docs_, plan, slots, std::move(options));
  }
  // Takes the walk out of the cursor so a test can read its fields. A refused opening is reported
  // and yields an empty Walk; a walk of another type is reported too, and std::get then throws,
  // which ends the test.
  template <class Walk>
  Walk opened(const DriverPlan& plan, DriverOpenOptions options = {},
              std::span<const MembershipState> slots = {}) {
    auto cursor = open(plan, std::move(options), slots);
    EXPECT_TRUE(cursor) << shown(cursor.error());
    if (!cursor) return Walk{};
    EXPECT_TRUE(std::holds_alternative<Walk>(cursor->walk()));
    return std::get<Walk>(std::move(cursor->walk()));
  }
  std::string refusal(const DriverPlan& plan, DriverOpenOptions options = {},
                      std::span<const MembershipState> slots = {}) {
    auto cursor = open(plan, std::move(options), slots);
    return cursor ? "opened" : shown(cursor.error());
  }
  static Key n_key(int64_t n) {
    JsonValue value(n);
    return *scalar_value_key(Kind{Kind::Int}, &value);
  }
  Key posting(int64_t n, uint64_t sequence) {
    Key value = n_key(n);
    return posting_key(scalar_, kernel::Bytes(value), sequence);
  }
  DriverPlan scalar_plan(ScalarKeyPredicate predicate, std::optional<uint64_t> position = 0) {
    return DriverPlan{DriverPlan::Scalar{position, descriptor(scalar_), std::move(predicate)}};
  }
  // The head of a scalar walk's cursor; none for a closed cursor or at the end.
  std::optional<Key> scalar_head(ScalarWalk& walk) {
    if (auto* forward = std::get_if<TxCursor>(&walk.cursor))
      return head_under(*forward, walk.prefix);
    // The reverse cursor's head is not held against the prefix, so one that strayed out of the
    // index would show up as a wrong key rather than as none.
    if (auto* backward = std::get_if<TxReverseCursor>(&walk.cursor)) return head(*backward);
    return std::nullopt;
  }

  IndexId scalar_, exact_, quantized_, vamana_, text_;
};

TEST_F(DriverOpenTest, EntitiesStartAtTheCollectionOrTheResumedRow) {
  const Key prefix = collection_key_prefix(kRowKeyTag, docs_);
  DriverPlan plan{DriverPlan::Entities{}};
  auto empty = opened<EntitiesWalk>(plan);
  EXPECT_EQ(empty.prefix, prefix);
  EXPECT_EQ(head_under(empty.cursor, prefix), std::nullopt);
  empty.cursor.close();  // a cursor pins its leaf until closed, before the handle writes
  put_rows();
  DriverOpenOptions carry;
  carry.carry.rows = true;
  auto walk = opened<EntitiesWalk>(plan, std::move(carry));
  EXPECT_EQ(walk.collection, docs_);
  EXPECT_TRUE(walk.carry_rows);
  EXPECT_FALSE(walk.done);
  EXPECT_EQ(head_under(walk.cursor, prefix), entity_key(EntityId{docs_, 1}));
  DriverOpenOptions resumed;
  resumed.resume = resume_at(entity_rank(), docs_, 3);
  auto at_three = opened<EntitiesWalk>(plan, std::move(resumed));
  // The walk stands on row 3 itself, not after it: the resumed row comes out again, and dropping
  // it is left to the consumer.
  EXPECT_EQ(head_under(at_three.cursor, prefix), entity_key(EntityId{docs_, 3}));
}

TEST_F(DriverOpenTest, OpeningRefusesAPoisonedHandle) {
  // The descriptor is fetched before the handle is poisoned, so that the opening is what gets
  // refused.
  DriverPlan exact{DriverPlan::ExactVector{descriptor(exact_)}};
  db().set_poisoned();
  EXPECT_EQ(refusal(DriverPlan{DriverPlan::Entities{}}), "Failed");
  EXPECT_EQ(refusal(exact), "Failed");
  db().clear_poisoned();
}

TEST_F(DriverOpenTest, MembershipNeedsABuiltSetAndResumesAtTheSequence) {
  // The plan's position is both the filter position and the index into slots: 0 and 4 hold no set,
  // 3 is built but overflowed, and 5 is past the end. The first three share one error, since each
  // leaves the walk with nothing to iterate.
  std::vector<MembershipState> slots;
  slots.push_back(MembershipState::unbuilt());
  slots.push_back(MembershipState::built(MembershipSet::sorted(std::vector<uint64_t>{3, 7, 9})));
  slots.push_back(MembershipState::built(MembershipSet::bitmap({0x05, 0x80})));
  slots.push_back(MembershipState::built(MembershipSet::overflow()));
  slots.push_back(MembershipState::ineligible());
  auto plan = [](uint64_t position) { return DriverPlan{DriverPlan::Membership{position}}; };
  const std::string unbuilt =
      "Corrupt(\"a boolean driver opened before its membership set was built\")";
  EXPECT_EQ(refusal(plan(0), {}, slots), unbuilt);
  EXPECT_EQ(refusal(plan(3), {}, slots), unbuilt);
  EXPECT_EQ(refusal(plan(4), {}, slots), unbuilt);
  EXPECT_EQ(refusal(plan(5), {}, slots), "Corrupt(\"boolean driver names no filter position\")");

  struct Case {
    uint64_t position;
    std::optional<uint64_t> resume;
    uint64_t next;
  };
  // For sorted ids next is the index of the first id not below the resumed sequence: in 3, 7, 9
  // resuming at 7 gives 1, at 8 gives 2, and at 10 gives 3, past the last. For a bitmap it is the
  // sequence itself, raised to at least 1, so 0 becomes 1 and 5 stays 5.
  const Case cases[] = {{1, std::nullopt, 0}, {1, 7, 1}, {1, 8, 2}, {1, 10, 3},
                        {2, std::nullopt, 1}, {2, 0, 1}, {2, 5, 5}};
  for (const Case& c : cases) {
    DriverOpenOptions options;
    if (c.resume) options.resume = resume_at(entity_rank(), docs_, *c.resume);
    auto walk = opened<MembershipWalk>(plan(c.position), std::move(options), slots);
    EXPECT_EQ(walk.next, c.next) << c.position << " " << c.resume.value_or(99);
    EXPECT_EQ(walk.filter_position, c.position);
    EXPECT_EQ(walk.collection, docs_);
  }
  // The walk shares the slot's set and yields from its resumed start.
  DriverOpenOptions resumed;
  resumed.resume = resume_at(entity_rank(), docs_, 7);
  auto cursor = open(plan(1), std::move(resumed), slots);
  ASSERT_TRUE(cursor);
  BudgetMeter meter{QueryBudget{}};
  auto first = cursor->next_candidate(meter);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->entity, (EntityId{docs_, 7}));
}

TEST_F(DriverOpenTest, GraphKeepsTheQueriedCollectionAfterTheResumedRow) {
  const CollectionId other{docs_.value + 1};
  auto edge = std::make_shared<const JsonValue>(JsonValue::object({{"w", JsonValue(1)}}));
  // Results are found by filter position: 2 is filled, 1 is inside the vector but empty, and 3 is
  // outside it. The last two are refused alike.
  std::vector<std::optional<TraversalNodes>> results(3);
  // Nodes and edge documents are parallel lists, so entry i of one belongs to entry i of the
  // other. The row of the other collection is left out of the walk, and its edge entry has to go
  // with it or the edge of row 8 would be lost.
  results[2] = TraversalNodes{
      {EntityId{docs_, 2}, EntityId{docs_, 5}, EntityId{other, 1}, EntityId{docs_, 8}},
      {nullptr, edge, nullptr, edge}};
  auto plan = [](uint64_t position) { return DriverPlan{DriverPlan::Graph{position}}; };
  auto options = [&](bool carry, std::optional<EntityId> resume) {
    DriverOpenOptions o;
    o.graph_results = results;
    o.carry.edges = carry;
    if (resume) o.resume = resume_at(entity_rank(), resume->collection, resume->sequence);
    return o;
  };
  EXPECT_EQ(refusal(plan(1), options(false, std::nullopt)),
            "Corrupt(\"missing prepared graph result\")");
  EXPECT_EQ(refusal(plan(3), options(false, std::nullopt)),
            "Corrupt(\"missing prepared graph result\")");
  auto sequences = [](const GraphWalk& walk) {
    std::vector<uint64_t> out;
    for (const GraphResult& r : walk.results) out.push_back(r.sequence);
    return out;
  };
  auto all = opened<GraphWalk>(plan(2), options(false, std::nullopt));
  EXPECT_EQ(sequences(all), (std::vector<uint64_t>{2, 5, 8}));
  for (const GraphResult& r : all.results) EXPECT_EQ(r.edge_document, nullptr);
  // A graph walk resumes after the resumed row, not at it: from row 2 it goes on with 5. The edge
  // of row 5 is second in the list and must still reach the first result kept.
  auto carried = opened<GraphWalk>(plan(2), options(true, EntityId{docs_, 2}));
  EXPECT_EQ(sequences(carried), (std::vector<uint64_t>{5, 8}));
  EXPECT_EQ(carried.results[0].edge_document, edge);
  // A resume position in a lower collection keeps every row of the queried one.
  auto lower = opened<GraphWalk>(plan(2), options(false, EntityId{CollectionId{0}, 99}));
  // Positions compare by collection first, so sequence 99 in the lower collection cuts nothing
  // although it is above 8.
  EXPECT_EQ(sequences(lower), (std::vector<uint64_t>{2, 5, 8}));
  auto past = opened<GraphWalk>(plan(2), options(false, EntityId{docs_, 8}));
  EXPECT_TRUE(past.results.empty());
}

TEST_F(DriverOpenTest, ScalarWalksOverAnEmptyIndex) {
  auto walk = opened<ScalarWalk>(scalar_plan(P::eq(n_key(20))));
  // The prefix covers the whole index even for one value; the value's own limits stay in the
  // predicate the walk keeps.
  EXPECT_EQ(walk.prefix, scalar_posting_prefix(scalar_));
  EXPECT_EQ(scalar_head(walk), std::nullopt);
  // A predicate that matches nothing seeks no cursor at all, yet done stays false. A keys walk
  // over an empty predicate differs: it opens already done.
  auto closed = opened<ScalarWalk>(scalar_plan(P::empty()));
  EXPECT_TRUE(std::holds_alternative<ClosedCursor>(closed.cursor));
  EXPECT_FALSE(closed.done);
}

TEST_F(DriverOpenTest, ScalarWalksStartAtTheirRangeOrTheResumedPosting) {
  put_rows();
  const auto all = P::unbounded_range();
  const auto twenty = P::eq(n_key(20));
  const auto from_20 = P::range(KeyBound::included(n_key(20)), KeyBound::unbounded());
  const auto below_30 = P::range(KeyBound::unbounded(), KeyBound::excluded(n_key(30)));
  const auto to_20 = P::range(KeyBound::unbounded(), KeyBound::included(n_key(20)));
  struct Case {
    ScalarKeyPredicate predicate;
    bool descending;
    std::optional<ResumeKey> resume;
    Key head;
  };
  // Postings sort by value, then sequence: (10,1), (20,2), (20,3), (30,4). An Eq keeps to one
  // value, where sequences ascend, so an entity-order resume at 3 can move its start to (20,3).
  // Across a range the sequences need not ascend, so the same resume could cut rows and the start
  // stays at (20,2). Descending walks start at the last posting within the upper bound, so
  // excluding 30 leads to (20,3).
  const Case cases[] = {
      {all, false, std::nullopt, posting(10, 1)},
      {twenty, false, std::nullopt, posting(20, 2)},
      {from_20, false, std::nullopt, posting(20, 2)},
      // Resumed at (not after) the row: its posting, or the Eq key's with its sequence.
      {all, false, resume_at(scalar_rank(n_key(20)), docs_, 3), posting(20, 3)},
      {twenty, false, resume_at(entity_rank(), docs_, 3), posting(20, 3)},
      // An entity-order resume over a range does not move the start.
      {from_20, false, resume_at(entity_rank(), docs_, 3), posting(20, 2)},
      {all, true, std::nullopt, posting(30, 4)},
      {below_30, true, std::nullopt, posting(20, 3)},
      {to_20, true, std::nullopt, posting(20, 3)},
      {twenty, true, std::nullopt, posting(20, 3)},
      // A descending walk resumes above the whole group of the resumed value.
      {all, true, resume_at(scalar_rank(n_key(20)), docs_, 2), posting(20, 3)},
  };
  for (const Case& c : cases) {
    DriverOpenOptions options;
    options.descending = c.descending;
    options.resume = c.resume;
    auto walk = opened<ScalarWalk>(scalar_plan(c.predicate), std::move(options));
    EXPECT_EQ(std::holds_alternative<TxReverseCursor>(walk.cursor), c.descending);
    EXPECT_EQ(scalar_head(walk), c.head);
    EXPECT_EQ(walk.predicate, c.predicate);
  }
}

TEST_F(DriverOpenTest, ScalarWalksAnswerTheirFilterForEqAndRangeOnly) {
  struct Case {
    ScalarKeyPredicate predicate;
    std::optional<uint64_t> position;
    std::optional<uint64_t> filter;
  };
  // Eq and Range hand on the position they were given. The null, missing and empty predicates drop
  // it although 2 was given, so their walks claim no filter as answered.
  const Case cases[] = {
      {P::eq(n_key(1)), 2, 2},
      {P::unbounded_range(), 2, 2},
      {P::unbounded_range(), std::nullopt, std::nullopt},
      {P::is_null(), 2, std::nullopt},
      {P::is_missing(), 2, std::nullopt},
      {P::empty(), 2, std::nullopt},
  };
  for (const Case& c : cases) {
    DriverOpenOptions options;
    options.carry.scalar_keys = true;
    auto walk = opened<ScalarWalk>(scalar_plan(c.predicate, c.position), std::move(options));
    EXPECT_EQ(walk.filter, c.filter);
    EXPECT_TRUE(walk.carry_keys);
  }
}

TEST_F(DriverOpenTest, KeysWalksStartAtTheLowerKeyOrTheResumedKey) {
  auto mapping = [&](const char* key) {
    return external_key_mapping_key(docs_, kernel::bytes_of(std::string(key)));
  };
  const Key prefix = collection_key_prefix(kExternalKeyTag, docs_);
  const auto after_k1 = P::range(KeyBound::excluded(Key{'k', '1'}), KeyBound::unbounded());
  auto plan = [](ScalarKeyPredicate range, std::optional<uint64_t> position) {
    return DriverPlan{DriverPlan::Keys{position, std::move(range)}};
  };
  auto empty_index = opened<KeysWalk>(plan(after_k1, 1));
  EXPECT_EQ(head_under(empty_index.cursor, prefix), std::nullopt);
  empty_index.cursor.close();
  put_rows();
  auto walk = opened<KeysWalk>(plan(after_k1, 1));
  EXPECT_EQ(walk.prefix, prefix);
  EXPECT_EQ(walk.satisfied_filter, 1u);
  EXPECT_FALSE(walk.done);
  // The bound excludes k1, yet the walk opens on it: the seek goes to the bound's key itself, and
  // the exclusion is not applied by opening.
  EXPECT_EQ(head_under(walk.cursor, prefix), mapping("k1"));
  RankKey k3;
  k3.kind = RankKey::Kind::ExternalKey;
  k3.bytes = Key{'k', '3'};
  DriverOpenOptions resumed;
  resumed.resume = resume_at(k3, docs_, 3);
  auto at_k3 = opened<KeysWalk>(plan(after_k1, 1), std::move(resumed));
  EXPECT_EQ(head_under(at_k3.cursor, prefix), mapping("k3"));
  auto unfiltered = opened<KeysWalk>(plan(P::unbounded_range(), std::nullopt));
  EXPECT_EQ(unfiltered.satisfied_filter, std::nullopt);
  EXPECT_EQ(head_under(unfiltered.cursor, prefix), mapping("k1"));
  auto nothing = opened<KeysWalk>(plan(P::empty(), 1));
  // An empty range has no key to seek, so the walk is over from the start, and it answers no
  // filter even though position 1 was given.
  EXPECT_TRUE(nothing.done);
  EXPECT_EQ(nothing.satisfied_filter, std::nullopt);
}

TEST_F(DriverOpenTest, RangeWalksResumeInsideOrAfterTheirRanges) {
  IndexDescriptor point = descriptor(build_index("by_loc", IndexFamily::SpatialPoint, 64));
  IndexDescriptor area = descriptor(build_index("by_area", IndexFamily::SpatialGeometry, 64));
  DriverPlan spatial{
      DriverPlan::Spatial{PointFilter::bbox(0, 2, 0, 2), point, {{10, 20}, {30, 40}}, 3, false}};
  RankKey cell;
  cell.kind = RankKey::Kind::Cell;
  // Resumes at sequence 6 of the given cell. The ranges are 10 to 20 and 30 to 40: 35 lies inside
  // the second, so the walk starts at that posting; 25 lies in the gap, so the second range is
  // walked from its beginning without a start key; 41 is past both, so next_range equals the
  // number of ranges and nothing is left.
  auto spatial_at = [&](uint32_t hilbert) {
    cell.hilbert = hilbert;
    DriverOpenOptions options;
    options.resume = resume_at(cell, docs_, 6);
    return opened<SpatialWalk>(spatial, std::move(options));
  };
  auto first = opened<SpatialWalk>(spatial);
  EXPECT_EQ(first.prefix, point_entry_prefix(point.id));
  EXPECT_EQ(first.ranges, (std::vector<HilbertRange>{{10, 20}, {30, 40}}));
  EXPECT_EQ(first.filter_position, 3u);
  EXPECT_EQ(first.next_range, 0u);
  // Opening seeks nothing yet: the walk holds its ranges and has no cursor.
  EXPECT_FALSE(first.start_key || first.cursor);
  auto inside = spatial_at(35);
  EXPECT_EQ(inside.next_range, 1u);
  EXPECT_EQ(inside.start_key, point_posting_key(point.id, 35, 6));
  auto between = spatial_at(25);
  EXPECT_EQ(between.next_range, 1u);
  EXPECT_FALSE(between.start_key);
  EXPECT_EQ(spatial_at(41).next_range, 2u);

  // Resuming at level 8, cell 6 falls into the second entry, level 8 with 5 to 9, so next_cell is
  // 1 and the start key is the posting of row 4 there. The ids in seen go over into the walk, so
  // it still knows them after the resume.
  DriverPlan geometry{DriverPlan::Geometry{
      area, {{{0, 0}, 0}, {{5, 9}, 8}, {{7, 7}, 12}}, 1, {0.5f, 1.5f, 0.5f, 1.5f}, false}};
  RankKey geom_cell;
  geom_cell.kind = RankKey::Kind::GeomCell;
  geom_cell.level = 8;
  geom_cell.hilbert = 6;
  DriverOpenOptions options;
  options.resume = resume_at(geom_cell, docs_, 4);
  options.seen = {1, 2};
  auto resumed = opened<GeometryWalk>(geometry, std::move(options));
  EXPECT_EQ(resumed.prefix, geometry_posting_prefix(area.id));
  EXPECT_EQ(resumed.next_cell, 1u);
  EXPECT_EQ(resumed.start_key, geometry_posting_key(area.id, 8, 6, 4));
  EXPECT_EQ(resumed.seen, (std::unordered_set<uint64_t>{1, 2}));
  EXPECT_EQ(resumed.query_box, (std::array<float, 4>{0.5f, 1.5f, 0.5f, 1.5f}));
  // A resume key of another kind leaves the walk at its start.
  DriverOpenOptions other;
  other.resume = resume_at(entity_rank(), docs_, 4);
  auto start = opened<GeometryWalk>(geometry, std::move(other));
  EXPECT_EQ(start.next_cell, 0u);
  EXPECT_FALSE(start.start_key);
}

TEST_F(DriverOpenTest, NearestNeedsTheRingWalkAndResumesIt) {
  IndexDescriptor point = descriptor(build_index("by_loc", IndexFamily::SpatialPoint, 64));
  // The 2 in AbsorbedRadius is the filter position that comes back as bound_filter. Without a ring
  // search in the options the plan cannot be opened.
  DriverPlan plan{DriverPlan::Nearest{AbsorbedRadius{500, 2}, point, 1, 1}};
  EXPECT_EQ(refusal(plan), "Corrupt(\"nearest walk missing from prepared query\")");
  // The walk keeps a pointer to this search, so the search has to outlive it. The delivery list is
  // filled by hand in order of distance and stands for results already gathered.
  RingSearch ring = RingSearch::create(point, 10, 500.0, 1, 1);
  ring.delivery = {{1, docs_, 10.0}, {4, docs_, 20.0}, {2, docs_, 30.0}};
  DriverOpenOptions options;
  options.ring = &ring;
  auto walk = opened<NearestWalk>(plan, std::move(options));
  EXPECT_EQ(walk.ring, &ring);
  EXPECT_EQ(walk.bound_filter, 2u);
  EXPECT_EQ(walk.index, point.id);
  EXPECT_EQ(ring.read_position, 0u);
  RankKey distance;
  distance.kind = RankKey::Kind::Distance;
  distance.number = 20.0;
  DriverOpenOptions resumed;
  resumed.ring = &ring;
  resumed.resume = resume_at(distance, docs_, 4);
  // The walk is dropped because the resume acts on the ring: distance 20 at sequence 4 is delivery
  // entry 1, and reading goes on after it, at 2. Opening without a resume left the position at 0.
  opened<NearestWalk>(plan, std::move(resumed));
  EXPECT_EQ(ring.read_position, 2u);
}

TEST_F(DriverOpenTest, TextStreamsOpenFromTheStartOrAtTheResumedSequence) {
  put_rows();
  auto query = resolve_text_query(db(), docs_, text_, "ant bee", TextMode::Any);
  ASSERT_TRUE(query) << query.error().display();
  DriverPlan plan{DriverPlan::Text{0, *query}};
  // Drains one term's stream on its own, outside the walk's own stepping; a stream error fails the
  // test and ends the loop.
  auto postings = [&](TextWalk& walk, size_t term) {
    std::vector<uint64_t> out;
    BudgetMeter meter{QueryBudget{}};
    while (true) {
      auto next = walk.terms[term].stream.next(meter);
      if (!next) {
        ADD_FAILURE() << shown(next.error());
        return out;
      }
      if (!*next) return out;
      out.push_back((*next)->sequence);
    }
  };
  auto resumed_at = [&](uint64_t sequence) {
    DriverOpenOptions options;
    options.resume = resume_at(entity_rank(), docs_, sequence);
    return opened<TextWalk>(plan, std::move(options));
  };
  auto walk = opened<TextWalk>(plan);
  ASSERT_EQ(walk.terms.size(), 2u);  // "ant", "bee"
  EXPECT_EQ(walk.filter, 0u);
  EXPECT_EQ(walk.evidence_source, TextEvidenceSource{0});
  EXPECT_TRUE(walk.carries_frequencies);
  EXPECT_EQ(walk.collection, docs_);
  EXPECT_EQ(walk.mode, TextMode::Any);
  EXPECT_FALSE(walk.initialized || walk.done || walk.last_emitted);
  EXPECT_EQ(postings(walk, 0), (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(postings(walk, 1), (std::vector<uint64_t>{1, 2}));
  // Resumed at 1: from the beginning, with the count check.
  auto at_one = resumed_at(1);
  EXPECT_EQ(postings(at_one, 0), (std::vector<uint64_t>{1, 3}));
  // Resumed at 2 or more: sought there, the skipped postings not counted against the term's.
  auto at_two = resumed_at(2);
  // The start moves per term: "ant" has postings 1 and 3 and so goes on at 3, while "bee" has 1
  // and 2 and goes on at 2.
  EXPECT_EQ(postings(at_two, 0), (std::vector<uint64_t>{3}));
  EXPECT_EQ(postings(at_two, 1), (std::vector<uint64_t>{2}));
  auto past = resumed_at(4);
  // No posting is left at 4 or above, and the stream ends plainly instead of reporting that it
  // fell short of the term's count.
  EXPECT_EQ(postings(past, 0), std::vector<uint64_t>{});
}

TEST_F(DriverOpenTest, TextStreamsResumeInsidePackedSegments) {
  put_rows();
  // Built over the rows already there: the postings lie in packed segments.
  IndexId packed = create(family_request(docs_, "by_nick_packed", IndexFamily::Text));
  ASSERT_TRUE(write_empty_text_corpus(db(), packed));
  commit();
  ASSERT_TRUE(build_index_step(db(), packed, 64));
  commit();
  auto query = resolve_text_query(db(), docs_, packed, "ant", TextMode::Any);
  ASSERT_TRUE(query) << query.error().display();
  DriverOpenOptions options;
  options.resume = resume_at(entity_rank(), docs_, 2);
  auto cursor = open(DriverPlan{DriverPlan::Text{0, *query}}, std::move(options));
  ASSERT_TRUE(cursor) << shown(cursor.error());
  TextWalk& walk = std::get<TextWalk>(cursor->walk());
  ASSERT_EQ(walk.terms.size(), 1u);
  // Guards the setup: without a segment the test would walk loose postings and repeat the one
  // before.
  ASSERT_NE(walk.terms[0].stream.segment_state(), TextPostingStream::SegmentState::Absent);
  // The segment that holds sequence 2 is read whole: the postings below the resume point may
  // come too (the ranking drops them), every one from it on does, and the uncounted end passes.
  std::vector<uint64_t> seen;
  BudgetMeter meter{QueryBudget{}};
  while (true) {
    auto next = walk.terms[0].stream.next(meter);
    ASSERT_TRUE(next) << shown(next.error());
    if (!*next) break;
    seen.push_back((*next)->sequence);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 3u);
  EXPECT_TRUE(seen == (std::vector<uint64_t>{3}) || seen == (std::vector<uint64_t>{1, 3}));
}

TEST_F(DriverOpenTest, TextStreamsOverAnEmptyIndex) {
  auto query = resolve_text_query(db(), docs_, text_, "ant", TextMode::All);
  ASSERT_TRUE(query) << query.error().display();
  DriverPlan plan{DriverPlan::Text{std::nullopt, *query}};
  auto walk = opened<TextWalk>(plan);
  EXPECT_EQ(walk.evidence_source, TextEvidenceSource{});
  BudgetMeter meter{QueryBudget{}};
  for (TextTermCursor& term : walk.terms) {
    // A term with no postings ends at the first call, without an error.
    auto next = term.stream.next(meter);
    ASSERT_TRUE(next) << shown(next.error());
    EXPECT_FALSE(*next);
  }
}

TEST_F(DriverOpenTest, VectorWalksStartAtTheirPrefixes) {
  const Key locators = exact_locator_prefix(exact_);
  const Key entries = quantized_entry_prefix(quantized_);
  const Key nodes = vamana_node_key_prefix(vamana_);
  DriverPlan exact{DriverPlan::ExactVector{descriptor(exact_)}};
  DriverPlan quantized{DriverPlan::QuantizedVector{descriptor(quantized_)}};
  DriverPlan vamana{DriverPlan::VamanaVector{descriptor(vamana_)}};
  auto empty_exact = opened<ExactVectorWalk>(exact);
  EXPECT_EQ(head_under(empty_exact.locators, locators), std::nullopt);
  auto empty_quantized = opened<QuantizedVectorWalk>(quantized);
  EXPECT_EQ(head_under(empty_quantized.entries, entries), std::nullopt);
  empty_exact.locators.close();
  empty_quantized.entries.close();
  put_rows();
  auto exact_walk = opened<ExactVectorWalk>(exact);
  EXPECT_EQ(exact_walk.locator_prefix, locators);
  // Opening leaves the second half of an exact walk unset; prepare_exact_vector_walk adds it where
  // rows may lack a vector.
  EXPECT_FALSE(exact_walk.vectorless || exact_walk.in_vectorless_rows);
  EXPECT_EQ(head_under(exact_walk.locators, locators), exact_locator_key(exact_, 1));
  auto quantized_walk = opened<QuantizedVectorWalk>(quantized);
  EXPECT_EQ(quantized_walk.entry_prefix, entries);
  EXPECT_EQ(head_under(quantized_walk.entries, entries), quantized_entry_key(quantized_, 1));
  auto vamana_walk = opened<VamanaVectorWalk>(vamana);
  EXPECT_EQ(vamana_walk.node_prefix, nodes);
  EXPECT_EQ(vamana_walk.record_len, 3u + 14u);
  std::optional<Key> first_node = head_under(vamana_walk.nodes, nodes);
  ASSERT_TRUE(first_node);
  EXPECT_EQ(*first_node, vamana_node_key(vamana_, 0));  // the header, which the walk skips

  // Only a Vamana index over a vector field opens a Vamana walk.
  EXPECT_EQ(refusal(DriverPlan{DriverPlan::VamanaVector{descriptor(exact_)}}),
            "Corrupt(\"vamana graph descriptor family/kind\")");
  // Here the family is right and the field kind is wrong, the reverse of the case above; one
  // message covers both.
  IndexDescriptor flat = descriptor(vamana_);
  flat.kind = Kind{Kind::Text};
  EXPECT_EQ(refusal(DriverPlan{DriverPlan::VamanaVector{flat}}),
            "Corrupt(\"vamana graph descriptor family/kind\")");
}

TEST_F(DriverOpenTest, ExactWalksOfNullableFieldsAlsoWalkTheRowsWithoutAVector) {
  put_rows();
  auto prepared = [&](const DriverPlan& plan) {
    auto cursor = open(plan);
    EXPECT_TRUE(cursor) << shown(cursor.error());
    auto ready = prepare_exact_vector_walk(std::move(*cursor), db());
    EXPECT_TRUE(ready) << shown(ready.error());
    return std::move(*ready);
  };
  {  // the cursors pin their leaves until they are dropped, before the writes below
    DriverCursor exact = prepared(DriverPlan{DriverPlan::ExactVector{descriptor(exact_)}});
    auto& walk = std::get<ExactVectorWalk>(exact.walk());
    // Row k4 has no emb and so no locator, which a walk over the locators would pass by. The walk
    // therefore gets a second pair of cursors, over the rows and over the locators, that start at
    // row 1 and locator 1 and serve to find the rows the first pass leaves out.
    ASSERT_TRUE(walk.vectorless);
    const Key rows = collection_key_prefix(kRowKeyTag, docs_);
    EXPECT_EQ(walk.vectorless->row_prefix, rows);
    EXPECT_EQ(walk.vectorless->locator_prefix, walk.locator_prefix);
    EXPECT_FALSE(walk.vectorless->primed || walk.vectorless->current_locator);
    EXPECT_EQ(head_under(walk.vectorless->rows, rows), entity_key(EntityId{docs_, 1}));
    EXPECT_EQ(head_under(walk.vectorless->locators, walk.locator_prefix),
              exact_locator_key(exact_, 1));
    // Another walk comes back as it was.
    DriverCursor scalar = prepared(scalar_plan(P::unbounded_range()));
    EXPECT_TRUE(std::holds_alternative<ScalarWalk>(scalar.walk()));
  }

  // A NOT NULL vector column: every row has a locator, so the walk keeps to them.
  auto strict = db().create_collection("public", "strict", indexable_fields(), {},
                                       {ColumnRule{"emb", std::nullopt, true}});
  ASSERT_TRUE(strict) << strict.error().display();
  commit();
  IndexId strict_exact = create(family_request(*strict, "strict_emb", IndexFamily::ExactVector));
  commit();
  IndexDescriptor strict_index = descriptor(strict_exact);
  // The answer depends on the column: false for the NOT NULL one, true for the field of docs_,
  // which k4 leaves out.
  auto may_lack = vector_field_may_be_absent(db(), strict_index);
  ASSERT_TRUE(may_lack);
  EXPECT_FALSE(*may_lack);
  EXPECT_TRUE(*vector_field_may_be_absent(db(), descriptor(exact_)));
  auto cursor = open_candidate_driver(db(), *strict,
                                      DriverPlan{DriverPlan::ExactVector{strict_index}}, {}, {});
  ASSERT_TRUE(cursor);
  auto kept = prepare_exact_vector_walk(std::move(*cursor), db());
  ASSERT_TRUE(kept);
  EXPECT_FALSE(std::get<ExactVectorWalk>(kept->walk()).vectorless);
}

TEST_F(DriverOpenTest, EveryDriverOpensTheWalkOfItsKind) {
  IndexDescriptor point = descriptor(build_index("by_loc", IndexFamily::SpatialPoint, 64));
  IndexDescriptor area = descriptor(build_index("by_area", IndexFamily::SpatialGeometry, 64));
  put_rows();
  auto text = resolve_text_query(db(), docs_, text_, "ant", TextMode::Any);
  ASSERT_TRUE(text);
  std::vector<MembershipState> slots;
  slots.push_back(MembershipState::built(MembershipSet::sorted(std::vector<uint64_t>{2})));
  std::vector<std::optional<TraversalNodes>> results(1);
  results[0] = TraversalNodes{{EntityId{docs_, 3}}, {}};
  RingSearch ring = RingSearch::create(point, 0, std::nullopt, 1, 1);
  struct Case {
    DriverPlan plan;
    const char* walk;
    std::string first;  // the first step's answer: a sequence, "end" or an error
  };
  // The first answers come from different sources: Eq 20 begins at row 2, the graph result holds
  // row 3 alone, the set holds 2, and the Vamana walk gives row 1 because it passes over its
  // header node.
  const Case cases[] = {
      {DriverPlan{DriverPlan::Entities{}}, "Entities", "1"},
      {scalar_plan(P::eq(n_key(20))), "Scalar", "2"},
      {DriverPlan{DriverPlan::Graph{0}}, "Graph", "3"},
      {DriverPlan{
           DriverPlan::Spatial{PointFilter::bbox(0, 2, 0, 2), point, {{0, 4294967295u}}, 0, true}},
       "Spatial", "end"},
      {DriverPlan{DriverPlan::Nearest{std::nullopt, point, 1, 1}}, "Nearest", "end"},
      {DriverPlan{DriverPlan::Geometry{area, {{{0, 0}, 0}}, 0, {0, 1, 0, 1}, false}}, "Geometry",
       "end"},
      {DriverPlan{DriverPlan::Text{0, *text}}, "Text", "1"},
      {DriverPlan{DriverPlan::ExactVector{descriptor(exact_)}}, "ExactVector", "1"},
      {DriverPlan{DriverPlan::QuantizedVector{descriptor(quantized_)}}, "QuantizedVector", "1"},
      {DriverPlan{DriverPlan::VamanaVector{descriptor(vamana_)}}, "VamanaVector", "1"},
      {DriverPlan{DriverPlan::Keys{std::nullopt, P::unbounded_range()}}, "Keys", "1"},
      {DriverPlan{DriverPlan::Membership{0}}, "Membership", "2"},
  };
  // One set of options serves the whole table: a plan takes the slots, graph results or ring it
  // needs, and the others open with them present all the same.
  for (const Case& c : cases) {
    DriverOpenOptions options;
    options.graph_results = results;
    options.ring = &ring;
    auto cursor = open(c.plan, std::move(options), slots);
    ASSERT_TRUE(cursor) << c.walk << ": " << shown(cursor.error());
    EXPECT_STREQ(driver_walk_name(cursor->walk()), c.walk);
    BudgetMeter meter{QueryBudget{}};
    auto step = cursor->next_candidate(meter);
    // Folds the three outcomes into one text: an error, a candidate's sequence, or the end. The
    // name alone would not show that the opened cursor can be stepped.
    std::string answer = !step   ? shown(step.error())
                         : *step ? std::to_string((*step)->entity.sequence)
                                 : "end";
    EXPECT_EQ(answer, c.first) << c.walk;
  }
}

TEST_F(DriverOpenTest, AQueryHandsAResumePositionOnlyToAWalkOfItsOrder) {
  put_rows();
  PreparedQuery query;
  query.context = &db();
  query.collection = docs_;
  query.driver = DriverPlan{DriverPlan::Entities{}};
  query.order = QueryOrder{QueryOrder::EntityId{}};
  DriverOpenOptions resumed;
  resumed.resume = resume_at(entity_rank(), docs_, 2);
  auto cursor = open_query_driver(query, resumed);
  ASSERT_TRUE(cursor) << shown(cursor.error());
  BudgetMeter meter{QueryBudget{}};
  auto first = cursor->next_candidate(meter);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->entity, (EntityId{docs_, 2}));
  // Ordered by a scalar index the entity walk is not: its resume position would cut it.
  query.order = QueryOrder{QueryOrder::Scalar{descriptor(scalar_), false}};
  // Resuming at row 2 would leave out row 1 whatever its n, so a mismatch of order counts as a
  // programming error and panics instead of coming back as an error value.
  EXPECT_THROW((void)open_query_driver(query, resumed), kernel::Panic);
  // Without a resume position the same pairing opens: the walk covers the collection from its
  // start, so no row is cut.
  EXPECT_TRUE(open_query_driver(query, DriverOpenOptions{}));
}

}  // namespace driver_open_test
}  // namespace zorvial::engine::testing
