// The selective path searches: ANY and ANY SHORTEST (one path per end node, fewest edges, the
// first discovered), ANY CHEAPEST (least total COST, then fewest edges) with its build check
// and its COST validation; both against brute force over random graphs; the path modes; group
// lists and joins in the state; the held queue_entries and predecessor_arcs, which fail past
// their limit and are given back when a search ends.
#include "core/engine/src/query/gql/ops/paths/selective_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/tests/query/gql/gql_graph_fixture.h"
#include "core/engine/tests/query/gql/gql_plans.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine::testing {
namespace selective_search_test {

using LinkKind = AutomatonLink::Kind;

// Slots of the quantified pattern's rows.
constexpr uint16_t kStart = 0, kEnd = 1, kEdges = 2, kPath = 3, kWidth = 4;

// An empty slot makes a link that crosses an edge without binding it. Direction 0 is the default
// and follows edges from source to destination; the case for incoming edges passes 1.
AutomatonLink edge_link(std::optional<uint16_t> slot, uint8_t direction = 0) {
  AutomatonLink link;
  link.kind = LinkKind::PlainEdge;
  link.slot = slot;
  link.direction = direction;
  return link;
}
// Crosses no edge: the positions on both sides stand on the same node. It ties the outer nodes of
// a quantified pattern to the first and last nodes of its repeated part.
AutomatonLink same_node() {
  AutomatonLink link;
  link.kind = LinkKind::SameNode;
  return link;
}
AutomatonPosition at(std::optional<uint16_t> slot) {
  AutomatonPosition position;
  position.slot = slot;
  return position;
}

// (a)-[e]->{lower,upper}(b) with p the path: a in kStart, b in kEnd, e the group variable in
// kEdges, p in kPath.
PathAutomaton quantified(uint32_t lower, std::optional<uint32_t> upper,
                         PathMode mode = PathMode::Walk, uint8_t direction = 0) {
  // Positions 1 and 2 are the repeated pair and link 1 is the edge between them, while the
  // SameNode links join that pair to the outer start and end. So one edge link serves every length
  // the bounds allow.
  PathAutomaton automaton;
  automaton.positions = {at(kStart), at(std::nullopt), at(std::nullopt), at(kEnd)};
  automaton.links = {same_node(), edge_link(kEdges, direction), same_node()};
  // The upper bound comes before the lower one here, the reverse of this function's parameters:
  // quantified(1, 3) gives AutomatonRepeat{3, 1, 1, 2}. An empty upper bound leaves the repeat
  // open.
  automaton.repeats = {AutomatonRepeat{upper, lower, 1, 2}};
  automaton.group_slots = {GroupSlot{kEdges, GqlType::edge({})}};
  automaton.path_slot = kPath;
  automaton.mode = mode;
  return automaton;
}

// The cost is the number of an expression registered with the host, and it matters to ANY
// CHEAPEST. The start slot is fixed, so an automaton passed here must have its first position in
// kStart.
PathSearchNode search_node(PathAutomaton automaton, PathSelector selector, uint32_t cost = 0) {
  PathSearchNode node;
  node.automaton = std::move(automaton);
  node.selector = static_cast<uint8_t>(selector);
  node.cost = cost;
  node.start_slot = kStart;
  return node;
}

// The nodes a path value passes, start first.
std::vector<EntityId> path_nodes(const GqlValue& path) {
  // A path value holds its last step, and steps link back to their parents, so the walk meets the
  // end first. For a -> x -> d it collects d, x, a, and the reversal puts the start in front.
  std::vector<EntityId> nodes;
  for (const Step* step = path.as_path().last.get(); step != nullptr; step = step->parent().get())
    nodes.push_back(step->node().id);
  std::reverse(nodes.begin(), nodes.end());
  return nodes;
}

// One result row reduced to what the tests compare. Vectors of these are compared element by
// element, so an expected list fixes the order of the rows as well as their content.
struct Found {
  EntityId end;
  std::vector<EntityId> nodes;  // the path's
  bool operator==(const Found&) const = default;
};

class SelectiveSearchTest : public GqlGraphTest {
 protected:
  // People {prefix}0 .. {prefix}{count-1}, in creation order.
  std::vector<EntityId> people(size_t count, const std::string& prefix = "n") {
    std::vector<EntityId> made;
    for (size_t index = 0; index < count; ++index)
      made.push_back(node(people_, prefix + std::to_string(index)));
    return made;
  }

  // A Null end leaves the search free to report any end, while a node there restricts it to that
  // one. The width must cover the highest slot the automaton binds, so patterns with extra group
  // variables pass a larger one.
  static GqlRow start_row(EntityId start, GqlValue end = gnull(), uint16_t width = kWidth) {
    GqlRow row(width);
    row[kStart] = GqlValue::node(start);
    row[kEnd] = std::move(end);
    return row;
  }

  // Pass a run to read its holdings afterwards or to set limits on it; otherwise a fresh one is
  // used and dropped. A small page_rows splits the answer over several pages, which makes the
  // operator carry its state between them.
  QResult<std::vector<GqlRow>> run_search(const PathSearchNode& node, std::vector<GqlRow> inputs,
                                          GqlRun* run = nullptr, uint64_t page_rows = 8192) {
    Result<OperatorPtr> built = make_selective_search(rows_source(std::move(inputs)), node);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
    // return one. The build error is then handed on as a query error.
    EXPECT_TRUE(built.has_value()) << built.error().display();
    if (!built) return std::unexpected(QueryError(built.error()));
    if (run != nullptr) return run->run(**built, page_rows);
    GqlRun local = runner();
    return local.run(**built, page_rows);
  }

