// The enumerating PathSearch over graphs written with the link calls: rows per start, edges in
// adjacency order, an undirected self-loop once, deeper paths first, the TRAIL and ACYCLIC
// rules, one row per distinct (path, row) when two repeats can split a walk, joins and
// predicates inside repeats, refills of at most 256 reads with their charges and held queue
// entries, the start refusal, the operator builder's branch, and a long ring on a small stack.
#include "core/engine/src/query/gql/ops/paths/path_search.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/tests/query/gql/gql_graph_fixture.h"
#include "core/engine/tests/query/gql/gql_plans.h"

namespace zorvial::engine::testing {
namespace path_search_test {

using LinkKind = AutomatonLink::Kind;

// Without a slot the position is still matched but its node goes into no slot of the row.
// Collections and predicate stay unset, so the position itself filters nothing until a test fills
// them in.
AutomatonPosition at(std::optional<uint16_t> slot = std::nullopt) {
  AutomatonPosition position;
  position.slot = slot;
  return position;
}
// Direction 0 follows an edge from source to destination, 1 goes against it, and 2 takes both.
// `model_rows` spells out the same three cases in plain loops.
AutomatonLink hop(EdgeTypeId type, std::optional<uint16_t> slot = std::nullopt,
                  uint8_t direction = 0) {
  AutomatonLink link;
  link.edge_types = std::vector<EdgeTypeId>{type};
  link.slot = slot;
  link.direction = direction;
  return link;
}
// Ties two neighbouring positions to one node without crossing an edge. The repeats need it at
// both ends, so that entering or leaving an iteration adds nothing to the path.
AutomatonLink join() {
  AutomatonLink link;
  link.kind = LinkKind::SameNode;
  return link;
}

// (a)-[e]->(b), a in slot 0.
PathAutomaton one_hop(EdgeTypeId type, std::optional<uint16_t> edge_slot,
                      std::optional<uint16_t> end_slot, uint8_t direction = 0) {
  PathAutomaton automaton;
  // There is one more position than links, because link i leads from position i to position i + 1.
  // Every automaton here keeps that count.
  automaton.positions = {at(0), at(end_slot)};
  automaton.links = {hop(type, edge_slot, direction)};
  return automaton;
}

// (a)((s)-[f]->(e)){lower,upper}(b), a in slot 0, b in `end_slot`.
PathAutomaton repeated(EdgeTypeId type, uint32_t lower, std::optional<uint32_t> upper,
                       PathMode mode, std::optional<uint16_t> end_slot) {
  PathAutomaton automaton;
  // Position 0 is a, 1 and 2 are s and e, 3 is b. Links 0 and 2 only join, so the length of a path
  // equals the number of times link 1 is taken.
  automaton.positions = {at(0), at(), at(), at(end_slot)};
  automaton.links = {join(), hop(type), join()};
  // The upper bound comes before the lower one, then the first and last position of the repeated
  // part. An unset upper bound means no limit.
  automaton.repeats = {AutomatonRepeat{upper, lower, 1, 2}};
  automaton.mode = mode;
  return automaton;
}

// The nodes of a path, start first.
std::vector<EntityId> path_nodes(const GqlValue& value) {
  std::vector<EntityId> nodes;
  // A path is held as its last step with parent links back to the start, so each node is put in
  // front of those already read. A path without edges still has one step, which gives just the
  // start.
  for (const Step* step = value.as_path().last.get(); step != nullptr; step = step->parent().get())
    nodes.insert(nodes.begin(), step->node().id);
  return nodes;
}

// Runs `body` on a thread whose stack is 512 KiB.
void run_with_small_stack(const std::function<void()>& body) {
  // The assertions in here return only from this helper, so a caller goes on after a failed one.
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  // The lambda captures nothing, which lets it convert to the plain function pointer
  // pthread_create takes. The body travels through the void pointer instead.
  auto trampoline = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The const is cast away only to pass through the void pointer; the trampoline puts it back
  // before the call.
  ASSERT_EQ(
      pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&body)),
      0);
  pthread_attr_destroy(&attributes);
  // The join must come before the return: the thread uses `body`, and whatever it captured by
  // reference, from the caller's stack.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// People a, b, c and a thing t: a knows b and c, a owns t. A chain x0 -next-> x1 -next-> x2.
// s: s -near-> s, s -near-> u, w -near-> s. A loop l -self-> l. A chain p0 -step-> ... p3. A
// ring j0 -ring-> j1 -ring-> j0 and j1 -ring-> j2.
class PathSearchTest : public GqlGraphTest {
 protected:
  void SetUp() override {
    GqlGraphTest::SetUp();
    for (const char* key : {"a", "b", "c", "x0", "x1", "x2", "s", "u", "w", "l", "p0", "p1", "p2",
                            "p3", "j0", "j1", "j2"})
      people[key] = node(people_, key);
    // t goes into the other collection, so a position limited to `people_` turns it away.
    t_ = node(things_, "t");
    // Of the links made here this one alone carries a property bag, which the one-edge test reads
    // back through the edge slot.
    link_nodes(people["a"], "knows", people["b"], JsonValue::object({{"w", JsonValue(1)}}));
    link_nodes(people["a"], "knows", people["c"]);
    link_nodes(people["a"], "owns", t_);
    link_nodes(people["x0"], "next", people["x1"]);
    link_nodes(people["x1"], "next", people["x2"]);
    // From s the loop is both an outgoing and an incoming edge, u is reached only forward and w
    // only backward, so one undirected step from s meets all three cases.
    link_nodes(people["s"], "near", people["s"]);
    link_nodes(people["s"], "near", people["u"]);
    link_nodes(people["w"], "near", people["s"]);
    link_nodes(people["l"], "self", people["l"]);
    link_nodes(people["p0"], "step", people["p1"]);
    link_nodes(people["p1"], "step", people["p2"]);
    link_nodes(people["p2"], "step", people["p3"]);
    link_nodes(people["j0"], "ring", people["j1"]);
    link_nodes(people["j1"], "ring", people["j0"]);
    // A dead end beside the way back to j0, so a two-edge walk from j0 has a wrong end to reject.
    link_nodes(people["j1"], "ring", people["j2"]);
    // Tests that write more nodes and links commit again before they search.
    commit();
  }

