// Adjacency cursors: the walk order under one prefix in both directions, the refusals of open,
// the damage current() reports, resuming with seek after the kernel cursor is released, and
// the merge of sorted runs.
#include "core/engine/src/index/graph/adjacency.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "core/engine/tests/support/edge_fixture.h"

namespace zorvial::engine {
namespace adjacency_test {

using testing::edge;
using testing::entity;

// What a walk yields, in order: far entity, edge id, edge type.
using Step = std::tuple<EntityId, uint64_t, uint64_t>;

// Compares kind and message separately and prints the full display text if either differs.
void expect_error(const Error& error, Error::Kind kind, const std::string& message) {
  EXPECT_EQ(error.kind(), kind) << error.display();
  EXPECT_EQ(error.message(), message) << error.display();
}

// Adds two helpers to the edge fixture: open makes a cursor from plain numbers, and walk drains it
// while checking each view for consistency. Most tests below store edges, open a cursor and
// compare the walked steps with a literal list.
class Adjacency : public testing::EdgeFixture {
 protected:
  // Without a type the cursor covers every edge type of the entity in that context. A failed open
  // is reported with EXPECT because ASSERT can't be used in a function that returns a value.
  AdjacencyCursor open(EntityId e, uint8_t direction, uint64_t context = 0,
                       std::optional<uint64_t> type = std::nullopt) {
    std::optional<EdgeTypeId> edge_type;
    if (type) edge_type = EdgeTypeId{*type};
    auto cursor =
        AdjacencyCursor::open_typed(db(), e, direction, GraphContextId{context}, edge_type);
    EXPECT_TRUE(cursor) << cursor.error().display();
    return std::move(*cursor);
  }
  // Every edge left in the cursor, checking each view against the cursor's own fields.
  std::vector<Step> walk(AdjacencyCursor& cursor, size_t most = SIZE_MAX) {
    // The cursor keeps its place between calls, so a second walk goes on where the first stopped
    // at most. Fewer steps than most means that the cursor reached its end or that an expectation
    // has already failed.
    std::vector<Step> steps;
    while (steps.size() < most) {
      auto record = cursor.next();
      EXPECT_TRUE(record) << record.error().display();
      // next has three outcomes: an error, an empty optional at the end of the range, or a record.
      // Only a record may be passed on to current.
      if (!record || !*record) break;
      auto view = cursor.current(**record);
      EXPECT_TRUE(view) << view.error().display();
      if (!view) break;
      const EdgeKey& e = view->edge;
      EXPECT_EQ(e.context, cursor.context());
      // The far entity is the destination on an outgoing walk and the source on an incoming one.
      // Properties are expected only on outgoing views; the reverse record is just a marker.
      if (cursor.direction() == kOutgoing) {
        EXPECT_EQ(e.source, cursor.entity());
        EXPECT_EQ(e.destination, view->far);
        EXPECT_TRUE(view->properties.has_value());
      } else {
        EXPECT_EQ(e.destination, cursor.entity());
        EXPECT_EQ(e.source, view->far);
        EXPECT_FALSE(view->properties.has_value());
      }
      steps.emplace_back(view->far, view->edge_id, e.edge_type.value);
    }
    return steps;
  }
};

TEST_F(Adjacency, OpenRefusesBadArguments) {
  // Read before the database is poisoned, so that the last open below still has a header to pass
  // and its failure comes from open itself.
  GraphHeader header = *read_graph_header(db());
  // 2 is neither kOutgoing nor kIncoming.
  expect_error(AdjacencyCursor::open(db(), header, entity(1, 1), 2, GraphContextId{0}, {}).error(),
               Error::Kind::InvalidInput, "an adjacency cursor walks one direction");
  // Types start at 1, so 0 is refused as well as 4, the first number not yet handed out. Context 0
  // is valid and 3 is the first unknown one; it is tried with a known type and with none, so the
  // context must be checked in both forms.
  struct Case {
    uint64_t context;
    std::optional<uint64_t> type;
    const char* message;
  } cases[] = {
      {0, 0, "unknown edge type identity"},
      {0, 4, "unknown edge type identity"},      // the edge-type allocator
      {3, 1, "unknown graph context identity"},  // the context allocator
      {3, std::nullopt, "unknown graph context identity"},
  };
  for (const Case& c : cases) {
    std::optional<EdgeTypeId> type;
    if (c.type) type = EdgeTypeId{*c.type};
    auto cursor =
        AdjacencyCursor::open_typed(db(), entity(1, 1), kOutgoing, GraphContextId{c.context}, type);
    ASSERT_FALSE(cursor);
    expect_error(cursor.error(), Error::Kind::InvalidInput, c.message);
  }
  // Poisoning must give kind Failed and not InvalidInput, as the arguments here are good ones. The
  // flag is cleared again once the check is done.
  db().set_poisoned();
  auto poisoned =
      AdjacencyCursor::open(db(), header, entity(1, 1), kOutgoing, GraphContextId{0}, {});
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().kind(), Error::Kind::Failed);
  db().clear_poisoned();
}

TEST_F(Adjacency, AnEntityWithoutEdgesEndsAtOnceAndStaysEnded) {
  link(edge(entity(1, 2), 1, entity(1, 3)));  // a neighbour's range right after the prefix
  AdjacencyCursor cursor = open(entity(1, 1), kOutgoing);
  // Asking again after the end must give the same empty answer, not an error and not the
  // neighbour's record.
  for (int call = 0; call < 3; ++call) {
    auto record = cursor.next();
    ASSERT_TRUE(record);
    EXPECT_FALSE(*record);
  }
  // Both flags hold: the walk is over, and it ended on a record outside the prefix, the
  // neighbour's, instead of running out of records.
  EXPECT_TRUE(cursor.exhausted());
  EXPECT_TRUE(cursor.stopped_at_foreign_key());
}

TEST_F(Adjacency, OutgoingEdgesComeInFarEntityThenIdOrder) {
  EntityId a = entity(1, 1);
  // The links go in out of order, so the sorted result must come from the keys. A link without an
  // id is reported with id 0 and comes before id 3 between the same two entities.
  link(edge(a, 1, entity(3, 1)));
  link(edge(a, 1, entity(2, 5)));
  link(edge(a, 1, entity(2, 4)));
  link(edge(a, 1, entity(2, 4)), 3);
  link(edge(a, 2, entity(1, 9)));             // another type
  link(edge(a, 1, entity(1, 8), 1));          // another context
  link(edge(entity(1, 2), 1, entity(2, 4)));  // another source
  AdjacencyCursor typed = open(a, kOutgoing, 0, 1);
  EXPECT_EQ(
      walk(typed),
      (std::vector<Step>{
          {entity(2, 4), 0, 1}, {entity(2, 4), 3, 1}, {entity(2, 5), 0, 1}, {entity(3, 1), 0, 1}}));
  // Type is compared before far entity. That is why (1, 9) of type 2 comes last although it is
  // smaller than (2, 4).
  AdjacencyCursor untyped = open(a, kOutgoing);
  EXPECT_EQ(walk(untyped), (std::vector<Step>{{entity(2, 4), 0, 1},
                                              {entity(2, 4), 3, 1},
                                              {entity(2, 5), 0, 1},
                                              {entity(3, 1), 0, 1},
                                              {entity(1, 9), 0, 2}}));
  AdjacencyCursor other_context = open(a, kOutgoing, 1);
  EXPECT_EQ(walk(other_context), (std::vector<Step>{{entity(1, 8), 0, 1}}));
  // The same links seen from the destination: a reaches (2, 4) twice, under ids 0 and 3, and (1,
  // 2) reaches it once.
  AdjacencyCursor incoming = open(entity(2, 4), kIncoming);
  EXPECT_EQ(walk(incoming),
            (std::vector<Step>{{entity(1, 1), 0, 1}, {entity(1, 1), 3, 1}, {entity(1, 2), 0, 1}}));
}

// Writes the records directly with a known property value, so that the bytes handed out by the
// view can be compared with the bytes that went in.
TEST_F(Adjacency, PropertiesAreTheStoredBytes) {
  EdgeKey e = edge(entity(1, 1), 2, entity(1, 2));
  ASSERT_TRUE(write_edge_records(db(), e, weight(42)));
  AdjacencyCursor cursor = open(entity(1, 1), kOutgoing);
  auto record = cursor.next();
  ASSERT_TRUE(record && *record);
  auto view = cursor.current(**record);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->edge, e);
  ASSERT_TRUE(view->properties);
  EXPECT_EQ(std::vector<uint8_t>(view->properties->begin(), view->properties->end()), weight(42));
}