  // The end and the path of each row.
  std::vector<Found> found(const PathSearchNode& node, EntityId start) {
    // A failed search is recorded as a test failure and yields an empty list, so it can't pass
    // unnoticed even where the caller expects no rows.
    QResult<std::vector<GqlRow>> rows = run_search(node, {start_row(start)});
    EXPECT_TRUE(rows.has_value()) << kernel::debug_string(rows.error());
    std::vector<Found> out;
    if (!rows) return out;
    for (const GqlRow& row : *rows) out.push_back({row[kEnd].as_node().id, path_nodes(row[kPath])});
    return out;
  }

  // An expression reading the cost of the edge in kEdges from `costs`, by its destination.
  uint32_t cost_by_destination(std::map<EntityId, GqlValue> costs) {
    // The map is captured by value because the expression is evaluated after this method has
    // returned. While a cost is computed, kEdges holds the single edge being crossed; in a
    // finished row the same slot holds the whole list.
    return host_.add([costs](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
      return costs.at(row[kEdges].as_edge().key.destination);
    });
  }
};

TEST_F(SelectiveSearchTest, AnyAndAnyShortestGiveTheFirstFewestEdgePathToEachEnd) {
  // a -> x -> d, a -> y -> d, a -> d2 -> ... : x is read before y, so d comes through x; e is
  // reached at depth 2 through x and at depth 1 directly.
  const std::vector<EntityId> n = people(5);
  const EntityId a = n[0], x = n[1], y = n[2], d = n[3], e = n[4];
  link_nodes(a, "t", x);
  link_nodes(a, "t", y);
  link_nodes(x, "t", d);
  link_nodes(y, "t", d);
  link_nodes(x, "t", e);
  link_nodes(a, "t", e);
  commit();
  // Rows come by depth, then by the order in which edges were linked: x, y and e at depth 1, d at
  // depth 2. The path a, x, e is also within the bounds but is longer than the direct edge, so e
  // has one row with two nodes.
  const std::vector<Found> expected = {{x, {a, x}}, {y, {a, y}}, {e, {a, e}}, {d, {a, x, d}}};
  for (PathSelector selector : {PathSelector::Any, PathSelector::AnyShortest}) {
    const PathSearchNode node = search_node(quantified(1, 3), selector);
    EXPECT_EQ(found(node, a), expected) << int(selector);
  }
}

TEST_F(SelectiveSearchTest, TheRowsCarryTheGroupListAndTheStartsBindings) {
  // a -> b -> c: the edge list follows the path; a start already bound in the end slot
  // restricts the search to that end and stops at its row.
  const std::vector<EntityId> n = people(4);
  const EdgeKey ab = link_nodes(n[0], "t", n[1]);
  const EdgeKey bc = link_nodes(n[1], "t", n[2]);
  link_nodes(n[2], "t", n[3]);
  link_nodes(n[0], "t", n[3]);
  commit();
  // The bounds also admit n[1] at depth 1 and n[3] through the direct edge, so a single row shows
  // that the bound end filters the others out.
  const PathSearchNode node = search_node(quantified(1, 3), PathSelector::AnyShortest);
  GqlRun run = runner();
  QResult<std::vector<GqlRow>> rows =
      run_search(node, {start_row(n[0], GqlValue::node(n[2]))}, &run);
  ASSERT_TRUE(rows.has_value()) << kernel::debug_string(rows.error());
  ASSERT_EQ(rows->size(), 1u);
  const GqlRow& row = rows->front();
  EXPECT_TRUE(same_value(row[kStart], GqlValue::node(n[0])));
  EXPECT_TRUE(same_value(row[kEnd], GqlValue::node(n[2])));
  ASSERT_EQ(row[kEdges].kind(), GqlValue::Kind::List);
  ASSERT_EQ(row[kEdges].as_list().items().size(), 2u);
  EXPECT_EQ(row[kEdges].as_list().items()[0].as_edge().key, ab);
  EXPECT_EQ(row[kEdges].as_list().items()[1].as_edge().key, bc);
  EXPECT_EQ(path_nodes(row[kPath]), (std::vector<EntityId>{n[0], n[1], n[2]}));
  // Stopping early at the bound end must still give back the records and queue entries of the part
  // of the search that was never explored.
  EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
}

TEST_F(SelectiveSearchTest, ThePlansBuilderMakesTheSameSearch) {
  const std::vector<EntityId> n = people(4);
  link_nodes(n[0], "t", n[1]);
  link_nodes(n[1], "t", n[2]);
  link_nodes(n[2], "t", n[0]);
  link_nodes(n[1], "t", n[3]);
  commit();
  // With one to two edges, n[0] reaches n[1], n[2] and n[3]; n[1] reaches n[2], n[3] and n[0];
  // n[3] has no outgoing edge. That makes the 3 + 3 + 0 = 6 rows checked below.
  const std::vector<GqlRow> starts = {start_row(n[0]), start_row(n[1]), start_row(n[3])};
  for (PathSelector selector : {PathSelector::Any, PathSelector::AnyCheapest}) {
    const PathSearchNode direct =
        search_node(quantified(1, 2), selector, host_.constant(gfloat(0.5)));
    QResult<std::vector<GqlRow>> expected = run_search(direct, starts);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(expected->size(), 6u);
    // Same automaton, selector and cost expression as the direct search, so any difference in the
    // rows comes from the way the operator was built.
    PathSearchNode planned = search_node(quantified(1, 2), selector, direct.cost);
    planned.input = rows_plan(host_, starts).plan;
    const PlanPtr plan = OperatorPlan::make(std::move(planned));
    Result<BuiltOperator> built = build_root(*plan);
    ASSERT_TRUE(built.has_value()) << built.error().display();
    GqlRun run = runner();
    QResult<std::vector<GqlRow>> rows = run.run(*built->op);
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows_equal(*rows, *expected));
  }
}

