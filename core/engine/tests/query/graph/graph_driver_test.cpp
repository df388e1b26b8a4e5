// The graph driver's walk of traversal filters: the bound checks, the level loop's limits in
// the order they are checked, the start row's existence check, hop ranges, first arrivals and
// the ascending result, and the frontiers filed by filter position.
#include "core/engine/src/query/graph/graph_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/tests/query/graph/bfs_fixture.h"

namespace zorvial::engine::testing {
namespace graph_driver_test {

// Runs whole traversals over small hand-built graphs and checks the nodes returned, the error
// raised and the amounts charged to the meter. `from` fills in a valid one-hop traversal, a test
// changes the settings it is about, and `walk` passes the result to walk_traversal with a fresh
// meter. Counters read after a walk therefore describe that last walk and not the test so far. The
// last test drives walk_traversals instead, which takes a whole filter list and returns one slot
// for each filter.
const EntityId a = entity(1, 1), b = entity(1, 2), c = entity(1, 3), d = entity(1, 4);

class GraphDriverTest : public BfsFixture {
 protected:
  // The limits of 100 visited, 1000 edge work and 100 results are far above what these graphs
  // need, so a limit refuses just in the tests that lower it.
  static QueryFilter::Traversal from(EntityId start, uint64_t min_hops = 1, uint64_t max_hops = 1) {
    QueryFilter::Traversal t;
    t.settings.edge_type = EdgeTypeId{1};
    t.settings.start = start;
    t.settings.min_hops = min_hops;
    t.settings.max_hops = max_hops;
    t.settings.max_visited = 100;
    t.settings.max_edge_work = 1000;
    t.settings.max_results = 100;
    return t;
  }
  QResult<TraversalNodes> walk(const QueryFilter::Traversal& t, bool arrivals = false,
                               QueryBudget budget = {}) {
    return walk_traversal(db(), t, arrivals, fresh_meter(budget));
  }
  // ASSERT_TRUE returns from this helper and not from the calling test. It keeps `r->reached` from
  // being read on an error, but the caller goes on to its next line.
  static void expect_reached(const QResult<TraversalNodes>& r, const std::vector<EntityId>& nodes) {
    ASSERT_TRUE(r.has_value()) << r.error().to_error().display();
    EXPECT_EQ(r->reached, nodes);
  }
};

TEST_F(GraphDriverTest, BoundsAreCheckedBeforeTheGraphIsRead) {
  // Each case starts from valid settings and changes one of them, so the message can be traced to
  // that setting. The lambdas capture nothing, which lets them convert to a plain function
  // pointer.
  struct Case {
    const char* what;
    void (*change)(TraversalSettings&);
    const char* message;
  };
  const char* bounds = "invalid BFS depth/work/result bounds";
  const char* unknown = "unknown graph context or edge type";
  const std::vector<Case> cases = {
      {"min above max", [](TraversalSettings& s) { s.min_hops = 2; }, bounds},
      {"65 hops", [](TraversalSettings& s) { s.max_hops = 65; }, bounds},
      {"no visited row", [](TraversalSettings& s) { s.max_visited = 0; }, bounds},
      {"65537 visited", [](TraversalSettings& s) { s.max_visited = 65537; }, bounds},
      {"no edge work", [](TraversalSettings& s) { s.max_edge_work = 0; }, bounds},
      {"too much work", [](TraversalSettings& s) { s.max_edge_work = 1000001; }, bounds},
      {"65537 results", [](TraversalSettings& s) { s.max_results = 65537; }, bounds},
      {"context 3", [](TraversalSettings& s) { s.context = GraphContextId{3}; }, unknown},
      {"edge type 0", [](TraversalSettings& s) { s.edge_type = EdgeTypeId{0}; }, unknown},
      {"edge type 4", [](TraversalSettings& s) { s.edge_type = EdgeTypeId{4}; }, unknown},
  };
  for (const Case& c : cases) {
    QueryFilter::Traversal t = from(a);
    c.change(t.settings);
    auto r = walk(t);
    SCOPED_TRACE(c.what);
    expect_invalid(r, c.message);
    // No step was polled, so the refusal came before the walk touched the graph.
    EXPECT_EQ(steps_.polls, 0u);
  }
  // The accepted end of the ranges refused above: 64 hops against 65, 65536 rows against 65537,
  // 1000000 units of work against 1000001, context 2 against 3. An unset edge type is valid, while
  // a set one must be known.
  QueryFilter::Traversal widest = from(a, 64, 64);
  widest.settings.max_visited = 65536;
  widest.settings.max_edge_work = 1000000;
  widest.settings.max_results = 65536;
  widest.settings.context = GraphContextId{2};
  widest.settings.edge_type.reset();
  EXPECT_TRUE(validate_bfs_bounds(db(), widest.settings));
}

TEST_F(GraphDriverTest, TheResultLimitRefusesTheStartOrALevel) {
  link(edge(a, 1, b));
  row(a);
  // Zero minimum hops together with include_start makes the start itself a result, so it takes a
  // place under max_results.
  QueryFilter::Traversal t = from(a, 0, 1);
  t.settings.include_start = 1;
  t.settings.max_results = 0;
  expect_invalid(walk(t), "BFS result limit exceeded");
  // With no room for the start, the walk is refused before the first adjacency read.
  EXPECT_EQ(counter(BudgetResource::GraphEdges), 0u);

  t.settings.max_results = 1;
  // The start fills the single place and b would be the second result. The level has been read by
  // then, which costs two: the edge and the read that finds the end.
  expect_invalid(walk(t), "BFS result limit exceeded");
  EXPECT_EQ(counter(BudgetResource::GraphEdges), 2u);
  t.settings.max_results = 2;
  expect_reached(walk(t), {a, b});
}

TEST_F(GraphDriverTest, TheStartRowIsCheckedWhenNoEdgeWasExamined) {
  // With zero hops no level runs, so no edge can vouch for the start and its row has to be read.
  QueryFilter::Traversal none = from(a, 0, 0);
  none.settings.include_start = 1;
  auto missing = walk(none);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().database().kind(), Error::Kind::NotFound);
  EXPECT_EQ(missing.error().database().message(), "graph endpoint");
  row(a);
  expect_reached(walk(none), {a});
  EXPECT_EQ(counter(BudgetResource::PrimaryReads), 1u);
  EXPECT_EQ(counter(BudgetResource::GraphEdges), 0u);
  // The start counts as a visited node although nothing was expanded.
  EXPECT_EQ(counter(BudgetResource::GraphVisited), 1u);

