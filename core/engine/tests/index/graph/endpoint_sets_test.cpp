// Endpoint sets: when the handle decides to maintain them, and the listing of one collection's
// entities at one end of one edge type over both paths (endpoint-set records, and the edge walk
// of a file without them), with its damage and budget refusals.
#include "core/engine/src/index/graph/endpoint_sets.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/index/graph/graph_cascade.h"
#include "core/engine/tests/support/edge_fixture.h"

namespace zorvial::engine {
namespace endpoint_sets_test {

using testing::edge;
using testing::entity;

// A database with the graph feature and an empty graph dictionary, committed, without the
// endpoint feature.
class EndpointDecisionTest : public ::testing::Test {
 protected:
  // The flush at the end commits the graph feature and its header, so a rollback inside a test
  // returns to this state and not to a file without a graph.
  void SetUp() override {
    db_.emplace(testing::open_ok(dir_.sub("db")));
    ASSERT_TRUE(admit_feature(db(), feature::kGraph));
    ASSERT_TRUE(write_graph_header(db(), GraphHeader{}));
    ASSERT_TRUE(flush_allocators(db()));
  }
  Database& db() { return *db_; }
  // Reads the header from the store instead of asking the handle, so tests can check that a
  // feature was written and not only noted in memory. A header that is absent or has no index part
  // gives 0, which makes the checks for a set bit fail.
  uint64_t stored_features() {
    auto header = load_collection_header(db().store());
    EXPECT_TRUE(header);
    return header && header->index ? header->index->feature_word : 0;
  }