TEST_F(SelectiveSearchTest, ManyEdgesAreReadInBatchesWithoutLossOrRepeat) {
  // 520 edges out of one node take three batches of reads; every read, the one that reports
  // the end included, charges graph_edges.
  const std::vector<EntityId> n = people(521);
  for (size_t far = 1; far < n.size(); ++far) link_nodes(n[0], "t", n[far]);
  commit();
  const PathSearchNode node = search_node(quantified(1, 1), PathSelector::AnyShortest);
  // Built and drained by hand on one page of this run, so that the work meter can be read
  // afterwards.
  Result<OperatorPtr> built = make_selective_search(rows_source({start_row(n[0])}), node);
  ASSERT_TRUE(built.has_value());
  GqlRun run = runner();
  QResult<std::vector<GqlRow>> rows = drain(**built, run.page());
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 520u);
  for (size_t at = 0; at < rows->size(); ++at)
    EXPECT_EQ((*rows)[at][kEnd].as_node().id, n[at + 1]) << at;
  // 520 edges plus the read that finds no more. The upper bound of 1 means the far nodes are not
  // expanded; reading their edges would push the count past 521.
  EXPECT_EQ(run.budget().meter().work().graph_edges, 521u);
}

TEST_F(SelectiveSearchTest, NodeGroupListsFollowTheIterations) {
  // (a) ((x)-[f]->(y)){1,3} (b) over a -> m -> z: x lists each iteration's first node, y its
  // last, f its edge.
  constexpr uint16_t kX = 4, kF = 5, kY = 6;
  const std::vector<EntityId> n = people(3);
  const EdgeKey am = link_nodes(n[0], "t", n[1]);
  const EdgeKey mz = link_nodes(n[1], "t", n[2]);
  commit();
  PathAutomaton automaton;
  automaton.positions = {at(kStart), at(kX), at(kY), at(kEnd)};
  automaton.links = {same_node(), edge_link(kF), same_node()};
  automaton.repeats = {AutomatonRepeat{3, 1, 1, 2}};
  automaton.group_slots = {GroupSlot{kX, GqlType::node({})}, GroupSlot{kF, GqlType::edge({})},
                           GroupSlot{kY, GqlType::node({})}};
  automaton.path_slot = kPath;
  const PathSearchNode node = search_node(std::move(automaton), PathSelector::Any);
  QResult<std::vector<GqlRow>> rows = run_search(node, {start_row(n[0], gnull(), 7)});
  ASSERT_TRUE(rows.has_value()) << kernel::debug_string(rows.error());
  ASSERT_EQ(rows->size(), 2u);
  // The first row ends at m after one iteration, the second at z after two. The second shows the
  // lists overlap: m closes iteration one as y and opens iteration two as x.
  const GqlRow& two = (*rows)[1];
  EXPECT_TRUE(same_value(two[kEnd], GqlValue::node(n[2])));
  auto nodes_of = [](const GqlValue& list) {
    std::vector<EntityId> out;
    for (const GqlValue& item : list.as_list().items()) out.push_back(item.as_node().id);
    return out;
  };
  EXPECT_EQ(nodes_of(two[kX]), (std::vector<EntityId>{n[0], n[1]}));
  EXPECT_EQ(nodes_of(two[kY]), (std::vector<EntityId>{n[1], n[2]}));
  ASSERT_EQ(two[kF].as_list().items().size(), 2u);
  EXPECT_EQ(two[kF].as_list().items()[0].as_edge().key, am);
  EXPECT_EQ(two[kF].as_list().items()[1].as_edge().key, mz);
}

TEST_F(SelectiveSearchTest, AnEarlierVariableTellsStatesApart) {
  // (a)->(x)->(y)->(x): r is reached at the third position through p first, but only the path
  // through q comes back to its x.
  constexpr uint16_t kX = 1, kY = 2;
  const std::vector<EntityId> n = people(4);
  const EntityId a = n[0], p = n[1], q = n[2], r = n[3];
  link_nodes(a, "t", p);
  link_nodes(a, "t", q);
  link_nodes(p, "t", r);
  link_nodes(q, "t", r);
  link_nodes(r, "t", q);
  commit();
  PathAutomaton automaton;
  // Slot kX stands at the second and the last position, so the last node must equal the one bound
  // earlier. If r were kept once per position, the state with x = p would shut out the one with x
  // = q, and r -> q would then fail the comparison and leave no row.
  automaton.positions = {at(kStart), at(kX), at(kY), at(kX)};
  automaton.links = {edge_link(std::nullopt), edge_link(std::nullopt), edge_link(std::nullopt)};
  automaton.path_slot = kPath;
  const PathSearchNode node = search_node(std::move(automaton), PathSelector::AnyShortest);
  QResult<std::vector<GqlRow>> rows = run_search(node, {start_row(a)});
  ASSERT_TRUE(rows.has_value()) << kernel::debug_string(rows.error());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(path_nodes((*rows)[0][kPath]), (std::vector<EntityId>{a, q, r, q}));
}

