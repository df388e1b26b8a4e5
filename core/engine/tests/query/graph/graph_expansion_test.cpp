// The expansion of one node: the cost of every adjacency read and pending edge, the edge work
// limit, the visited skip, property predicates with the primary reads of incoming edges,
// arrivals, and the node predicates with their rejection memo.
#include "core/engine/src/query/graph/graph_expansion.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/engine/src/index/graph/adjacency.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/tests/query/graph/bfs_fixture.h"

namespace zorvial::engine::testing {
namespace graph_expansion_test {

// Expands single nodes with expand_level and checks what lands in the NodeBfs, how much edge work
// is counted and what the meter is charged. A test takes a BfsEdgeSpec from `spec`, adjusts it and
// calls `expand`, which supplies the visited list and a new NodePredicateSet. The level collects
// entries as they are met and merges repeats when compacted. `edge_work_` belongs to the fixture
// and runs on from call to call, so a test that needs a count from zero resets it.
const EntityId a = entity(1, 1), b = entity(1, 2), c = entity(1, 3), d = entity(1, 4);

JsonValue weighing(int64_t w) { return JsonValue::object({{"w", JsonValue(w)}}); }

class GraphExpansionTest : public BfsFixture {
 protected:
  BfsEdgeSpec spec(bool record_arrivals = false) {
    BfsEdgeSpec s;
    s.context = GraphContextId{0};
    s.edge_type = EdgeTypeId{1};
    s.dictionary_bounds = *read_graph_header(db());
    s.edge_work_limit = 1000;
    s.record_arrivals = record_arrivals;
    return s;
  }
  // `w >= 2` on the crossed edge.
  void require_weight(BfsEdgeSpec& s) {
    // The conditions are kept in the fixture, so they last as long as the spec whose predicates
    // were compiled from them.
    conditions_ = {EdgeCondition{"w", EdgeLiteral{EdgeLiteral::Kind::Int, false, 2, 0, {}}, 5}};
    s.edge_predicates = compile_edge_predicates(conditions_);
  }
  QResult<void> expand(const BfsEdgeSpec& s, EntityId node, uint8_t direction, NodeBfs& next,
                       std::vector<EntityId> visited = {},
                       std::span<const NodePredicate> node_predicates = {}) {
    // An empty list stands for the usual first level, where the expanded node itself is the one
    // visited so far.
    if (visited.empty()) visited = {node};
    // The set lives for this call alone, and its memo with it. The memo test therefore builds its
    // own set and calls expand_level directly.
    NodePredicateSet predicates(db(), node_predicates, fresh_meter());
    return expand_level(s, db(), node, direction, visited, next, edge_work_, predicates);
  }
  static std::vector<EntityId> nodes_of(const NodeBfs& level) {
    std::vector<EntityId> out;
    for (const NodeBfs::Entry& entry : level.entries()) out.push_back(entry.node);
    return out;
  }