  // A start without edges of the type: one level, then the row read.
  link(edge(a, 2, b));
  // The edge of type 2 is outside the walk. The one graph read finds the end of the type 1 range,
  // and the row written above makes the empty result valid.
  expect_reached(walk(from(a)), {});
  EXPECT_EQ(counter(BudgetResource::PrimaryReads), 1u);
  EXPECT_EQ(counter(BudgetResource::GraphEdges), 1u);
  // c has neither a row nor an edge, so the walk ends in NotFound and not in an empty result.
  auto absent = walk(from(c, 0, 3));
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().database().kind(), Error::Kind::NotFound);

  // An examined edge shows the start exists: no row read.
  link(edge(c, 1, d));
  // c still has no row here.
  expect_reached(walk(from(c)), {d});
  EXPECT_EQ(counter(BudgetResource::PrimaryReads), 0u);
}

TEST_F(GraphDriverTest, RowsBelowTheMinimumHopsAreWalkedThroughButNotReturned) {
  // a -> b -> c -> d, and a -> c: c is first reached at one hop.
  link(edge(a, 1, b));
  link(edge(b, 1, c));
  link(edge(c, 1, d));
  link(edge(a, 1, c));
  // Level 1 visits b and c. At level 2 the edge b -> c leads to a visited node and is skipped, so
  // d is the one node first reached at two hops.
  expect_reached(walk(from(a, 2, 2)), {d});
  EXPECT_EQ(counter(BudgetResource::GraphVisited), 4u);  // the start, {b, c}, then {d}
  // The walk stops when a level brings nothing new, long before 64 hops.
  expect_reached(walk(from(a, 1, 64)), {b, c, d});
  // d has no outgoing edge, so without this row the next walk would end in NotFound.
  row(d);
  expect_reached(walk(from(d, 1, 3)), {});
  QueryFilter::Traversal back = from(d, 1, 3);
  back.settings.direction = 1;
  // Direction 1 follows edges backwards: c at the first hop, then a and b at the second.
  expect_reached(walk(back), {a, b, c});
  back.settings.direction = 7;  // expands nothing
  expect_reached(walk(back), {});
}

TEST_F(GraphDriverTest, TheVisitedLimitRefusesDuringOrAfterALevel) {
  link(edge(a, 1, b));
  link(edge(a, 1, c));
  link(edge(c, 1, a));
  QueryFilter::Traversal t = from(a);
  // The start takes one of the two places and b the other, so c is refused. With three places both
  // fit.
  t.settings.max_visited = 2;
  expect_invalid(walk(t), "BFS visited limit exceeded");  // the level's own limit of one
  t.settings.max_visited = 3;
  expect_reached(walk(t), {b, c});
  t.settings.direction = 2;  // c again, incoming: merged within the level
  expect_reached(walk(t), {b, c});

  QueryBudget budget;
  // This is the query's budget and not the traversal's own setting, which is raised to 100 below
  // so that it cannot refuse first. The start charges 1, then the level's two nodes are charged
  // together: 1 + 2 = 3 is attempted, and the counter stays at 1.
  budget.graph_visited = 2;
  t.settings.max_visited = 100;
  auto refused = walk(t, false, budget);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::GraphVisited);
  EXPECT_EQ(refused.error().attempted(), 3u);
  EXPECT_EQ(counter(BudgetResource::GraphVisited), 1u);
}