TEST_F(SelectiveSearchTest, StartsAndModes) {
  // a -> b -> a (a cycle back to the start) and b -> c.
  const std::vector<EntityId> n = people(3);
  const EntityId a = n[0], b = n[1], z = n[2];
  link_nodes(a, "t", b);
  link_nodes(b, "t", a);
  link_nodes(b, "t", z);
  commit();
  // One pattern over the small cycle graph, with the ends and paths expected from a, in row order.
  struct Case {
    std::string name;
    PathAutomaton automaton;
    std::vector<Found> expected;
  };
  // One position and no links: the path is the start alone. Nothing binds kEnd, so found() can't
  // read these rows, and the loop below checks this case by itself.
  PathAutomaton lone;
  lone.positions = {at(kStart)};
  lone.path_slot = kPath;
  // The start is one of the people, so limiting the first position to the things collection must
  // give no rows and no error.
  PathAutomaton things_only = quantified(1, std::nullopt, PathMode::Trail);
  things_only.positions[0].collections = std::vector<CollectionId>{things_};
  std::vector<Case> cases;
  // The empty expectation is not compared for this case; its rows are checked inside the loop.
  cases.push_back({"a lone node is its own end", lone, {}});
  cases.push_back({"TRAIL walks the cycle back to the start",
                   quantified(1, std::nullopt, PathMode::Trail),
                   {{b, {a, b}}, {a, {a, b, a}}, {z, {a, b, z}}}});
  cases.push_back({"ACYCLIC never returns to the start",
                   quantified(1, std::nullopt, PathMode::Acyclic),
                   {{b, {a, b}}, {z, {a, b, z}}}});
  // With a lower bound of 2, b at depth 1 is passed but not reported. It is reported at depth 3
  // through a, b, a, b, which crosses a -> b twice, as WALK allows. Each end is given once, so the
  // search stops although the cycle has no longest walk.
  cases.push_back({"WALK with a selector is finite over the cycle",
                   quantified(2, std::nullopt, PathMode::Walk),
                   {{a, {a, b, a}}, {z, {a, b, z}}, {b, {a, b, a, b}}}});
  cases.push_back({"incoming edges", quantified(1, 1, PathMode::Walk, 1), {{b, {a, b}}}});
  cases.push_back({"a start outside the position's collections", things_only, {}});
  for (const Case& c : cases) {
    const PathSearchNode node = search_node(c.automaton, PathSelector::Any);
    if (c.automaton.positions.size() == 1) {
      // The lone node's rows: one per node start, none for a Null start.
      QResult<std::vector<GqlRow>> rows =
          run_search(node, {start_row(a), GqlRow(kWidth), start_row(b)});
      ASSERT_TRUE(rows.has_value()) << c.name;
      ASSERT_EQ(rows->size(), 2u) << c.name;
      EXPECT_EQ(path_nodes((*rows)[0][kPath]), std::vector<EntityId>{a}) << c.name;
      EXPECT_EQ(path_nodes((*rows)[1][kPath]), std::vector<EntityId>{b}) << c.name;
      continue;
    }
    EXPECT_EQ(found(node, a), c.expected) << c.name;
  }
  // A start of the wrong kind is an error, unlike a Null start, which just gives no rows. The slot
  // is overwritten afterwards because start_row takes only a node.
  GqlRow text = start_row(a);
  text[kStart] = gtext("abc");
  QResult<std::vector<GqlRow>> refused =
      run_search(search_node(quantified(1, 2), PathSelector::Any), {text});
  ASSERT_FALSE(refused.has_value());
  expect_invalid_input(refused.error(), "a path pattern's start must be a node, not Text(\"abc\")");
}