  std::vector<EdgeCondition> conditions_;
  // Passed by reference and added to by expand_level, as a walk would carry it from node to node.
  uint64_t edge_work_ = 0;
};

TEST_F(GraphExpansionTest, ANodeWithoutEdgesCostsOneRead) {
  link(edge(a, 2, b));  // another type
  NodeBfs next(10);
  ASSERT_TRUE(expand(spec(), a, kOutgoing, next));
  EXPECT_TRUE(next.entries().empty());
  // The read that finds the end of the range is charged like the others, while edge_work_ counts
  // just the edges examined.
  EXPECT_EQ(counter(BudgetResource::GraphEdges), 1u);
  EXPECT_EQ(steps_.polls, 1u);
  EXPECT_EQ(edge_work_, 0u);
}

TEST_F(GraphExpansionTest, VisitedNeighboursAndSelfLoopsAreCountedThenSkipped) {
  link(edge(a, 1, a));
  link(edge(a, 1, b));
  link(edge(a, 1, c));
  NodeBfs next(10);
  // Skipping comes after counting: the self loop, b and c make an edge work of 3, and the closing
  // read brings the graph reads to 4.
  ASSERT_TRUE(expand(spec(), a, kOutgoing, next, {a, b}));
  EXPECT_EQ(nodes_of(next), (std::vector<EntityId>{c}));
  EXPECT_EQ(edge_work_, 3u);
  EXPECT_EQ(counter(BudgetResource::GraphEdges), 4u);
  EXPECT_EQ(steps_.polls, 4u);
}

TEST_F(GraphExpansionTest, TheEdgeWorkLimitAndItsOverflow) {
  link(edge(a, 1, b));
  link(edge(a, 1, c));
  BfsEdgeSpec s = spec();
  s.edge_work_limit = 3;
  // Work left over from earlier nodes: the edge to b raises it to 3, which the limit allows, and
  // the edge to c to 4, which it refuses.
  edge_work_ = 2;
  NodeBfs next(10);
  auto refused = expand(s, a, kOutgoing, next);
  expect_invalid(refused, "BFS edge work limit exceeded");
  EXPECT_EQ(edge_work_, 4u);                              // the limit plus the refused edge
  EXPECT_EQ(nodes_of(next), (std::vector<EntityId>{b}));  // recorded before the refusal stays

  // One more edge would wrap the count to 0 and slip under the limit, so the overflow is caught
  // first and has its own message.
  edge_work_ = std::numeric_limits<uint64_t>::max();
  NodeBfs again(10);
  expect_invalid(expand(s, a, kOutgoing, again), "BFS edge work overflow");
}

TEST_F(GraphExpansionTest, IncomingEdgesWithAPredicateReadTheirPrimaryRecordsAfterThePass) {
  link_with(edge(b, 1, a), weighing(1));
  link_with(edge(c, 1, a), weighing(2));
  link_with(edge(d, 1, a), weighing(3));
  BfsEdgeSpec s = spec();
  require_weight(s);
  NodeBfs next(10);
  ASSERT_TRUE(expand(s, a, kIncoming, next));
  // Each of the three incoming edges counts twice, once in the adjacency pass and once for its
  // primary record: 3 + 3 = 6. The graph reads add the closing one: 4 + 3 = 7.
  EXPECT_EQ(edge_work_, 6u);
  EXPECT_EQ(counter(BudgetResource::GraphEdges), 7u);
  EXPECT_EQ(steps_.polls, 10u);  // four adjacency reads, two steps per pending edge
  ASSERT_EQ(next.entries().size(), 2u);
  // b's weight of 1 fails the predicate, so c and d remain.
  EXPECT_EQ(next.entries()[0].node, c);  // in adjacency order
  EXPECT_EQ(next.entries()[1].node, d);
  // The spec does not record arrivals, so the properties read for the predicate are not kept.
  EXPECT_EQ(next.entries()[0].arrival, nullptr);

  // Outgoing, the properties are in the adjacency entries themselves.
  link_with(edge(a, 1, b), weighing(5));
  link_with(edge(a, 1, c), weighing(1));
  NodeBfs out(10);
  edge_work_ = 0;
  ASSERT_TRUE(expand(s, a, kOutgoing, out));
  EXPECT_EQ(nodes_of(out), (std::vector<EntityId>{b}));
  // Two edges and the closing read, with no primary read on top. The weight of 5 passes and the
  // weight of 1 fails.
  EXPECT_EQ(counter(BudgetResource::GraphEdges), 3u);
  EXPECT_EQ(edge_work_, 2u);
}

TEST_F(GraphExpansionTest, PropertiesAreDecodedOnlyWhenNeeded) {
  put(edge_record_key(kPrimaryEdgeTag, edge(a, 1, b), 0), {0x02});  // not an encoding
  put(edge_record_key(kReverseEdgeTag, edge(a, 1, b), 0));
  NodeBfs plain(10);
  // Neither a predicate nor an arrival asks for the properties, so the bad bytes go unnoticed and
  // b is reached.
  ASSERT_TRUE(expand(spec(), a, kOutgoing, plain));
  EXPECT_EQ(nodes_of(plain), (std::vector<EntityId>{b}));

  NodeBfs recorded(10);
  // Recording an arrival needs the properties, and decoding them fails.
  expect_error(expand(spec(true), a, kOutgoing, recorded), Error::Kind::Corrupt,
               "edge property encoding/size");
  NodeBfs incoming(10);
  // Seen from b, the reverse posting leads to the same primary record and so to the same error.
  expect_error(expand(spec(true), b, kIncoming, incoming), Error::Kind::Corrupt,
               "edge property encoding/size");

  // Leaves the reverse posting without its primary one. That is reported as corruption and not
  // passed over as a missing edge.
  remove(edge_record_key(kPrimaryEdgeTag, edge(a, 1, b), 0));
  NodeBfs missing(10);
  expect_error(expand(spec(true), b, kIncoming, missing), Error::Kind::Corrupt,
               "an edge's primary posting is missing");
}

TEST_F(GraphExpansionTest, ANeighbourReachedTwiceKeepsItsFirstArrival) {
  link_with(edge(a, 1, b), weighing(7), 11);
  link_with(edge(a, 1, b), weighing(8), 12);
  link_with(edge(b, 1, a), weighing(9), 13);
  BfsEdgeSpec s = spec(true);
  NodeBfs next(10);
  ASSERT_TRUE(expand(s, a, kOutgoing, next));
  // The visited list holds just a, and the level's own entries are not consulted while there is
  // room, so b is added again.
  ASSERT_TRUE(expand(s, a, kIncoming, next));
  EXPECT_EQ(next.entries().size(), 3u);  // each call records its arrival
  next.compact();
  ASSERT_EQ(next.entries().size(), 1u);
  // Edge 11 was met first, so compacting keeps it over 12, the parallel edge, and 13, the incoming
  // one.
  const BfsArrival& first = *next.entries()[0].arrival;
  EXPECT_EQ(first.edge_id, 11u);
  EXPECT_EQ(first.edge, edge(a, 1, b));
  EXPECT_EQ(*first.properties, weighing(7));
}

TEST_F(GraphExpansionTest, NodePredicatesProbeEachNodeOnceAndAnswerTheRestFromTheMemo) {
  link(edge(a, 1, b));
  link(edge(a, 1, c));
  link(edge(d, 1, b));
  link(edge(a, 1, entity(2, 1)));
  const IndexDescriptor index = scalar_index(1);
  // Files c alone under the value 5, so the predicate accepts c and rejects b.
  posting(index, 5, c.sequence);
  std::vector<NodePredicate> predicates{
      NodePredicate::of(NodePredicate::Scalar{index, ScalarKeyPredicate::eq(int_key(5))})};
  NodePredicateSet set(db(), predicates, fresh_meter());
  NodeBfs next(10);
  // b is in neither list: a rejected node does not become visited and can be met again from d.
  const std::vector<EntityId> first{a}, second{a, d};
  ASSERT_TRUE(expand_level(spec(), db(), a, kOutgoing, first, next, edge_work_, set));
  EXPECT_EQ(nodes_of(next), (std::vector<EntityId>{c}));
  // b and c were probed; the node of collection 2 fails without a probe.
  EXPECT_EQ(counter(BudgetResource::ScalarPostings), 2u);
  // The same set is passed again. Without its memo, b would cost a third posting.
  ASSERT_TRUE(expand_level(spec(), db(), d, kOutgoing, second, next, edge_work_, set));
  EXPECT_EQ(counter(BudgetResource::ScalarPostings), 2u);  // b again: the memo answers
}

TEST_F(GraphExpansionTest, NodePredicateSetAnswersAndRefusals) {
  const IndexDescriptor index = scalar_index(1);
  posting(index, 5, 3);
  // The payload byte makes this entry malformed. The error appears only when the value 6 is probed
  // for sequence 4.
  posting(index, 6, 4, {0x01});
  auto eq = [&](int64_t v) {
    return NodePredicate::of(NodePredicate::Scalar{index, ScalarKeyPredicate::eq(int_key(v))});
  };
  auto ranged = NodePredicate::of(NodePredicate::Scalar{
      index, ScalarKeyPredicate::range(KeyBound::included(int_key(1)), KeyBound::unbounded())});
  // An equality is answered by probing the index for each node and never waits for a set. A range
  // needs its set built first.
  EXPECT_FALSE(eq(5).set_backed());
  EXPECT_EQ(eq(5).state.tag(), MembershipState::Tag::Ineligible);
  ASSERT_TRUE(ranged.set_backed());
  ASSERT_EQ(ranged.state.tag(), MembershipState::Tag::Unbuilt);

  // Each call has a new set and a fresh meter, so no memo carries over and the counter describes
  // the last call.
  auto contains = [&](std::vector<NodePredicate> predicates, EntityId node) {
    NodePredicateSet set(db(), predicates, fresh_meter());
    return set.contains(node);
  };
  // With no predicates there is nothing to fail, so the node passes.
  EXPECT_TRUE(*contains({}, c));
  EXPECT_TRUE(*contains({eq(5)}, c));
  EXPECT_FALSE(*contains({eq(5)}, d));
  expect_error(contains({eq(6)}, d), Error::Kind::Corrupt, "scalar index entry");
  expect_error(contains({ranged}, c), Error::Kind::Corrupt,
               "a traversal node predicate was tested before its set was built");
  // An overflowed set has no members to answer from, so it is refused like an unbuilt one.
  // Answering no would silently drop nodes.
  ranged.state = MembershipState::built(MembershipSet::overflow());
  expect_error(contains({ranged}, c), Error::Kind::Corrupt,
               "a traversal node predicate was tested before its set was built");
  ranged.state = MembershipState::built(MembershipSet::sorted(std::vector<uint64_t>{3, 9}));
  // Predicates are joined by "and": sequence 3 is in the set and is also filed under 5.
  EXPECT_TRUE(*contains({ranged, eq(5)}, c));
  EXPECT_FALSE(*contains({ranged}, d));
  // The sequence 3 is in the set, but sequences are unique just within a collection, so the
  // collection is compared as well.
  EXPECT_FALSE(*contains({ranged}, entity(2, 3)));  // another collection
  EXPECT_EQ(counter(BudgetResource::ScalarPostings), 0u);

  QueryBudget one;
  // No posting may be read, so the first probe is refused, and the refusal reaches the caller
  // instead of counting as a rejection.
  one.scalar_postings = 0;
  std::vector<NodePredicate> probed{eq(5)};
  NodePredicateSet set(db(), probed, fresh_meter(one));
  auto refused = set.contains(c);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::ScalarPostings);
}

}  // namespace graph_expansion_test
}  // namespace zorvial::engine::testing