  // Selector, start slot and input keep their defaults. The rows come from the source handed to
  // `make_path_search`; only the builder test fills in those fields.
  static PathSearchNode search_node(PathAutomaton automaton) {
    PathSearchNode node;
    node.automaton = std::move(automaton);
    return node;
  }
  // Runs the search over the given rows and returns all its output. `inputs` must not be empty,
  // because the width the automaton is checked against is taken from its first row. A caller
  // passes `run` to set limits beforehand or to read the budget and holdings afterwards.
  QResult<std::vector<GqlRow>> search(const PathSearchNode& node, std::vector<GqlRow> inputs,
                                      GqlRun* run = nullptr, uint64_t page_rows = 8192) {
    // This has to come before the next statement, which moves `inputs` away.
    EXPECT_TRUE(
        check_path_automaton(node.automaton, static_cast<uint16_t>(inputs.at(0).size()), false));
    OperatorPtr op = make_path_search(rows_source(std::move(inputs)), node).value();
    if (run != nullptr) return run->run(*op, page_rows);
    GqlRun local = runner();
    return local.run(*op, page_rows);
  }
  // A row of `width` slots with `start` in slot 0.
  GqlRow start_row(const std::string& start, uint16_t width) {
    // Only the start is filled in. A node already present in another slot would restrict the
    // match, as the bound-end case below shows.
    GqlRow row(width);
    row[0] = GqlValue::node(people.at(start));
    return row;
  }
  // Slot `slot` of every row, each a node.
  static std::vector<EntityId> nodes_in(const std::vector<GqlRow>& rows, uint16_t slot) {
    std::vector<EntityId> out;
    for (const GqlRow& row : rows) out.push_back(row.at(slot).as_node().id);
    return out;
  }
  // `at` throws on a key that was never created, where operator[] would add an empty id and let a
  // misspelt expectation go on.
  std::vector<EntityId> named(std::initializer_list<const char*> keys) {
    std::vector<EntityId> out;
    for (const char* key : keys) out.push_back(people.at(key));
    return out;
  }