TEST_F(SelectiveSearchTest, AnyCheapestBuildsOnlyOverOneBoundEdgeStep) {
  const std::string message =
      "ANY CHEAPEST takes one COST: its pattern must cross exactly one edge step, and bind that "
      "edge";
  PathAutomaton two_edges;
  // Both edges are bound, so it is the number of edge steps alone that gets this pattern refused.
  // The slots serve just to bind them, as the search is never run.
  two_edges.positions = {at(kStart), at(std::nullopt), at(kEnd)};
  two_edges.links = {edge_link(kEdges), edge_link(kPath)};
  PathAutomaton unbound = quantified(1, 3);
  // The group slot goes together with the edge's binding, since nothing would fill it any more.
  // The automaton then stays well formed, and the refusal is about the COST rule.
  unbound.links[1].slot.reset();
  unbound.group_slots.clear();
  PathAutomaton no_edge;
  no_edge.positions = {at(kStart)};
  PathAutomaton one_outer;
  one_outer.positions = {at(kStart), at(kEnd)};
  one_outer.links = {edge_link(kEdges)};
  struct Case {
    std::string name;
    PathAutomaton automaton;
    bool builds;
  };
  const std::vector<Case> cases = {
      {"two edge steps", two_edges, false},
      {"an unbound edge step", unbound, false},
      {"no edge step", no_edge, false},
      {"one bound edge step", one_outer, true},
      {"one bound edge step inside a repeat", quantified(1, 3), true},
  };
  for (const Case& c : cases) {
    for (PathSelector selector : {PathSelector::AnyCheapest, PathSelector::AnyShortest}) {
      const PathSearchNode node = search_node(c.automaton, selector, host_.constant(gint(1)));
      Result<OperatorPtr> built = make_selective_search(rows_source({}), node);
      // The rule belongs to ANY CHEAPEST: ANY SHORTEST must build from each of these patterns even
      // though a cost is set on the node.
      const bool expect_built = c.builds || selector != PathSelector::AnyCheapest;
      ASSERT_EQ(built.has_value(), expect_built) << c.name;
      if (!built) {
        EXPECT_EQ(built.error().kind(), Error::Kind::InvalidInput);
        EXPECT_EQ(built.error().message(), message) << c.name;
      }
      // The plan's builder refuses alike, after the automaton's own checks.
      PathSearchNode planned = search_node(c.automaton, selector, node.cost);
      planned.input = unit_plan(kWidth);
      const PlanPtr plan = OperatorPlan::make(std::move(planned));
      Result<BuiltOperator> from_plan = build_root(*plan);
      ASSERT_EQ(from_plan.has_value(), expect_built) << c.name;
      if (!from_plan) {
        EXPECT_EQ(from_plan.error().message(), message) << c.name;
      }
    }
  }
}

TEST_F(SelectiveSearchTest, AnyCheapestTakesTheLeastTotalThenTheFewestEdges) {
  // a -> x (1), x -> d (20), x -> y (1), y -> d (1): d's dearer record through x is replaced by
  // the cheaper, longer one through y before it settles. a -> m (1), m -> k (1), k -> q (2),
  // a -> p (3), p -> q (1): q costs 4 over 3 edges, found first, and over 2, which wins.
  const std::vector<EntityId> n = people(8);
  const EntityId a = n[0], x = n[1], y = n[2], d = n[3], p = n[4], q = n[5], m = n[6], k = n[7];
  link_nodes(a, "t", x);
  link_nodes(x, "t", d);
  link_nodes(x, "t", y);
  link_nodes(y, "t", d);
  link_nodes(a, "t", m);
  link_nodes(m, "t", k);
  link_nodes(k, "t", q);
  link_nodes(a, "t", p);
  link_nodes(p, "t", q);
  commit();
  // The cost of an edge by (source, destination).
  std::map<std::pair<EntityId, EntityId>, int64_t> weights = {
      {{a, x}, 1}, {{x, d}, 20}, {{x, y}, 1}, {{y, d}, 1}, {{a, m}, 1},
      {{m, k}, 1}, {{k, q}, 2},  {{a, p}, 3}, {{p, q}, 1}};
  // Looking a weight up by its two end nodes is enough here because no two edges of this graph
  // join the same pair in the same direction.
  const uint32_t cost = host_.add([weights](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
    const EdgeKey& key = row[kEdges].as_edge().key;
    return gint(weights.at({key.source, key.destination}));
  });
  // There is no upper bound on the edges. The search still ends, because it settles each end once,
  // at its least total.
  const PathSearchNode node =
      search_node(quantified(1, std::nullopt), PathSelector::AnyCheapest, cost);
  const std::vector<Found> rows = found(node, a);
  // In increasing (cost, hops) of the ends.
  const std::vector<Found> expected = {{x, {a, x}},    {m, {a, m}}, {y, {a, x, y}},
                                       {k, {a, m, k}}, {p, {a, p}}, {d, {a, x, y, d}},
                                       {q, {a, p, q}}};
  EXPECT_EQ(rows, expected);
}