  testing::TempDir dir_;
  std::optional<Database> db_;
};

// Walks the decision through its whole cycle: undecided, turned on, taken back by a rollback, then
// turned on again and committed.
TEST_F(EndpointDecisionTest, AFileWithoutEdgesTurnsTheFeatureOnUntilRollback) {
  EXPECT_EQ(db().endpoint_decision(), EndpointDecision::Undecided);
  auto maintained = ensure_endpoint_sets(db());
  ASSERT_TRUE(maintained) << maintained.error().display();
  EXPECT_TRUE(*maintained);
  EXPECT_NE(db().feature_word() & feature::kEndpointSets, 0u);
  // The bit is in the stored header before any flush, so the feature is written as part of the
  // open transaction.
  EXPECT_NE(stored_features() & feature::kEndpointSets, 0u);
  EXPECT_TRUE(*ensure_endpoint_sets(db()));

  // The feature belongs to the open transaction: a rollback takes it and the decision back.
  auto restored = restore_catalog_after_rollback(db());
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(db().feature_word() & feature::kEndpointSets, 0u);
  EXPECT_EQ(db().endpoint_decision(), EndpointDecision::Undecided);
  // The file still holds no edges, so deciding again gives the same answer. This time the flush
  // commits it.
  EXPECT_TRUE(*ensure_endpoint_sets(db()));
  ASSERT_TRUE(flush_allocators(db()));
  EXPECT_NE(stored_features() & feature::kEndpointSets, 0u);
}

TEST_F(EndpointDecisionTest, AFileThatAlreadyHoldsEdgesKeepsWorkingWithout) {
  // One record of either kind must be enough to count as existing edges. Each round writes just
  // one tag, so a check that looked only at primary records would fail the second round.
  for (uint8_t tag : {kPrimaryEdgeTag, kReverseEdgeTag}) {
    SCOPED_TRACE(int(tag));
    EdgeKey e = edge(entity(1, 1), 1, entity(1, 2));
    PageWalStore* store = *require_writer(db());
    ASSERT_TRUE(writer_put(*store, edge_record_key(tag, e, 0), {}));
    auto maintained = ensure_endpoint_sets(db());
    ASSERT_TRUE(maintained) << maintained.error().display();
    // Not maintaining the sets is a successful answer of false, not an error: edges already stored
    // have no endpoint keys, and a set started now would lack their ends.
    EXPECT_FALSE(*maintained);
    EXPECT_EQ(db().endpoint_decision(), EndpointDecision::NotMaintained);
    EXPECT_EQ(db().feature_word() & feature::kEndpointSets, 0u);
    // Once made, the decision is answered without reading the store.
    db().set_poisoned();
    EXPECT_FALSE(*ensure_endpoint_sets(db()));
    // Puts the decision back to Undecided, so the round for the other tag has to decide anew and
    // cannot repeat this answer.
    ASSERT_TRUE(restore_catalog_after_rollback(db()));
  }
}

// The counterpart of the poisoned call in the test above: without a decision the store has to be
// read, so the call is refused. The decision must stay Undecided, since recording one here would
// fix an answer nobody had checked.
TEST_F(EndpointDecisionTest, AnUndecidedPoisonedHandleIsRefused) {
  db().set_poisoned();
  auto refused = ensure_endpoint_sets(db());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::Failed);
  EXPECT_EQ(db().endpoint_decision(), EndpointDecision::Undecided);
}

// Starts from a database with no features at all. Turning on endpoint sets takes the word from 0
// to the endpoint bit plus bit 1, and gives the header an index part with its allocator at 1 and
// no indexes counted.
TEST(EndpointDecision, AFirstFormHeaderBecomesSecondForm) {
  testing::TempDir dir;
  Database db = testing::open_ok(dir.sub("db"));
  ASSERT_EQ(db.feature_word(), 0u);
  ASSERT_TRUE(*ensure_endpoint_sets(db));
  EXPECT_EQ(db.feature_word(), 1u | feature::kEndpointSets);
  ASSERT_TRUE(db.header()->index);
  EXPECT_EQ(db.header()->index->index_allocator, 1u);
  EXPECT_EQ(db.header()->index->index_count, 0u);
}

// Two databases with the same edges: one keeps endpoint sets, the other was written without
// them, so its listing walks the edges.
class EndpointListing : public ::testing::Test {
 protected:
  // One of the two databases under comparison. dir stands before db so that the handle is
  // destroyed before its directory, and endpoint_sets tells link whether this side also gets
  // endpoint keys.
  struct Side {
    testing::TempDir dir;
    std::optional<Database> db;
    bool endpoint_sets = false;
  };
  void SetUp() override {
    for (bool endpoint_sets : {true, false}) {
      Side& side = endpoint_sets ? with_ : without_;
      side.endpoint_sets = endpoint_sets;
      side.db.emplace(testing::open_ok(side.dir.sub("db")));
      ASSERT_TRUE(admit_feature(*side.db, feature::kGraph));
      if (endpoint_sets) {
        // Admitted directly and not through ensure_endpoint_sets, which would turn the feature on
        // for both sides while they hold no edges.
        ASSERT_TRUE(admit_feature(*side.db, feature::kEndpointSets));
      }
      ASSERT_TRUE(write_graph_header(*side.db, GraphHeader{4, 3, 3, 2}));
    }
  }
  // Writes the same primary and reverse record to both sides, and the endpoint keys only where
  // they are kept. An edge_id of 0 means an edge without id; another id between the same ends adds
  // a parallel edge.
  void link(const EdgeKey& e, uint64_t edge_id = 0) {
    for (Side* side : {&with_, &without_}) {
      PageWalStore* store = *require_writer(*side->db);
      const std::vector<uint8_t> no_properties{1, 8, 0};
      ASSERT_TRUE(writer_put(*store, edge_record_key(kPrimaryEdgeTag, e, edge_id), no_properties));
      ASSERT_TRUE(writer_put(*store, edge_record_key(kReverseEdgeTag, e, edge_id), {}));
      if (side->endpoint_sets) {
        ASSERT_TRUE(write_endpoint_keys(*side->db, e));
      }
    }
  }
  // Deletes through the engine's own delete on both sides. Where sets are kept, that delete must
  // also drop the endpoint key of an end that lost its last edge, or list would see the two sides
  // disagree.
  void unlink(const EdgeKey& e, uint64_t edge_id = 0) {
    for (Side* side : {&with_, &without_})
      ASSERT_TRUE(delete_edge_row(*side->db, e, edge_id, true));
  }
  // The same listing from both sides; the sides must agree.
  std::vector<EntityId> list(uint32_t collection, uint64_t type, uint8_t direction) {
    auto from_sets = list_endpoint_entities(*with_.db, CollectionId{collection}, EdgeTypeId{type},
                                            direction, QueryBudget{}, nullptr);
    auto from_edges = list_endpoint_entities(*without_.db, CollectionId{collection},
                                             EdgeTypeId{type}, direction, QueryBudget{}, nullptr);
    EXPECT_TRUE(from_sets) << from_sets.error().display();
    EXPECT_TRUE(from_edges) << from_edges.error().display();
    if (!from_sets || !from_edges) return {};
    EXPECT_EQ(*from_sets, *from_edges);
    return *from_sets;
  }
  // attempted is the total the refused step would have reached, so in these tests it is one more
  // than the limit.
  static void expect_budget(const Result<std::vector<EntityId>>& result, BudgetResource resource,
                            uint64_t limit, uint64_t attempted) {
    ASSERT_FALSE(result);
    ASSERT_EQ(result.error().kind(), Error::Kind::BudgetExceeded) << result.error().display();
    EXPECT_EQ(result.error().resource(), resource);
    EXPECT_EQ(result.error().limit(), limit);
    EXPECT_EQ(result.error().attempted(), attempted);
  }