  std::map<std::string, EntityId> people;
  EntityId t_;
};

// Of five starts only a and b give a row: t is in the wrong collection, the null start matches
// nothing, and c is turned down by the predicate.
TEST_F(PathSearchTest, ALoneNodeGivesOneRowPerPassingStart) {
  PathAutomaton automaton;
  automaton.positions = {at(0)};
  automaton.positions[0].collections = std::vector<CollectionId>{people_};
  const GqlValue c = GqlValue::node(people["c"]);
  automaton.positions[0].predicate =
      host_.add([c](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
        return GqlValue::boolean(!same_value(row[0], c));
      });
  automaton.path_slot = 1;
  const PathSearchNode node = search_node(std::move(automaton));
  auto rows = search(node, {start_row("a", 2), GqlRow{GqlValue::node(t_), gnull()},
                            GqlRow{gnull(), gnull()}, start_row("b", 2), start_row("c", 2)});
  ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
  EXPECT_EQ(nodes_in(*rows, 0), named({"a", "b"}));
  for (const GqlRow& row : *rows)
    EXPECT_EQ(path_nodes(row[1]), std::vector<EntityId>{row[0].as_node().id});
}

TEST_F(PathSearchTest, OneEdgeStepGivesEachEdgeInAdjacencyOrder) {
  PathAutomaton automaton = one_hop(type_id("knows"), 1, 2);
  automaton.path_slot = 3;
  const PathSearchNode node = search_node(std::move(automaton));
  GqlRun run = runner();
  // The operator is pulled by hand instead of through `run.run`, so the budget is read while the
  // operator is still open and its charges are still held.
  ExecCtx& ctx = run.page();
  OperatorPtr op = make_path_search(rows_source({start_row("a", 4)}), node).value();
  std::vector<GqlRow> rows;
  while (true) {
    auto row = op->next(ctx);
    ASSERT_TRUE(row) << kernel::debug_string(row.error());
    if (!*row) break;
    rows.push_back(std::move(**row));
  }
  EXPECT_EQ(nodes_in(rows, 2), named({"b", "c"}));
  // Stops here if a row is missing, since the checks below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  // The edge slot and the path hold the same edge, crossed forward; the bag comes along.
  const Step& last = *rows[0][3].as_path().last;
  EXPECT_TRUE(last.forward());
  EXPECT_TRUE(same_value(GqlValue::edge(last.edge()), rows[0][1]));
  ASSERT_TRUE(rows[0][1].as_edge().bag);
  EXPECT_EQ(*rows[0][1].as_edge().bag, JsonValue::object({{"w", JsonValue(1)}}));
  EXPECT_EQ(path_nodes(rows[1][3]), named({"a", "c"}));
  // Two records and the read that reports the end; one arrival per frame.
  EXPECT_EQ(run.budget().meter().work().graph_edges, 3u);
  // The three path states are the start a and the two ends b and c. The two binding rows are the
  // two results, and no queue entry stays held once the end is reported.
  EXPECT_EQ(run.budget().current(BudgetResource::PathStates), 3u);
  EXPECT_EQ(run.budget().current(BudgetResource::BindingRows), 2u);
  EXPECT_EQ(run.budget().current(BudgetResource::QueueEntries), 0u);
}

// The loop on s is listed among its outgoing and its incoming edges but may give one row only, the
// forward one. The edge from w is crossed against its direction, hence the last false.
TEST_F(PathSearchTest, AnUndirectedStepFindsASelfLoopOnce) {
  PathAutomaton automaton = one_hop(type_id("near"), 1, 2, 2);
  automaton.path_slot = 3;
  const PathSearchNode node = search_node(std::move(automaton));
  auto rows = search(node, {start_row("s", 4)});
  ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
  EXPECT_EQ(nodes_in(*rows, 2), named({"s", "u", "w"}));
  std::vector<bool> forward;
  for (const GqlRow& row : *rows) forward.push_back(row[3].as_path().last->forward());
  EXPECT_EQ(forward, (std::vector<bool>{true, true, false}));
}

TEST_F(PathSearchTest, ModesAndBoundsDecideWhichWalksAreRows) {
  struct Case {
    std::string name;
    PathAutomaton automaton;
    std::string start;
    std::vector<std::vector<EntityId>> paths;  // in the order produced
  };
  const EdgeTypeId next = type_id("next"), self = type_id("self");
  // The digit counts crossings, not nodes: l3 crosses the loop three times and so lists l four
  // times.
  const std::vector<EntityId> l1 = named({"l", "l"}), l2 = named({"l", "l", "l"}),
                              l3 = named({"l", "l", "l", "l"});
  // Reaching x1 satisfies a lower bound of 1, yet the walk on to x2 comes out first, and the
  // shorter path follows on the way back. With a lower bound of 0 the bare start is a result too,
  // and comes last of all.
  const std::vector<Case> cases = {
      {"bounds 1 to 2, the longer path first",
       repeated(next, 1, 2, PathMode::Walk, 1),
       "x0",
       {named({"x0", "x1", "x2"}), named({"x0", "x1"})}},
      {"bounds 0 to 2 end at the start last",
       repeated(next, 0, 2, PathMode::Walk, 1),
       "x0",
       {named({"x0", "x1", "x2"}), named({"x0", "x1"}), named({"x0"})}},
      {"a walk takes a self-loop again",
       repeated(self, 1, 3, PathMode::Walk, 1),
       "l",
       {l3, l2, l1}},
      {"a trail takes a self-loop once",
       repeated(self, 1, std::nullopt, PathMode::Trail, 1),
       "l",
       {l1}},
      {"an acyclic path never", repeated(self, 1, std::nullopt, PathMode::Acyclic, 1), "l", {}},
  };
  for (const Case& c : cases) {
    PathAutomaton automaton = c.automaton;
    automaton.path_slot = 2;
    const PathSearchNode node = search_node(std::move(automaton));
    auto rows = search(node, {start_row(c.start, 3)});
    ASSERT_TRUE(rows) << c.name << ": " << kernel::debug_string(rows.error());
    std::vector<std::vector<EntityId>> paths;
    for (const GqlRow& row : *rows) {
      paths.push_back(path_nodes(row[2]));
      // The end slot and the path are filled separately, so they are checked against each other.
      EXPECT_EQ(row[1].as_node().id, paths.back().back()) << c.name;
    }
    // Whole vectors are compared, so the order and any repeated path count, not just which paths
    // appear.
    EXPECT_EQ(paths, c.paths) << c.name;
  }
}

// (a)((s)-[:step]->(e)){1,2}(m)((s2)-[:step]->(e2)){1,2}(b), a in 0, b in 1.
PathAutomaton two_repeats(EdgeTypeId step) {
  PathAutomaton automaton;
  // Positions 1 and 2 form the first repeat, 3 is m, 4 and 5 form the second repeat, 6 is b.
  // Changing this layout means changing the indexes in the repeats and in the test's
  // `positions[3]` and `links[1]`.
  automaton.positions = {at(0), at(), at(), at(), at(), at(), at(1)};
  automaton.links = {join(), hop(step), join(), join(), hop(step), join()};
  // Both repeats run one to two times. As the bounds are plain numbers here, swapping them would
  // compile and mean something else.
  automaton.repeats = {AutomatonRepeat{2, 1, 1, 2}, AutomatonRepeat{2, 1, 4, 5}};
  return automaton;
}

// From p0 the three edges to p3 split as 1 + 2 or 2 + 1, while p2 is reached only as 1 + 1. So p3
// appears once if the two splits give equal rows and twice if a slot tells them apart.
TEST_F(PathSearchTest, TwoRepeatsGiveAWalkOnceUnlessTheRowsDiffer) {
  const EdgeTypeId step = type_id("step");
  struct Case {
    std::string name;
    PathAutomaton automaton;
    std::vector<EntityId> ends;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"nothing between tells the splits apart", two_repeats(step), named({"p3", "p2"})});
  PathAutomaton middle = two_repeats(step);
  // m is p1 for the split 1 + 2 and p2 for 2 + 1, so the two rows to p3 now differ.
  middle.positions[3].slot = 2;
  cases.push_back({"a variable between", middle, named({"p3", "p3", "p2"})});
  PathAutomaton grouped = two_repeats(step);
  // The first repeat's edge is collected into a list of one or two edges depending on the split,
  // which again makes the rows differ.
  grouped.links[1].slot = 2;
  grouped.group_slots = {GroupSlot{2, GqlType{}}};
  cases.push_back({"a group variable", grouped, named({"p3", "p3", "p2"})});
  for (const Case& c : cases) {
    const PathSearchNode node = search_node(c.automaton);
    GqlRun run = runner();
    // The same start is given twice. If the set of produced rows were kept from one input row to
    // the next, the second one would yield nothing.
    auto rows = search(node, {start_row("p0", 3), start_row("p0", 3)}, &run);
    ASSERT_TRUE(rows) << c.name << ": " << kernel::debug_string(rows.error());
    // Each input row has its own set of produced rows.
    std::vector<EntityId> twice = c.ends;
    twice.insert(twice.end(), c.ends.begin(), c.ends.end());
    EXPECT_EQ(nodes_in(*rows, 1), twice) << c.name;
    // Once the run is over, nothing it charged may still be held, including the memory for the
    // kept rows.
    EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{}) << c.name;
  }
  // The kept rows hold sort_bytes.
  const PathSearchNode node = search_node(two_repeats(step));
  GqlRun tight = runner();
  // Keeping the produced rows takes more than 100 bytes, so the search has to fail and name this
  // limit rather than let a repeated row through.
  tight.limits.sort_bytes = 100;
  auto refused = search(node, {start_row("p0", 3)}, &tight);
  ASSERT_FALSE(refused);
  expect_budget_refusal(refused.error(), BudgetResource::SortBytes, 100);
}