TEST_F(SelectiveSearchTest, AnyCheapestRefusesCostsThatAreNotPositiveAndFinite) {
  const std::vector<EntityId> n = people(3);
  const EdgeKey first = link_nodes(n[0], "t", n[1]);
  const EdgeKey second = link_nodes(n[1], "t", n[2]);
  commit();
  // Finite by itself, but twice this is 1.5 times the largest double. The first edge is therefore
  // accepted and the total overflows at the second, which is why that case's error names the
  // second edge.
  const double big = std::numeric_limits<double>::max() * 0.75;
  struct Case {
    std::string name;
    GqlValue first_cost, second_cost;
    std::string error;  // empty: both ends are found
  };
  // Builds the full message from the refused value, the edge and the reason. The #0 is the edge's
  // id among parallel edges, and these nodes are joined by single ones.
  auto refusal = [](const std::string& value, const EdgeKey& edge, const std::string& reason) {
    return "InvalidPathCost { value: " + value + ", edge: " + kernel::debug_string(edge) +
           " #0 }: an ANY CHEAPEST COST " + reason;
  };
  const std::string not_positive = "is not a positive, finite number";
  // The expected texts go through the same debug_string as the code under test, so the start of
  // one message is pinned here as a literal.
  EXPECT_TRUE(refusal("Int(0)", first, not_positive)
                  .starts_with("InvalidPathCost { value: Int(0), edge: EdgeKey {"));
  const std::vector<Case> cases = {
      {"zero", gint(0), gint(1), refusal("Int(0)", first, not_positive)},
      {"negative", gfloat(-1.5), gint(1), refusal("Float(-1.5)", first, not_positive)},
      {"NULL", gnull(), gint(1), refusal("Null", first, not_positive)},
      {"text", gtext("1"), gint(1), refusal("Text(\"1\")", first, not_positive)},
      {"infinite", gfloat(std::numeric_limits<double>::infinity()), gint(1),
       refusal(kernel::debug_string(gfloat(std::numeric_limits<double>::infinity())), first,
               not_positive)},
      {"the smallest subnormal", gfloat(std::numeric_limits<double>::denorm_min()),
       gfloat(std::numeric_limits<double>::denorm_min()), ""},
      {"a total that overflows", gfloat(big), gfloat(big),
       refusal(kernel::debug_string(gfloat(big)), second, "makes the path's total cost overflow")},
  };
  for (const Case& c : cases) {
    // Costs are keyed by destination: n[1] stands for the first edge and n[2] for the second.
    const uint32_t cost = cost_by_destination({{n[1], c.first_cost}, {n[2], c.second_cost}});
    const PathSearchNode node =
        search_node(quantified(1, std::nullopt), PathSelector::AnyCheapest, cost);
    Result<OperatorPtr> built = make_selective_search(rows_source({start_row(n[0])}), node);
    ASSERT_TRUE(built.has_value());
    GqlRun run = runner();
    QResult<std::vector<GqlRow>> rows = drain(**built, run.page());
    if (c.error.empty()) {
      ASSERT_TRUE(rows.has_value()) << c.name;
      // The smallest positive double is still positive, and adding it to itself gives twice that
      // value rather than rounding to zero, so both ends are found.
      EXPECT_EQ(rows->size(), 2u) << c.name;
      continue;
    }
    ASSERT_FALSE(rows.has_value()) << c.name;
    expect_invalid_input(rows.error(), c.error);
    // The failed search gave back its records and its queued items.
    EXPECT_EQ(GqlRun::holdings(run.budget()), GqlRun::Holdings{}) << c.name;
  }
}

// Random graphs: 10 people, edges of type t with small integer weights (self-loops and
// parallel edges among them), searched from every node.
class SelectiveSearchModelTest : public SelectiveSearchTest {
 protected:
  // An edge of the model, with its ends as indexes into nodes_. Its position in edges_ is its
  // identity, so parallel edges stay apart.
  struct ModelEdge {
    size_t from, to;
    int64_t weight;
  };

  // Replaces the fixture's graph with a new one drawn from the seed. Earlier graphs stay in the
  // store, but no edge joins them to the new nodes, so searches from nodes_ don't reach them.
  // Store and model are filled from the same draws and can't drift apart.
  void make_graph(uint32_t seed) {
    std::mt19937 random(seed);
    nodes_ = people(10, "g" + std::to_string(seed) + "-");
    edges_.clear();
    weights_.clear();
    std::uniform_int_distribution<size_t> pick(0, nodes_.size() - 1);
    std::uniform_int_distribution<int64_t> weight(1, 5);
    std::map<std::pair<size_t, size_t>, EdgeKey> linked;
    for (int count = 0; count < 24; ++count) {
      // Values in braces are evaluated from left to right, so from, to and weight are drawn in
      // that order, which keeps a seed's graph repeatable.
      const ModelEdge edge{pick(random), pick(random), weight(random)};
      const auto tuple = std::make_pair(edge.from, edge.to);
      uint64_t edge_id = 0;
      // A pair drawn again becomes a parallel edge under the same key with an id of its own.
      // Weights must be stored by key and id together, or the second edge's weight would overwrite
      // the first's.
      if (auto known = linked.find(tuple); known != linked.end()) {
        edge_id = parallel_edge(known->second).edge_id;
      } else {
        linked[tuple] = link_nodes(nodes_[edge.from], "t", nodes_[edge.to]);
      }
      weights_[{linked[tuple], edge_id}] = edge.weight;
      edges_.push_back(edge);
    }
    commit();
  }

  size_t index_of(EntityId id) const {
    // A node outside the current graph gives nodes_.size(), an index the model never produces, so
    // the comparison of the maps then fails.
    return static_cast<size_t>(std::find(nodes_.begin(), nodes_.end(), id) - nodes_.begin());
  }