  Side with_;
  Side without_;
};

TEST_F(EndpointListing, BothPathsListEachEntityOnceInSequenceOrder) {
  EntityId five = entity(1, 5);
  link(edge(five, 1, entity(2, 1)));
  link(edge(five, 1, entity(2, 2)));
  // Same ends and type as the edge before it, but with id 9, so two edges now share the end (2,
  // 2).
  link(edge(five, 1, entity(2, 2)), 9);
  link(edge(five, 2, entity(1, 3)));  // another type
  link(edge(entity(1, 2), 1, entity(1, 3)));
  link(edge(entity(1, 3), 2, entity(1, 2)));     // (1, 3) leaves only through type 2
  link(edge(entity(1, 4), 1, entity(2, 1), 1));  // another context
  link(edge(entity(2, 9), 1, entity(1, 8)));     // another collection
  // Entity five has three edges of type 1 in context 0 and is listed once. (1, 3) is left out for
  // its type and (1, 4) for its context, although both have outgoing edges.
  EXPECT_EQ(list(1, 1, 0), (std::vector<EntityId>{entity(1, 2), five}));
  EXPECT_EQ(list(1, 1, 1), (std::vector<EntityId>{entity(1, 3), entity(1, 8)}));
  EXPECT_EQ(list(1, 2, 0), (std::vector<EntityId>{entity(1, 3), five}));
  EXPECT_EQ(list(2, 1, 1), (std::vector<EntityId>{entity(2, 1), entity(2, 2)}));
  EXPECT_EQ(list(2, 1, 0), (std::vector<EntityId>{entity(2, 9)}));
  // A collection or a type without edges gives an empty listing, not an error.
  EXPECT_TRUE(list(3, 1, 0).empty());
  EXPECT_TRUE(list(1, 3, 0).empty());

  // The last edge of type 1 leaving (1, 2) goes, and (1, 2) with it.
  unlink(edge(entity(1, 2), 1, entity(1, 3)));
  EXPECT_EQ(list(1, 1, 0), (std::vector<EntityId>{five}));
  // (1, 3) is gone from this end too, since the deleted edge was its only incoming one of type 1.
  // The type 2 edge from five still arrives there but does not count.
  EXPECT_EQ(list(1, 1, 1), (std::vector<EntityId>{entity(1, 8)}));
  // A parallel edge keeps its end listed until it goes too.
  unlink(edge(five, 1, entity(2, 2)));
  EXPECT_EQ(list(2, 1, 1), (std::vector<EntityId>{entity(2, 1), entity(2, 2)}));
  unlink(edge(five, 1, entity(2, 2)), 9);
  EXPECT_EQ(list(2, 1, 1), (std::vector<EntityId>{entity(2, 1)}));
}

// Compares both paths with plain sets over 600 random edges. Three collections of 40 entities and
// three types give 360 possible ends per direction, so many ends recur and must still be listed
// once.
TEST_F(EndpointListing, BothPathsMatchAModel) {
  std::mt19937 random(7);
  // Keyed by collection, type and direction. Each set holds entities of one collection, so its
  // order is the sequence order the listing must return.
  std::map<std::tuple<uint32_t, uint64_t, uint8_t>, std::set<EntityId>> model;
  for (int count = 0; count < 600; ++count) {
    EntityId source = entity(1 + random() % 3, 1 + random() % 40);
    EntityId destination = entity(1 + random() % 3, 1 + random() % 40);
    uint64_t type = 1 + random() % 3;
    uint64_t context = random() % 4 == 0 ? 1 + random() % 2 : 0;
    link(edge(source, type, destination, context), random() % 3 == 0 ? 1 + random() % 9 : 0);
    // Edges in contexts 1 and 2 are stored but kept out of the model, so a listing that let them
    // in would not match.
    if (context != 0) continue;
    model[{source.collection.value, type, 0}].insert(source);
    model[{destination.collection.value, type, 1}].insert(destination);
  }
  for (uint32_t collection = 1; collection <= 3; ++collection)
    for (uint64_t type = 1; type <= 3; ++type)
      for (uint8_t direction : {uint8_t{0}, uint8_t{1}}) {
        // A combination that no edge used gives an empty set here, and the listing must then be
        // empty as well.
        const auto& expected = model[{collection, type, direction}];
        EXPECT_EQ(list(collection, type, direction),
                  std::vector<EntityId>(expected.begin(), expected.end()));
      }
}

TEST_F(EndpointListing, DamagedEndpointRecordsStopTheListing) {
  // Every damaged key starts with the exact prefix of the listing under test, so the scan is
  // certain to reach it.
  Key prefix = endpoint_collection_prefix(GraphContextId{0}, EdgeTypeId{1}, 0, CollectionId{1});
  auto with = [&](std::vector<uint8_t> tail) {
    Key key = prefix;
    key.insert(key.end(), tail.begin(), tail.end());
    return key;
  };
  struct Case {
    Key key;
    std::vector<uint8_t> value;
    const char* message;
  } cases[] = {
      {with({0x81, 0x07}), {0x00}, "endpoint key carries a value"},
      {with({0x81, 0x07, 0x00}), {}, "endpoint key fields"},
      {with({0x81, 0x00}), {}, "endpoint key fields"},
      {with({0x82, 0x00, 0x07}), {}, "noncanonical integer key"},
  };
  // Only the side with endpoint sets is used, because the edge walk does not read these records.
  Database& db = *with_.db;
  // The first case is refused for its value alone, since its key is well formed. The second case
  // is that same key with one byte more.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PageWalStore* store = *require_writer(db);
    ASSERT_TRUE(writer_put(*store, c.key, c.value));
    auto listed =
        list_endpoint_entities(db, CollectionId{1}, EdgeTypeId{1}, 0, QueryBudget{}, nullptr);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind(), Error::Kind::Corrupt);
    EXPECT_EQ(listed.error().message(), c.message);
    // The listing stops at the first damaged record, so one left behind could answer in place of a
    // later case.
    ASSERT_TRUE(writer_delete(*store, c.key));
  }
}