TEST_F(PathSearchTest, BoundSlotsJoinAndPredicatesInsideARepeatSeeTheIteration) {
  // (x)-[:ring]->()-[:ring]->(x): only the walk back to the start.
  PathAutomaton back;
  // Slot 0 is used at both ends, so the last node must equal the one already bound there. From j1
  // the edge to j0 passes and the edge to j2 does not.
  back.positions = {at(0), at(), at(0)};
  back.links = {hop(type_id("ring")), hop(type_id("ring"))};
  back.path_slot = 1;
  const PathSearchNode back_node = search_node(std::move(back));
  auto rows = search(back_node, {start_row("j0", 2)});
  ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(path_nodes((*rows)[0][1]), named({"j0", "j1", "j0"}));

  // An end bound in the input row restricts the end.
  const PathSearchNode bound_end = search_node(one_hop(type_id("knows"), std::nullopt, 2));
  GqlRow input = start_row("a", 3);
  // Slot 2 is filled before the search starts, so of a's two neighbours b is dropped and c is
  // kept.
  input[2] = GqlValue::node(people["c"]);
  rows = search(bound_end, {input});
  ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
  EXPECT_EQ(nodes_in(*rows, 2), named({"c"}));

  // (a)((s)-[f]->(e WHERE ...)){1,2}(b): f in 1 and e in 2 are group slots; the predicate sees
  // e's node of this iteration.
  PathAutomaton grouped = repeated(type_id("next"), 1, 2, PathMode::Walk, 3);
  grouped.links[1].slot = 1;
  grouped.positions[2].slot = 2;
  std::vector<GqlValue> seen;
  grouped.positions[2].predicate =
      host_.add([&seen](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
        // During the search slot 2 holds the single node of the current iteration. In a finished
        // row the same slot holds the list over all iterations, which is why the checks below read
        // it as a list.
        seen.push_back(row[2]);
        return GqlValue::boolean(true);
      });
  grouped.group_slots = {GroupSlot{1, GqlType{}}, GroupSlot{2, GqlType{}}};
  const PathSearchNode grouped_node = search_node(std::move(grouped));
  rows = search(grouped_node, {start_row("x0", 4)});
  ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
  ASSERT_EQ(rows->size(), 2u);
  // Two calls for two rows: the predicate runs once for each arrival, at x1 and at x2, and not
  // again when a row is put out.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(same_value(seen[0], GqlValue::node(people["x1"])));
  EXPECT_TRUE(same_value(seen[1], GqlValue::node(people["x2"])));
  auto list_nodes = [](const GqlValue& list) {
    std::vector<EntityId> out;
    for (const GqlValue& item : list.as_list().items()) out.push_back(item.as_node().id);
    return out;
  };
  EXPECT_EQ(list_nodes((*rows)[0][2]), named({"x1", "x2"}));
  EXPECT_EQ(list_nodes((*rows)[1][2]), named({"x1"}));
  ASSERT_EQ((*rows)[0][1].as_list().items().size(), 2u);
  // The second collected edge starts where the first one ended, which shows that the list is in
  // walking order.
  EXPECT_EQ((*rows)[0][1].as_list().items()[1].as_edge().key.source, people["x1"]);
  EXPECT_EQ((*rows)[1][1].as_list().items().size(), 1u);
}