TEST_F(Adjacency, DamagedRecordsFailAtCurrent) {
  EntityId a = entity(1, 1);
  // The prefix covers the tag, the entity and the context but no type. Each tail therefore has to
  // supply the type, then the far entity, then an optional edge id.
  Key base = edge_prefix_key(kPrimaryEdgeTag, a, GraphContextId{0}, std::nullopt);
  auto with = [&](std::vector<uint8_t> tail) {
    Key key = base;
    key.insert(key.end(), tail.begin(), tail.end());
    return key;
  };
  // One row for each kind of damage. Only the reverse row has a sound key and a bad value; the
  // primary rows have an empty value and a key tail that can't be accepted.
  struct Case {
    uint8_t tag;
    Key key;
    std::vector<uint8_t> value;
    const char* message;
  } cases[] = {
      {kReverseEdgeTag,
       edge_record_key(kReverseEdgeTag, edge(entity(1, 5), 1, a), 0),
       {0x00},
       "nonempty reverse edge marker"},
      {kPrimaryEdgeTag,
       with({0x81, 0x05, 0x81, 0x01, 0x81, 0x02}),
       {},
       "stored edge has unknown type/context identity"},  // type 5 >= allocator 4
      {kPrimaryEdgeTag,
       with({0x81, 0x00, 0x81, 0x01, 0x81, 0x02}),
       {},
       "stored edge has unknown type/context identity"},  // type 0
      {kPrimaryEdgeTag, with({0x81, 0x01, 0x81, 0x01, 0x81, 0x00}), {}, "graph entity identity"},
      {kPrimaryEdgeTag,
       with({0x81, 0x01, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00, 0x81, 0x01}),
       {},
       "out of range integral type conversion attempted"},
      {kPrimaryEdgeTag,
       with({0x81, 0x01, 0x81, 0x01, 0x81, 0x02, 0x81, 0x00}),
       {},
       "graph edge key fields"},  // id 0
      {kPrimaryEdgeTag,
       with({0x81, 0x01, 0x81, 0x01, 0x81, 0x02, 0x81, 0x03, 0x00}),
       {},
       "graph edge key fields"},  // a byte after the id
      {kPrimaryEdgeTag,
       with({0x81, 0x01, 0x81, 0x01, 0x81, 0x02, 0x7F}),
       {},
       "graph edge key fields"},  // a malformed id
      {kPrimaryEdgeTag,
       with({0x81, 0x01, 0x81, 0x01, 0x82, 0x00, 0x05}),
       {},
       "noncanonical integer key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    put(c.key, c.value);
    {
      // The tag decides which direction has to be walked to meet the damaged record.
      AdjacencyCursor cursor = open(a, c.tag == kPrimaryEdgeTag ? kOutgoing : kIncoming);
      // next must still succeed. It finds the record by its prefix, and the fields behind the
      // prefix are only judged in current.
      auto record = cursor.next();
      ASSERT_TRUE(record && *record);
      auto view = cursor.current(**record);
      ASSERT_FALSE(view);
      expect_error(view.error(), Error::Kind::Corrupt, c.message);
    }  // the cursor pins a leaf until it is dropped
    // The record has to go before the next row is stored; otherwise the next cursor could meet
    // this one first and report the wrong message.
    remove(c.key);
  }
}

TEST_F(Adjacency, SeekResumesAfterTheLastRecordOnceReleased) {
  EntityId a = entity(1, 1);
  std::vector<Step> all;
  // Sequences 1 to 40 give 40 edges that alternate between types 2 and 1, and each multiple of
  // five adds a second edge with an id: 40 + 8 = 48. The slices below thus cross from one type to
  // the next and can end between two edges of the same far entity.
  for (uint64_t sequence = 1; sequence <= 40; ++sequence) {
    link(edge(a, 1 + sequence % 2, entity(2, sequence)));
    if (sequence % 5 == 0) link(edge(a, 1 + sequence % 2, entity(2, sequence)), sequence);
  }
  AdjacencyCursor whole = open(a, kOutgoing);
  all = walk(whole);
  ASSERT_EQ(all.size(), 48u);

  // A fresh cursor's seek starts at the prefix.
  AdjacencyCursor fresh = open(a, kOutgoing);
  auto restarted = fresh.seek(db());
  ASSERT_TRUE(restarted);
  EXPECT_EQ(walk(*restarted), all);

  // Walk in slices of 7, giving up the leaf between slices.
  AdjacencyCursor cursor = open(a, kOutgoing);
  std::vector<Step> resumed;
  while (true) {
    // 48 = 6 * 7 + 6, so six full slices are followed by one of six, which ends the loop. With an
    // exact multiple of seven, an empty slice would end it.
    std::vector<Step> slice = walk(cursor, 7);
    resumed.insert(resumed.end(), slice.begin(), slice.end());
    if (slice.size() < 7) break;
    cursor.release();
    // seek returns a new cursor placed after the last record that the old one yielded. It then
    // replaces the old one, so no edge may be repeated or skipped at a slice boundary.
    auto next = cursor.seek(db());
    ASSERT_TRUE(next) << next.error().display();
    cursor = std::move(*next);
  }
  EXPECT_EQ(resumed, all);

  // After the end, a resumed cursor yields nothing.
  auto after_end = cursor.seek(db());
  ASSERT_TRUE(after_end);
  EXPECT_TRUE(walk(*after_end).empty());
}

// Many entities, both directions, three types and three contexts, across many leaves: every
// cursor yields exactly its range of a model, in key order.
TEST_F(Adjacency, CursorsMatchAModelAcrossRunsTypesAndContexts) {
  // The fixed seed makes each run store the same edges, so a failure can be repeated.
  std::mt19937 random(13);
  // (cursor entity, direction, context) -> (edge type, far entity, edge id) in key order.
  std::map<std::tuple<EntityId, uint8_t, uint64_t>,
           std::set<std::tuple<uint64_t, EntityId, uint64_t>>>
      model;
  std::vector<EntityId> entities;
  for (uint32_t collection = 1; collection <= 2; ++collection)
    for (uint64_t sequence = 1; sequence <= 12; ++sequence)
      entities.push_back(entity(collection, sequence));
  for (int count = 0; count < 1500; ++count) {
    EntityId source = entities[random() % entities.size()];
    EntityId destination = entities[random() % entities.size()];
    uint64_t type = 1 + random() % 3;
    uint64_t context = random() % 3;
    // About a quarter of the edges get an id from 1 to 50, and the rest keep 0. With 24 entities,
    // repeated edges and edges from an entity to itself can occur. The model's sets absorb
    // repeats, so a walk must yield such an edge once.
    uint64_t id = random() % 4 == 0 ? 1 + random() % 50 : 0;
    EdgeKey e = edge(source, type, destination, context);
    link(e, id);
    // Each link is entered twice, once from either end, with the far entity swapped. An edge from
    // an entity to itself belongs to both of its directions.
    model[{source, kOutgoing, context}].insert({type, destination, id});
    model[{destination, kIncoming, context}].insert({type, source, id});
  }
  for (EntityId e : entities)
    for (uint8_t direction : {kOutgoing, kIncoming})
      for (uint64_t context = 0; context < 3; ++context) {
        std::vector<Step> expected;
        // The set is sorted by type, far entity and id, the cursor's key order, and only the
        // fields are rearranged into a Step. A combination without edges gives an empty set, so
        // its cursor must yield nothing.
        for (const auto& [type, far, id] : model[{e, direction, context}])
          expected.emplace_back(far, id, type);
        AdjacencyCursor untyped = open(e, direction, context);
        EXPECT_EQ(walk(untyped), expected);
        for (uint64_t type = 1; type <= 3; ++type) {
          // Filtering keeps the order, so a typed walk must equal the untyped one with the other
          // types left out.
          std::vector<Step> of_type;
          for (const Step& step : expected)
            if (std::get<2>(step) == type) of_type.push_back(step);
          AdjacencyCursor typed = open(e, direction, context, type);
          EXPECT_EQ(walk(typed), of_type);
        }
      }
}

TEST(MergeAdjacencyRuns, MergesInOrderAndReusesTheScratch) {
  std::vector<EntityId> a{entity(1, 2), entity(1, 5)};
  std::vector<EntityId> b{entity(1, 3), entity(2, 1)};
  std::vector<EntityId> scratch;
  // The merged run ends up in the first argument, while scratch is left holding that argument's
  // former contents, so its storage can serve the next merge.
  merge_adjacency_runs(a, b, scratch);
  EXPECT_EQ(a, (std::vector<EntityId>{entity(1, 2), entity(1, 3), entity(1, 5), entity(2, 1)}));
  EXPECT_EQ(scratch, (std::vector<EntityId>{entity(1, 2), entity(1, 5)}));  // A's old buffer

  std::vector<EntityId> before = a;
  // scratch still holds two entities from the merge above; none of them may leak into the result.
  merge_adjacency_runs(a, {}, scratch);
  EXPECT_EQ(a, before);

  // Equal entities are kept, not collapsed: (1, 3) is in both runs and must appear twice.
  std::vector<EntityId> duplicate{entity(1, 3)};
  merge_adjacency_runs(a, duplicate, scratch);
  EXPECT_EQ(a, (std::vector<EntityId>{entity(1, 2), entity(1, 3), entity(1, 3), entity(1, 5),
                                      entity(2, 1)}));
  // An empty first run is valid too, and the result is then just the second run.
  std::vector<EntityId> empty_a;
  merge_adjacency_runs(empty_a, b, scratch);
  EXPECT_EQ(empty_a, b);
}

}  // namespace adjacency_test
}  // namespace zorvial::engine