TEST_F(GraphDriverTest, TheResultIsAscendingWithEachRowsFirstArrival) {
  // Entities sort by collection before sequence, so this one comes last although its sequence is
  // 1.
  const EntityId other = entity(2, 1);
  // The weights tell the edges apart, so a weight found in the result names the edge that brought
  // the node.
  link_with(edge(a, 1, other), JsonValue::object({{"w", JsonValue(int64_t{1})}}));
  link_with(edge(a, 1, c), JsonValue::object({{"w", JsonValue(int64_t{2})}}));
  link_with(edge(c, 1, b), JsonValue::object({{"w", JsonValue(int64_t{3})}}));
  link_with(edge(b, 1, a), JsonValue::object({{"w", JsonValue(int64_t{4})}}));
  QueryFilter::Traversal t = from(a, 0, 2);
  t.settings.include_start = 1;
  t.settings.direction = 2;
  auto r = walk(t, true);
  // Level 1 reaches other and c outgoing, b incoming; nothing is new at level 2.
  expect_reached(r, {a, b, c, other});
  // `edges` runs parallel to `reached`. The start was not reached over an edge, so its entry is
  // null.
  ASSERT_EQ(r->edges.size(), 4u);
  EXPECT_EQ(r->edges[0], nullptr);
  // b arrives at level 1 over b -> a, weight 4. The edge c -> b, weight 3, would reach it a level
  // later and must not replace the first arrival.
  EXPECT_EQ(r->edges[1]->find("w")->as_int(), 4);
  EXPECT_EQ(r->edges[2]->find("w")->as_int(), 2);
  EXPECT_EQ(r->edges[3]->find("w")->as_int(), 1);
  EXPECT_TRUE(walk(t, false)->edges.empty());

  // An edge condition filters the crossed edges.
  t.edge_conditions = {EdgeCondition{"w", EdgeLiteral{EdgeLiteral::Kind::Int, false, 2, 0, {}}, 3}};
  // Weights 1 and 2 pass, 3 and 4 do not, so b is cut off both ways: over b -> a at level 1 and
  // over c -> b at level 2.
  expect_reached(walk(t), {a, c, other});
}

TEST_F(GraphDriverTest, FrontiersAreFiledByFilterPositionAndNodePredicatesMustBeBuilt) {
  link(edge(a, 1, b));
  link(edge(a, 1, c));
  const IndexDescriptor index = scalar_index(1);
  QueryFilter::Traversal filtered = from(a);
  // Must match the filter's index in the list below, because the frontier is filed under it.
  filtered.position = 2;
  filtered.node_predicates.push_back(NodePredicate::of(NodePredicate::Scalar{
      index, ScalarKeyPredicate::range(KeyBound::included(int_key(1)), KeyBound::unbounded())}));
  QueryFilter::Traversal plain = from(a);
  plain.position = 0;
  std::vector<QueryFilter> filters{QueryFilter(plain),
                                   QueryFilter::scalar(index, ScalarKeyPredicate::empty()),
                                   QueryFilter(filtered)};
  auto unbuilt = walk_traversals(db(), filters, false, fresh_meter());
  expect_error(unbuilt, Error::Kind::Corrupt,
               "a traversal node predicate was tested before its set was built");

  // The set holds sequence 3, which is c, so b is now dropped from the filtered walk while the
  // plain one keeps both.
  filters[2].as_traversal().node_predicates[0].state =
      MembershipState::built(MembershipSet::sorted(std::vector<uint64_t>{3}));
  auto frontiers = walk_traversals(db(), filters, false, fresh_meter());
  ASSERT_TRUE(frontiers) << frontiers.error().to_error().display();
  ASSERT_EQ(frontiers->size(), 3u);
  EXPECT_EQ((*frontiers)[0]->reached, (std::vector<EntityId>{b, c}));
  // A filter that is not a traversal keeps its slot, left empty, so positions still line up with
  // the filter list.
  EXPECT_FALSE((*frontiers)[1].has_value());
  EXPECT_EQ((*frontiers)[2]->reached, (std::vector<EntityId>{c}));

  // Three filters have positions 0 to 2, so 3 has no slot. That is a broken plan and panics
  // instead of returning an error.
  filters[2].as_traversal().position = 3;
  EXPECT_THROW((void)walk_traversals(db(), filters, false, fresh_meter()), kernel::Panic);
}

}  // namespace graph_driver_test
}  // namespace zorvial::engine::testing