TEST_F(PathSearchTest, ANodeOfAThousandEdgesIsReadInFourRefills) {
  const EntityId hub = node(people_, "hub");
  std::vector<EntityId> fans;
  for (int index = 0; index < 1000; ++index) {
    fans.push_back(node(people_, "fan" + std::to_string(index)));
    link_nodes(hub, "fan", fans.back());
  }
  commit();
  const PathSearchNode node = search_node(one_hop(type_id("fan"), std::nullopt, 1));
  GqlRow input(2);
  // The row is built by hand because hub is not in `people`, where `start_row` looks.
  input[0] = GqlValue::node(hub);

  GqlRun run = runner();
  ExecCtx& ctx = run.page();
  OperatorPtr op = make_path_search(rows_source({input}), node).value();
  std::vector<GqlRow> rows;
  while (true) {
    auto row = op->next(ctx);
    ASSERT_TRUE(row) << kernel::debug_string(row.error());
    if (!*row) break;
    rows.push_back(std::move(**row));
  }
  // Three refills of 256 reads, a fourth of 232 edges and the end.
  EXPECT_EQ(run.budget().meter().work().graph_edges, 1001u);
  // At most 256 buffered edges, the scanning frame and the frame of one end.
  EXPECT_EQ(run.budget().peak(BudgetResource::QueueEntries), 257u);
  EXPECT_EQ(run.budget().current(BudgetResource::QueueEntries), 0u);
  std::vector<EntityId> sorted = fans;
  std::sort(sorted.begin(), sorted.end());
  // The ends come in id order, whatever order the links were written in, and that order holds
  // across the refills.
  EXPECT_EQ(nodes_in(rows, 1), sorted);

  // Across pages the paused cursor resumes where it stood.
  auto paged = search(node, {input}, nullptr, 7);
  ASSERT_TRUE(paged) << kernel::debug_string(paged.error());
  EXPECT_EQ(nodes_in(*paged, 1), sorted);

  // Each limit below the need fails naming its resource, never short; at the need the answer
  // is whole.
  struct Cap {
    BudgetResource resource;
    uint64_t need;
    std::function<void(GqlLimits&, uint64_t)> set;
  };
  // The needs follow from the counts above: 1001 path states are the hub and its 1000 ends, 1001
  // edge reads are the edges and the end, and 1000 binding rows are one for each result.
  const std::vector<Cap> caps = {
      {BudgetResource::QueueEntries, 257, [](GqlLimits& l, uint64_t v) { l.queue_entries = v; }},
      {BudgetResource::PathStates, 1001, [](GqlLimits& l, uint64_t v) { l.path_states = v; }},
      {BudgetResource::BindingRows, 1000, [](GqlLimits& l, uint64_t v) { l.binding_rows = v; }},
      {BudgetResource::GraphEdges, 1001,
       [](GqlLimits& l, uint64_t v) { l.budget.graph_edges = v; }},
  };
  for (const Cap& cap : caps) {
    GqlRun tight = runner();
    // One below the need must be refused and exactly the need must pass, so a charge that is one
    // too high or too low shows up. For the queue that is 256 against 257.
    cap.set(tight.limits, cap.need - 1);
    auto refused = search(node, {input}, &tight);
    ASSERT_FALSE(refused) << int(cap.resource);
    expect_budget_refusal(refused.error(), cap.resource, cap.need - 1, cap.need);
    GqlRun enough = runner();
    cap.set(enough.limits, cap.need);
    auto whole = search(node, {input}, &enough);
    ASSERT_TRUE(whole) << kernel::debug_string(whole.error());
    EXPECT_EQ(whole->size(), 1000u);
  }

  // The statement's stop is polled through the budget's steps.
  InterruptFlag stop;
  GqlLimits limits;
  GqlBudget budget(limits, stop);
  // The context is put together by hand so that the test owns the stop flag and can raise it
  // between two rows.
  ExecCtx stopping{db(), host_, {}, budget, 1, std::nullopt, std::nullopt};
  OperatorPtr stopped = make_path_search(rows_source({input}), node).value();
  // The first row is taken before the stop. The next call still has buffered edges to work on and
  // must report the cancellation all the same.
  ASSERT_TRUE(stopped->next(stopping).value());
  stop.raise();
  auto cancelled = stopped->next(stopping);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), QueryError::Kind::Cancelled);
}

// A null start is passed over without an error, so the refusal comes from the second row, whose
// text value is neither null nor a node.
TEST_F(PathSearchTest, AStartThatIsNoNodeIsRefused) {
  const PathSearchNode node = search_node(one_hop(type_id("knows"), std::nullopt, 1));
  auto rows = search(node, {GqlRow{gnull(), gnull()}, GqlRow{gtext("abc"), gnull()}});
  ASSERT_FALSE(rows);
  expect_invalid_input(rows.error(), "a path pattern's start must be a node, not Text(\"abc\")");
}