  // For each end node, the least (cost, edges) over the paths from `start` of lower to upper
  // edges (no upper: any number) that keep the mode's rule, by depth-first enumeration; unit
  // weights when not `weighted`.
  std::map<size_t, std::pair<int64_t, uint32_t>> model(size_t start, uint32_t lower,
                                                       std::optional<uint32_t> upper, PathMode mode,
                                                       bool weighted) const {
    std::map<size_t, std::pair<int64_t, uint32_t>> ends;
    std::vector<size_t> used_edges;
    // The start counts as passed from the beginning, so ACYCLIC neither returns to it nor takes a
    // self-loop on it.
    std::vector<size_t> passed = {start};
    // The lambda receives itself as a parameter so that it can recurse. Without an upper bound a
    // WALK around a cycle would never return, so callers leave the bound out only for modes that
    // forbid repeats.
    auto walk = [&](auto& self, size_t at, int64_t cost, uint32_t length) -> void {
      if (length >= lower) {
        auto known = ends.find(at);
        // Pairs compare by cost first and then by length: (4, 2) replaces (4, 3), and (3, 3)
        // replaces both. This is the order ANY CHEAPEST promises.
        if (known == ends.end() || std::make_pair(cost, length) < known->second)
          ends[at] = {cost, length};
      }
      // Tested after the end is recorded, so paths of exactly the upper length count but are not
      // extended.
      if (upper && length == *upper) return;
      for (size_t edge = 0; edge < edges_.size(); ++edge) {
        if (edges_[edge].from != at) continue;
        const size_t to = edges_[edge].to;
        if (mode == PathMode::Trail &&
            std::find(used_edges.begin(), used_edges.end(), edge) != used_edges.end())
          continue;
        if (mode == PathMode::Acyclic &&
            std::find(passed.begin(), passed.end(), to) != passed.end())
          continue;
        // Both lists describe the path from the start to the current node. The pops after the call
        // restore them for the next edge; the skips above happen before anything is pushed.
        used_edges.push_back(edge);
        passed.push_back(to);
        self(self, to, cost + (weighted ? edges_[edge].weight : 1), length + 1);
        used_edges.pop_back();
        passed.pop_back();
      }
    };
    walk(walk, start, 0, 0);
    return ends;
  }

  // The rows of a search from `start` as (cost, edges) per end; each path checked to follow
  // edges of the graph from the start to the row's end.
  std::map<size_t, std::pair<int64_t, uint32_t>> searched(const PathSearchNode& node, size_t start,
                                                          bool weighted) {
    std::map<size_t, std::pair<int64_t, uint32_t>> ends;
    QResult<std::vector<GqlRow>> rows = run_search(node, {start_row(nodes_[start])});
    EXPECT_TRUE(rows.has_value()) << kernel::debug_string(rows.error());
    if (!rows) return ends;
    for (const GqlRow& row : *rows) {
      const std::vector<EntityId> passed = path_nodes(row[kPath]);
      EXPECT_EQ(passed.front(), nodes_[start]);
      EXPECT_EQ(passed.back(), row[kEnd].as_node().id);
      if (node.automaton.mode == PathMode::Acyclic) {
        // Sorting a copy brings equal nodes next to each other for adjacent_find, while the
        // original keeps the path's order for the checks below.
        std::vector<EntityId> sorted = passed;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a node twice";
      }
      int64_t cost = 0;
      const std::span<const GqlValue> edges = row[kEdges].as_list().items();
      if (node.automaton.mode == PathMode::Trail) {
        // An edge is compared by key and id, since a trail may cross two parallel edges that share
        // a key.
        std::vector<std::pair<EdgeKey, uint64_t>> crossed;
        for (const GqlValue& edge : edges)
          crossed.emplace_back(edge.as_edge().key, edge.as_edge().id);
        std::sort(crossed.begin(), crossed.end());
        EXPECT_EQ(std::adjacent_find(crossed.begin(), crossed.end()), crossed.end())
            << "an edge twice";
      }
      EXPECT_EQ(edges.size() + 1, passed.size());
      // Bounded by both lists, so a mismatch reported just above doesn't lead to a read past the
      // shorter one.
      for (size_t step = 0; step < edges.size() && step + 1 < passed.size(); ++step) {
        const EdgeRef& edge = edges[step].as_edge();
        EXPECT_EQ(edge.key.source, passed[step]);
        EXPECT_EQ(edge.key.destination, passed[step + 1]);
        // The lookup throws for an edge the graph doesn't have, so a made-up edge can't go
        // unnoticed even when the weights aren't used.
        cost += weights_.at({edge.key, edge.id});
      }
      const size_t end = index_of(row[kEnd].as_node().id);
      // Checked before the assignment, which would otherwise hide a second row for the same end.
      EXPECT_FALSE(ends.contains(end)) << "an end reported twice";
      ends[end] = {weighted ? cost : static_cast<int64_t>(edges.size()),
                   static_cast<uint32_t>(edges.size())};
    }
    return ends;
  }

  uint32_t weight_expression() {
    // Reads weights_ through the fixture at the time of evaluation, by key and id, so parallel
    // edges can cost differently. After another make_graph it sees the new graph's weights.
    return host_.add([this](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
      const EdgeRef& edge = row[kEdges].as_edge();
      return gint(weights_.at({edge.key, edge.id}));
    });
  }

  std::vector<EntityId> nodes_;
  std::vector<ModelEdge> edges_;
  std::map<std::pair<EdgeKey, uint64_t>, int64_t> weights_;
};