TEST_F(EndpointListing, TheBudgetRefusesRatherThanCuts) {
  for (uint64_t sequence = 1; sequence <= 3; ++sequence) {
    link(edge(entity(1, sequence), 1, entity(2, 1)));
    link(edge(entity(1, sequence), 2, entity(2, 1)));  // a non-matching key for the edge walk
  }
  for (Side* side : {&with_, &without_}) {
    SCOPED_TRACE(side->endpoint_sets);
    Database& db = *side->db;
    QueryBudget visited;
    visited.graph_visited = 2;
    // Three entities match, so the third raises the count to 3 against a limit of 2. The listing
    // must fail as a whole and not return the first two; with the limit at 3 it succeeds.
    expect_budget(list_endpoint_entities(db, CollectionId{1}, EdgeTypeId{1}, 0, visited, nullptr),
                  BudgetResource::GraphVisited, 2, 3);
    visited.graph_visited = 3;
    auto three = list_endpoint_entities(db, CollectionId{1}, EdgeTypeId{1}, 0, visited, nullptr);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->size(), 3u);

    InterruptFlag interrupt;
    // Raised before the call, so the listing must notice it while running and report Cancelled,
    // not return a partial or empty list.
    interrupt.raise();
    auto cancelled =
        list_endpoint_entities(db, CollectionId{1}, EdgeTypeId{1}, 0, QueryBudget{}, &interrupt);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind(), Error::Kind::Cancelled);

    // Only 0 and 1 name a direction. 2 must be refused on both paths, not read as both ends at
    // once.
    auto two_ways =
        list_endpoint_entities(db, CollectionId{1}, EdgeTypeId{1}, 2, QueryBudget{}, nullptr);
    ASSERT_FALSE(two_ways);
    EXPECT_EQ(two_ways.error().kind(), Error::Kind::InvalidInput);
    EXPECT_EQ(two_ways.error().message(), "an endpoint listing walks one direction");
  }
  // The edge walk charges every edge key it reads. Listing type 1 reads one key per entity:
  // the seek after a match skips the entity's type-2 key.
  QueryBudget edges;
  // Three entities cost three key reads, so the third read breaks the limit of 2.
  edges.graph_edges = 2;
  expect_budget(
      list_endpoint_entities(*without_.db, CollectionId{1}, EdgeTypeId{1}, 0, edges, nullptr),
      BudgetResource::GraphEdges, 2, 3);
  // Listing type 2 reads each entity's type-1 key first (a skip), then its type-2 key.
  edges.graph_edges = 5;
  expect_budget(
      list_endpoint_entities(*without_.db, CollectionId{1}, EdgeTypeId{2}, 0, edges, nullptr),
      BudgetResource::GraphEdges, 5, 6);
  // Two reads for each of three entities make 6: a limit of 5 fails on the sixth read, and 6 is
  // just enough.
  edges.graph_edges = 6;
  EXPECT_TRUE(
      list_endpoint_entities(*without_.db, CollectionId{1}, EdgeTypeId{2}, 0, edges, nullptr));
}

// The database is fresh and has no graph feature. The listing must say so, because an empty result
// would look like a graph without matching edges.
TEST(EndpointListingFeature, AFileWithoutTheGraphFeatureIsRefused) {
  testing::TempDir dir;
  Database db = testing::open_ok(dir.sub("db"));
  auto listed =
      list_endpoint_entities(db, CollectionId{1}, EdgeTypeId{1}, 0, QueryBudget{}, nullptr);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), "graph feature is not enabled");
}

}  // namespace endpoint_sets_test
}  // namespace zorvial::engine