TEST_F(PathSearchTest, TheBuilderChecksTheAutomatonThenBuildsTheSearch) {
  // Gives a complete plan: an input of three slots with node a in slot 0, below a search with the
  // chosen selector and start slot.
  auto plan_of = [&](PathAutomaton automaton, uint8_t selector, uint16_t start_slot) {
    PathSearchNode node = search_node(std::move(automaton));
    node.selector = selector;
    node.start_slot = start_slot;
    node.input = let_plan(unit_plan(3), {{0, host_.constant(GqlValue::node(people["a"]))}});
    return OperatorPlan::make(std::move(node));
  };
  auto build = [&](const PlanPtr& plan) {
    return build_operator(*plan, {}, BuildPosition::Spine, ApplyKind::Optional, 0);
  };
  const EdgeTypeId knows = type_id("knows");
  const std::string unbounded =
      "a path pattern has an unbounded quantifier under WALK: use TRAIL, ACYCLIC or a selector";
  struct Case {
    std::string name;
    PlanPtr plan;
    std::string message;
  };
  std::vector<Case> cases;
  // Slots 0 to 2 exist, so 3 is the first one outside. Each case breaks a single rule, so that the
  // message can be compared exactly.
  cases.push_back({"the start slot", plan_of(one_hop(knows, std::nullopt, 1), 0, 3),
                   "slot 3 is outside a row of 3 slots"});
  cases.push_back({"the automaton against the input width",
                   plan_of(one_hop(knows, std::nullopt, 4), 0, 0),
                   "slot 4 is outside a row of 3 slots"});
  cases.push_back({"every path", plan_of(repeated(knows, 1, std::nullopt, PathMode::Walk, 1), 0, 0),
                   unbounded});
  cases.push_back({"a selector", plan_of(one_hop(knows, std::nullopt, 1), 4, 0),
                   "a PathSearch's selector is 0 to 3"});
  for (const Case& c : cases) {
    auto built = build(c.plan);
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error().message(), c.message) << c.name;
  }
  // Under a selector the unbounded walk passes the check.
  auto selective = build(plan_of(repeated(knows, 1, std::nullopt, PathMode::Walk, 1), 1, 0));
  if (!selective) {
    EXPECT_NE(selective.error().message(), unbounded);
  }

  PlanPtr plan = plan_of(one_hop(knows, 1, 2), 0, 0);
  auto built = build(plan);
  ASSERT_TRUE(built) << built.error().message();
  // The search fills slots of the input row and does not widen it, so the width stays at 3.
  EXPECT_EQ(built->width, 3u);
  GqlRun run = runner();
  auto rows = run.run(*built->op);
  ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
  EXPECT_EQ(nodes_in(*rows, 2), named({"b", "c"}));
}

// One edge of a random graph, as the model walks it.
struct ModelEdge {
  EdgeKey key;
  // Tells parallel edges apart: 0 for the first link between two nodes with one type, the id from
  // the write for each further one.
  uint64_t id = 0;
};
// The direction mark is part of the text, so one edge crossed forward and crossed backward gives
// two different paths.
std::string edge_text(const EdgeKey& key, uint64_t id, bool forward) {
  return kernel::debug_string(key) + "#" + std::to_string(id) + (forward ? ">" : "<") + " ";
}

// A random pattern: (a)((s)-[]->(e)){lo1,hi1}(b), or with `two` a second repeat after a middle
// position m; every link of one direction and type list.
struct ModelPattern {
  bool two = false;
  uint32_t lo1 = 0, lo2 = 0;
  // Unset means no upper limit. The random test leaves it unset only outside Walk, because an
  // unbounded walk without a selector is refused.
  std::optional<uint32_t> hi1, hi2;
  uint8_t direction = 0;
  std::optional<std::vector<EdgeTypeId>> types;
  PathMode mode = PathMode::Walk;
  bool middle_bound = false;  // m in slot 4
  bool grouped = false;       // the first repeat's edge in group slot 3
  std::optional<CollectionId> end_collection;

  // The slots are 0 for the start, 1 for the end, 2 for the path, 3 for the group list and 4 for
  // m, so an input row needs five of them.
  PathAutomaton automaton() const {
    AutomatonLink edge;
    edge.edge_types = types;
    edge.direction = direction;
    // A copy, so that only the first repeat collects its edges; the second repeat uses the plain
    // `edge`.
    AutomatonLink grouped_edge = edge;
    if (grouped) grouped_edge.slot = 3;
    PathAutomaton automaton;
    automaton.positions = {at(0), at(), at()};
    automaton.links = {join(), grouped_edge, join()};
    automaton.repeats = {AutomatonRepeat{hi1, lo1, 1, 2}};
    if (two) {
      automaton.positions.push_back(at(middle_bound ? std::optional<uint16_t>(4) : std::nullopt));
      automaton.positions.push_back(at());
      automaton.positions.push_back(at());
      automaton.links.push_back(join());
      automaton.links.push_back(edge);
      automaton.links.push_back(join());
      automaton.repeats.push_back(AutomatonRepeat{hi2, lo2, 4, 5});
    }
    // The end goes in last, at index 3 with one repeat and 6 with two, so `back()` below is b in
    // both forms.
    automaton.positions.push_back(at(1));
    if (end_collection)
      automaton.positions.back().collections = std::vector<CollectionId>{*end_collection};
    if (grouped) automaton.group_slots = {GroupSlot{3, GqlType{}}};
    automaton.path_slot = 2;
    automaton.mode = mode;
    return automaton;
  }
};