TEST_F(SelectiveSearchModelTest, EndsLengthsAndCostsMatchTheModel) {
  // A path mode with the range of edge counts to search under it. The single open range below is
  // ACYCLIC, where a path over 10 nodes has at most 9 edges, so the model's enumeration ends.
  struct Bounds {
    PathMode mode;
    uint32_t lower;
    std::optional<uint32_t> upper;
  };
  const std::vector<Bounds> bounds = {
      {PathMode::Walk, 1, 3},  {PathMode::Walk, 2, 4},    {PathMode::Trail, 1, 4},
      {PathMode::Trail, 3, 4}, {PathMode::Acyclic, 2, 4}, {PathMode::Acyclic, 1, std::nullopt},
  };
  for (uint32_t seed : {1u, 2u, 3u}) {
    make_graph(seed);
    const uint32_t cost = weight_expression();
    const uint32_t one = host_.constant(gint(1));
    for (const Bounds& b : bounds) {
      const PathAutomaton automaton = quantified(b.lower, b.upper, b.mode);
      for (size_t start = 0; start < nodes_.size(); ++start) {
        SCOPED_TRACE(kernel::str_cat("seed ", seed, ", mode ", int(b.mode), ", from ", b.lower,
                                     ", start ", start));
        // The unweighted model counts each edge as 1, so its cost equals its length. Both ANY
        // SHORTEST and ANY CHEAPEST with COST 1 must then give the same map.
        const auto shortest = model(start, b.lower, b.upper, b.mode, false);
        EXPECT_EQ(searched(search_node(automaton, PathSelector::AnyShortest), start, false),
                  shortest);
        EXPECT_EQ(searched(search_node(automaton, PathSelector::AnyCheapest, one), start, false),
                  shortest)
            << "COST 1";
        // With real weights a longer path can win, so the expected map is enumerated again with
        // weights instead of reusing the shortest one.
        EXPECT_EQ(searched(search_node(automaton, PathSelector::AnyCheapest, cost), start, true),
                  model(start, b.lower, b.upper, b.mode, true))
            << "weights";
      }
    }
  }
}

TEST_F(SelectiveSearchModelTest, HeldRecordsAndQueuedItemsFailPastTheirLimitAndAreGivenBack) {
  make_graph(7);
  const uint32_t cost = weight_expression();
  for (PathSelector selector : {PathSelector::AnyShortest, PathSelector::AnyCheapest}) {
    const PathSearchNode node = search_node(quantified(1, 4), selector, cost);
    // All ten nodes are starts in one input, so the searches follow each other in one operator and
    // what one of them failed to give back would raise the peak of the next.
    std::vector<GqlRow> inputs;
    for (EntityId start : nodes_) inputs.push_back(start_row(start));
    // The whole answer, and the peaks it needs, from one page.
    GqlRun measure = runner();
    Result<OperatorPtr> built = make_selective_search(rows_source(inputs), node);
    ASSERT_TRUE(built.has_value());
    ExecCtx& ctx = measure.page();
    std::vector<GqlRow> whole;
    while (true) {
      QResult<std::optional<GqlRow>> row = (*built)->next(ctx);
      ASSERT_TRUE(row.has_value());
      if (!*row) break;
      whole.push_back(std::move(**row));
    }
    EXPECT_EQ(GqlRun::holdings(measure.budget()), GqlRun::Holdings{});
    // The two held resources are measured by their peak, since their current value is back to zero
    // once the rows end. Path states are not given back within the page, so their current value is
    // the total.
    const std::vector<std::pair<BudgetResource, uint64_t>> needs = {
        {BudgetResource::PredecessorArcs, measure.budget().peak(BudgetResource::PredecessorArcs)},
        {BudgetResource::QueueEntries, measure.budget().peak(BudgetResource::QueueEntries)},
        {BudgetResource::PathStates, measure.budget().current(BudgetResource::PathStates)},
    };
    for (const auto& [resource, need] : needs) {
      // Ensures that the lower of the two limits tried is still above zero.
      ASSERT_GT(need, 1u);
      // One below the measured need must fail and the need itself must pass, which pins the limit
      // as inclusive and the measurement as exact.
      for (uint64_t limit : {need - 1, need}) {
        GqlRun run = runner();
        // Held resources over pages of one row, so what a search holds is carried from page to
        // page; path_states, which each page counts afresh, in one page.
        uint64_t page_rows = 1;
        // One limit is lowered at a time, so a refusal can come only from the resource being
        // tested, and its name in the error can be checked.
        if (resource == BudgetResource::PredecessorArcs) run.limits.predecessor_arcs = limit;
        if (resource == BudgetResource::QueueEntries) run.limits.queue_entries = limit;
        if (resource == BudgetResource::PathStates) {
          run.limits.path_states = limit;
          page_rows = 8192;
        }
        if (limit < need) {
          // One page, to read what is held once the search failed: nothing.
          Result<OperatorPtr> failing = make_selective_search(rows_source(inputs), node);
          ASSERT_TRUE(failing.has_value());
          QResult<std::vector<GqlRow>> rows = drain(**failing, run.page());
          ASSERT_FALSE(rows.has_value()) << int(selector);
          expect_budget_refusal(rows.error(), resource, limit);
          EXPECT_EQ(GqlRun::holdings(run.budget()), GqlRun::Holdings{});
          continue;
        }
        QResult<std::vector<GqlRow>> rows = run_search(node, inputs, &run, page_rows);
        ASSERT_TRUE(rows.has_value()) << kernel::debug_string(rows.error());
        // Splitting the answer over pages must not change it: same number of rows, same order,
        // same values as the single page gave.
        ASSERT_EQ(rows->size(), whole.size());
        for (size_t at = 0; at < whole.size(); ++at)
          EXPECT_TRUE(same_row((*rows)[at], whole[at])) << at;
        EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
      }
    }
  }
}

}  // namespace selective_search_test
}  // namespace zorvial::engine::testing