// The rows the pattern must give from `start`, each as the text of its path and of what tells
// rows of one path apart (the middle node, the first repeat's iteration count), by a
// depth-first enumeration of every walk short enough, split between the repeats every way.
std::multiset<std::string> model_rows(const ModelPattern& pattern,
                                      const std::vector<ModelEdge>& edges, EntityId start,
                                      size_t node_count) {
  // A finite bound that cuts off nothing: a trail crosses each edge at most once and an acyclic
  // path visits each node at most once. With 5 edges and 7 nodes it is 7.
  const uint32_t unbounded = static_cast<uint32_t>(std::max(edges.size(), node_count));
  const uint32_t hi1 = pattern.hi1.value_or(unbounded);
  const uint32_t hi2 = pattern.two ? pattern.hi2.value_or(unbounded) : 0;
  // Splits that end in the same text merge here, just as the search must give one row for them.
  std::set<std::string> rows;
  struct Crossing {
    size_t edge;
    bool forward;
    EntityId reached;
  };
  std::vector<Crossing> walk;
  std::function<void(EntityId)> visit = [&](EntityId at_node) {
    const uint32_t length = static_cast<uint32_t>(walk.size());
    std::string path;
    for (const Crossing& crossing : walk)
      path += edge_text(edges[crossing.edge].key, edges[crossing.edge].id, crossing.forward);
    const bool end_passes =
        !pattern.end_collection || at_node.collection == *pattern.end_collection;
    // Tries each share of the walk for the first repeat and leaves the rest to the second. With
    // both bounds 1 to 2, a walk of three edges passes as 1 + 2 and as 2 + 1. With a single repeat
    // the rest must be 0.
    for (uint32_t first = pattern.lo1; end_passes && first <= std::min(hi1, length); ++first) {
      const uint32_t second = length - first;
      if (pattern.two ? (second < pattern.lo2 || second > hi2) : second != 0) continue;
      std::string row = path;
      // m is the node reached after `first` crossings, which is the start itself when the first
      // repeat runs zero times.
      if (pattern.middle_bound)
        row += "m" + kernel::debug_string(first == 0 ? start : walk[first - 1].reached);
      if (pattern.grouped) row += "g" + std::to_string(first);
      rows.insert(row);
    }
    // This comes after the rows are recorded, because a walk of the greatest length is still a
    // result and only must not grow further.
    if (length >= hi1 + hi2) return;
    auto type_passes = [&](const ModelEdge& edge) {
      return !pattern.types || std::find(pattern.types->begin(), pattern.types->end(),
                                         edge.key.edge_type) != pattern.types->end();
    };
    auto cross = [&](size_t index, bool forward, EntityId far) {
      for (const Crossing& crossing : walk) {
        // Edges are compared by index, so two parallel edges count as different, while one edge
        // crossed back the other way counts as used.
        if (pattern.mode == PathMode::Trail && crossing.edge == index) return;
        if (pattern.mode == PathMode::Acyclic && crossing.reached == far) return;
      }
      // The start is never among the `reached` nodes of a walk, so returning to it needs its own
      // check.
      if (pattern.mode == PathMode::Acyclic && far == start) return;
      walk.push_back(Crossing{index, forward, far});
      visit(far);
      walk.pop_back();
    };
    for (size_t index = 0; index < edges.size(); ++index) {
      const ModelEdge& edge = edges[index];
      if (!type_passes(edge)) continue;
      if (pattern.direction != 1 && edge.key.source == at_node)
        cross(index, true, edge.key.destination);
      // With direction 2 a self-loop was already taken by the forward test above and is left out
      // here. With direction 1 this is the only place that takes it.
      if (pattern.direction != 0 && edge.key.destination == at_node &&
          (pattern.direction == 1 || edge.key.source != edge.key.destination))
        cross(index, false, edge.key.source);
    }
  };
  visit(start);
  // Returned as a multiset to match `search_rows`, so a row the search gives twice makes the
  // comparison fail.
  return std::multiset<std::string>(rows.begin(), rows.end());
}

// The same texts of the rows the search gave, checking that a group list holds the path's first
// edges.
std::multiset<std::string> search_rows(const ModelPattern& pattern,
                                       const std::vector<GqlRow>& rows) {
  // The text has to be put together exactly as in `model_rows`: the edges, then m, then g. A
  // change to one side needs the same change on the other.
  std::multiset<std::string> out;
  for (const GqlRow& row : rows) {
    const Step::Collected collected = Step::collect_path(*row[2].as_path().last);
    std::string text;
    for (const auto& [edge, forward] : collected.steps)
      text += edge_text(edge->key, edge->id, forward);
    if (pattern.middle_bound) text += "m" + kernel::debug_string(row[4].as_node().id);
    if (pattern.grouped) {
      std::span<const GqlValue> items = row[3].as_list().items();
      // The list covers only the first repeat, so it may be shorter than the path, but never
      // longer.
      EXPECT_LE(items.size(), collected.steps.size());
      for (size_t index = 0; index < items.size() && index < collected.steps.size(); ++index)
        EXPECT_TRUE(same_value(items[index], GqlValue::edge(*collected.steps[index].first)));
      text += "g" + std::to_string(items.size());
    }
    // Without any crossing the end must be the start in slot 0; otherwise it must be the node of
    // the last step.
    EXPECT_EQ(row[1].as_node().id,
              collected.steps.empty() ? row[0].as_node().id : row[2].as_path().last->node().id);
    out.insert(text);
  }
  return out;
}

TEST_F(PathSearchTest, AgreesWithAWalkEnumerationOnRandomGraphs) {
  const EdgeTypeId ra = type_id("knows"), rb = type_id("next");
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    // The remainder is used instead of a library distribution, because the output of mt19937 is
    // fixed by the standard while distributions may differ between libraries. A seed thus gives
    // the same draws everywhere.
    auto below = [&random](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
    // Each seed makes its own nodes with the seed in their keys, so graphs of earlier seeds stay
    // in the database but are not connected to this one.
    std::vector<EntityId> nodes;
    const uint32_t node_count = 4 + below(4);
    for (uint32_t index = 0; index < node_count; ++index)
      nodes.push_back(node(below(4) == 0 ? things_ : people_,
                           "m" + std::to_string(seed) + "_" + std::to_string(index)));
    std::vector<ModelEdge> edges;
    std::map<EdgeKey, EdgeKey> linked;
    const uint32_t edge_count = 5 + below(8);
    for (uint32_t index = 0; index < edge_count; ++index) {
      const EntityId from = nodes[below(node_count)], to = nodes[below(node_count)];
      const char* type = below(2) == 0 ? "knows" : "next";
      const EdgeKey tuple{from, GraphContextId{}, type_id(type), to};
      // A second draw of the same ends and type is written as a parallel edge, starting from the
      // key that the first link returned.
      if (linked.contains(tuple)) {
        const WrittenEdge written = parallel_edge(linked[tuple]);
        edges.push_back(ModelEdge{written.edge, written.edge_id});
      } else {
        const EdgeKey key = link_nodes(from, type, to);
        linked[tuple] = key;
        edges.push_back(ModelEdge{key, 0});
      }
    }
    commit();
    for (uint32_t round = 0; round < 6; ++round) {
      ModelPattern pattern;
      pattern.two = below(2) == 0;
      pattern.mode = static_cast<PathMode>(below(3));
      auto bounds = [&](uint32_t& lo, std::optional<uint32_t>& hi) {
        lo = below(3);
        // The upper bound lies at most 1 above the lower with two repeats and at most 2 above with
        // one, so a bounded walk has at most 6 edges and the full enumeration stays small.
        hi = lo + below(pattern.two ? 2 : 3);
        // The extra draw happens only outside Walk. Adding, removing or moving a draw changes all
        // the cases that follow it under the same seed.
        if (pattern.mode != PathMode::Walk && below(3) == 0) hi.reset();
      };
      bounds(pattern.lo1, pattern.hi1);
      if (pattern.two) bounds(pattern.lo2, pattern.hi2);
      pattern.direction = static_cast<uint8_t>(below(3));
      switch (below(4)) {
        case 0:
          break;
        case 1:
          pattern.types = std::vector<EdgeTypeId>{ra};
          break;
        case 2:
          pattern.types = std::vector<EdgeTypeId>{rb, ra};
          break;
        default:
          pattern.types = std::vector<EdgeTypeId>{rb};
      }
      pattern.middle_bound = pattern.two && below(2) == 0;
      pattern.grouped = below(2) == 0;
      if (below(3) == 0) pattern.end_collection = people_;
      const EntityId start = nodes[below(node_count)];
      const PathSearchNode node = search_node(pattern.automaton());
      GqlRow input(5);
      input[0] = GqlValue::node(start);
      auto rows = search(node, {input});
      const std::string name = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      ASSERT_TRUE(rows) << name << ": " << kernel::debug_string(rows.error());
      // Both sides are multisets, so this compares which rows appear and how often, but not their
      // order.
      EXPECT_EQ(search_rows(pattern, *rows), model_rows(pattern, edges, start, node_count)) << name;
    }
  }
}

TEST_F(PathSearchTest, ALongRingUnderTrailRunsOnASmallStack) {
  // MATCH p = TRAIL (a)-[:loop]->+(b) over a ring of 100,000 nodes: one path of each length,
  // the longest (back at the start) first.
  constexpr uint64_t kRing = 100000;
  std::vector<EntityId> ring;
  for (uint64_t index = 0; index < kRing; ++index)
    ring.push_back(node(people_, "r" + std::to_string(index)));
  for (uint64_t index = 0; index < kRing; ++index)
    link_nodes(ring[index], "loop", ring[(index + 1) % kRing]);
  commit();
  PathAutomaton automaton = repeated(type_id("loop"), 1, std::nullopt, PathMode::Trail, 1);
  automaton.path_slot = 2;
  const PathSearchNode node = search_node(std::move(automaton));
  GqlRow input(3);
  input[0] = GqlValue::node(ring[0]);
  // Only the search and its checks run on the small stack. With 524,288 bytes for 100,000 edges
  // there are about 5 bytes per edge, so one call level per edge cannot fit. The rows are
  // destroyed on that thread too, so releasing the long chains of steps must not recurse either.
  run_with_small_stack([&] {
    auto rows = search(node, {input});
    ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
    ASSERT_EQ(rows->size(), kRing);
    for (uint64_t index = 0; index < kRing; ++index) {
      const Step& last = *(*rows)[index][2].as_path().last;
      // Row 0 has all 100,000 edges and ends at ring[0], and the last row has one edge and ends at
      // ring[1]. Length and end are enough here; listing the nodes of every path would take time
      // quadratic in the ring.
      ASSERT_EQ(last.len(), kRing - index);
      ASSERT_EQ(last.node().id, ring[(kRing - index) % kRing]);
    }
  });
}

}  // namespace path_search_test
}  // namespace zorvial::engine::testing
