// The path automaton: every check with its message (and the first failing check winning), the
// moves out of each kind of state, and the scan lists of the links.
#include "core/engine/src/query/gql/ops/paths/path_automaton.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/query/gql/ops/paths/link_scan_lists.h"

namespace zorvial::engine::testing {
namespace path_automaton_test {

using LinkKind = AutomatonLink::Kind;

// Only the slot is set and the other fields keep their defaults, so a position has no collection
// list or predicate until a test adds one.
AutomatonPosition position(std::optional<uint16_t> slot = std::nullopt) {
  AutomatonPosition p;
  p.slot = slot;
  return p;
}
AutomatonLink link(LinkKind kind, std::optional<uint16_t> slot = std::nullopt) {
  AutomatonLink l;
  l.kind = kind;
  l.slot = slot;
  return l;
}

// (a)((s)-[e]->(t)){lower,upper}(b): positions a, s, t, b; links join, edge, join.
PathAutomaton quantified(uint32_t lower, std::optional<uint32_t> upper) {
  PathAutomaton automaton;
  automaton.positions = {position(), position(), position(), position()};
  // Link i leads from position i to position i + 1: a and s are one node, the edge runs from s to
  // t, and t and b are one node. Tests rely on these indexes when they change links[1] to alter
  // the edge inside the repeat.
  automaton.links = {link(LinkKind::SameNode), link(LinkKind::PlainEdge), link(LinkKind::SameNode)};
  // The upper bound comes before the lower one in this initializer. The run 1 to 2 is inclusive
  // and covers s and t; an empty upper means unbounded.
  automaton.repeats = {AutomatonRepeat{upper, lower, 1, 2}};
  return automaton;
}

// Two quantified groups {1,2} with `between` positions between them.
PathAutomaton two_groups(bool one_between) {
  PathAutomaton automaton;
  // Seven positions hold the two runs 1-2 and 4-5 with position 3 between them. Six hold the runs
  // 1-2 and 3-4, where the join after the first run leads straight into the second.
  const size_t count = one_between ? 7 : 6;
  for (size_t index = 0; index < count; ++index) automaton.positions.push_back(position());
  automaton.links = {link(LinkKind::SameNode), link(LinkKind::PlainEdge), link(LinkKind::SameNode)};
  if (one_between) automaton.links.push_back(link(LinkKind::SameNode));
  automaton.links.push_back(link(LinkKind::PlainEdge));
  automaton.links.push_back(link(LinkKind::SameNode));
  const uint16_t second = one_between ? 4 : 3;
  automaton.repeats = {AutomatonRepeat{2, 1, 1, 2},
                       AutomatonRepeat{2, 1, second, static_cast<uint16_t>(second + 1)}};
  return automaton;
}

// The defaults let a case name only what it needs: no selector, and a row of 8 slots, so slots 0
// to 7 are inside it.
struct CheckCase {
  std::string name;
  PathAutomaton automaton;
  std::string message;  // empty: passes
  bool has_selector = false;
  uint16_t width = 8;
};

std::string pattern(const std::string& reason) { return "a path pattern " + reason; }

// A refused case usually starts from quantified(1, 3), which passes, and changes just enough to
// break one rule, so the expected message can only come from that change. Where a change would
// break a second rule, the case also repairs that one.
std::vector<CheckCase> check_cases() {
  const std::string links = pattern("needs one link fewer than it has node positions");
  const std::string run = pattern("repeats a run that has no position before and after it");
  const std::string across = pattern("enters or leaves a repeat across an edge");
  const std::string unbounded =
      pattern("has an unbounded quantifier under WALK: use TRAIL, ACYCLIC or a selector");
  const std::string twice = "a label or edge type is named twice";
  const std::string path_too = pattern("binds its path slot to an element too");
  std::vector<CheckCase> cases;

  PathAutomaton single;
  // One position with no link satisfies the count, 0 + 1 = 1. An automaton with no position has 0
  // + 1 links to account for and fails the same rule.
  single.positions = {position(0)};
  cases.push_back({"a single position", single, ""});
  PathAutomaton no_link;
  no_link.positions = {position(), position()};
  cases.push_back({"two positions, no link", no_link, links});
  cases.push_back({"no position", PathAutomaton{}, links});

  cases.push_back({"a bounded repeat", quantified(1, 3), ""});
  PathAutomaton at_start = quantified(1, 3);
  // Position 0 has nothing before it, so there would be no place from which to enter or skip the
  // run. A run ending at position 3, the final one, has no place to leave to.
  at_start.repeats[0].first = 0;
  cases.push_back({"a repeat from position 0", at_start, run});
  PathAutomaton at_end = quantified(1, 3);
  at_end.repeats[0].last = 3;
  cases.push_back({"a repeat to the final position", at_end, run});
  PathAutomaton one_position = quantified(1, 3);
  // This run has neighbours on both sides, but first equals last. The same message therefore also
  // covers a run of fewer than two positions.
  one_position.repeats[0].last = 1;
  cases.push_back({"a repeat of one position", one_position, run});
  cases.push_back({"one position between repeats", two_groups(true), ""});
  cases.push_back({"adjacent repeats", two_groups(false),
                   pattern("nests or joins quantifiers, which v1 refuses (Q10)")});

  // A repeat is entered and left by joins, so its outer neighbours are the same nodes as its ends.
  // The edge belongs inside, where each round crosses it.
  PathAutomaton enters = quantified(1, 3);
  enters.links[0].kind = LinkKind::PlainEdge;
  cases.push_back({"an edge entering a repeat", enters, across});
  PathAutomaton leaves = quantified(1, 3);
  leaves.links[2].kind = LinkKind::PlainEdge;
  cases.push_back({"an edge leaving a repeat", leaves, across});
  PathAutomaton no_edge = quantified(1, 3);
  // With all links joins, a round would end on the node where it began, so repeating it would make
  // no progress through the graph.
  no_edge.links[1].kind = LinkKind::SameNode;
  cases.push_back(
      {"a repeat of joins only", no_edge, pattern("repeats a group that crosses no edge")});

  cases.push_back({"upper below lower", quantified(2, 1),
                   pattern("has a quantifier whose upper bound is below its lower bound")});
  // Equal bounds are allowed, even 0 and 0. Such a group is just skipped, as the first case of the
  // moves test shows.
  cases.push_back({"bounds 0 and 0", quantified(0, 0), ""});
  // Under WALK a cycle can be repeated without end, so an unbounded upper needs something else to
  // stop it: TRAIL, ACYCLIC or the selector passed in the next case.
  cases.push_back({"unbounded under WALK", quantified(1, std::nullopt), unbounded});
  cases.push_back({"unbounded under WALK with a selector", quantified(1, std::nullopt), "", true});
  PathAutomaton trail = quantified(1, std::nullopt);
  trail.mode = PathMode::Trail;
  cases.push_back({"unbounded under TRAIL", trail, ""});
  PathAutomaton acyclic = quantified(1, std::nullopt);
  acyclic.mode = PathMode::Acyclic;
  cases.push_back({"unbounded under ACYCLIC", acyclic, ""});
  // The repeat rules run before the position rules.
  PathAutomaton two_faults = quantified(2, 1);
  two_faults.positions[0].collections = std::vector<CollectionId>{CollectionId{4}, CollectionId{4}};
  cases.push_back({"the first failing check names the fault", two_faults,
                   pattern("has a quantifier whose upper bound is below its lower bound")});

  PathAutomaton labels = quantified(1, 3);
  labels.positions[3].collections = std::vector<CollectionId>{CollectionId{4}, CollectionId{4}};
  cases.push_back({"a collection named twice", labels, twice});
  PathAutomaton types = quantified(1, 3);
  // The repeated type 2 is not next to its twin, so comparing neighbours would miss it. Each
  // listed type gets its own scan in link_scan_lists, so a duplicate would scan the same edges
  // twice.
  types.links[1].edge_types = std::vector<EdgeTypeId>{EdgeTypeId{2}, EdgeTypeId{3}, EdgeTypeId{2}};
  cases.push_back({"an edge type named twice", types, twice});

  PathAutomaton node_predicate = quantified(1, 3);
  // A predicate reads its element from the row, so position 3 needs a slot before it can have one.
  // The edge case below is recognised by the link's kind alone, without a predicate being set.
  node_predicate.positions[3].predicate = 7;
  cases.push_back({"a node predicate without slot", node_predicate,
                   pattern("has a node predicate with no slot for its node")});
  PathAutomaton edge_predicate = quantified(1, 3);
  edge_predicate.links[1].kind = LinkKind::EdgeWithPredicate;
  cases.push_back({"an edge predicate without slot", edge_predicate,
                   pattern("has an edge predicate with no slot for its edge")});
  PathAutomaton edge_plain = quantified(1, 3);
  edge_plain.positions[0].slot = 0;
  cases.push_back({"a plain edge without slot", edge_plain, ""});
  PathAutomaton wide = quantified(1, 3);
  // Slot 8 is the first one outside a row of width 8. Node, edge and path slots are checked
  // against the same width.
  wide.positions[3].slot = 8;
  cases.push_back({"a node slot outside the row", wide, "slot 8 is outside a row of 8 slots"});
  PathAutomaton wide_edge = quantified(1, 3);
  wide_edge.links[1].slot = 9;
  cases.push_back(
      {"an edge slot outside the row", wide_edge, "slot 9 is outside a row of 8 slots"});
  PathAutomaton wide_path = quantified(1, 3);
  wide_path.path_slot = 8;
  cases.push_back({"a path slot outside the row", wide_path, "slot 8 is outside a row of 8 slots"});

  PathAutomaton path_node = quantified(1, 3);
  path_node.positions[0].slot = 1;
  path_node.path_slot = 1;
  cases.push_back({"the path slot on a node outside repeats", path_node, path_too});
  PathAutomaton path_group = quantified(1, 3);
  path_group.positions[2].slot = 1;
  // Slot 1 is bound inside the repeat, so it is declared as a group slot. Without that the missing
  // declaration would be a fault as well, and the case would not isolate the path slot.
  path_group.group_slots = {GroupSlot{1, GqlType{}}};
  path_group.path_slot = 1;
  cases.push_back({"the path slot on a node inside a repeat", path_group, path_too});
  PathAutomaton joined = quantified(1, 3);
  // Outside repeats a shared slot means equality: a and b must be the same node. The path slot is
  // a different one, so this passes.
  joined.positions[0].slot = 1;
  joined.positions[3].slot = 1;
  joined.path_slot = 2;
  cases.push_back({"one node variable at two outer positions joins", joined, ""});

  PathAutomaton group_twice = quantified(1, 3);
  // Inside a repeat a bound slot is overwritten rather than joined, so sharing slot 3 between s
  // and t could not express equality and is refused, unlike the outer pair above.
  group_twice.positions[1].slot = 3;
  group_twice.positions[2].slot = 3;
  group_twice.group_slots = {GroupSlot{3, GqlType{}}};
  cases.push_back({"one group variable at two positions", group_twice,
                   pattern("binds one group variable at two positions")});
  PathAutomaton undeclared = quantified(1, 3);
  undeclared.links[1].slot = 3;
  cases.push_back({"a bound group slot undeclared", undeclared,
                   pattern("declares group slots other than the ones bound inside repeats")});
  PathAutomaton extra = quantified(1, 3);
  extra.links[1].slot = 3;
  // Slot 3 is both bound and declared, and slot 4 is declared only. The declarations must match
  // the bound group slots exactly, with neither a missing one, as in the case before, nor an extra
  // one.
  extra.group_slots = {GroupSlot{4, GqlType{}}, GroupSlot{3, GqlType{}}};
  cases.push_back({"a declared group slot bound nowhere", extra,
                   pattern("declares group slots other than the ones bound inside repeats")});
  PathAutomaton declared = quantified(1, 3);
  declared.links[1].slot = 3;
  declared.positions[2].slot = 4;
  // Slot 3 is bound by the edge and slot 4 by position 2, and they are declared as 4, 3. Only the
  // set of slots has to match.
  declared.group_slots = {GroupSlot{4, GqlType{}}, GroupSlot{3, GqlType{}}};
  cases.push_back({"group slots declared in any order", declared, ""});
  PathAutomaton inside_outside = quantified(1, 3);
  // Slot 3 would have to hold a single node for position 0 and a list of edges for the repeat, so
  // the two uses cannot share it.
  inside_outside.positions[0].slot = 3;
  inside_outside.links[1].slot = 3;
  inside_outside.group_slots = {GroupSlot{3, GqlType{}}};
  cases.push_back({"one slot inside and outside a repeat", inside_outside,
                   pattern("binds one slot inside and outside a repeat")});
  return cases;
}

TEST(PathAutomatonCheckTest, EachRuleRefusesWithItsMessage) {
  for (const CheckCase& c : check_cases()) {
    Result<void> checked = check_path_automaton(c.automaton, c.width, c.has_selector);
    if (c.message.empty()) {
      // error() may only be read when the check failed. That holds here because the streamed text
      // is evaluated only if the expectation fails.
      EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().message();
      continue;
    }
    ASSERT_FALSE(checked.has_value()) << c.name;
    EXPECT_EQ(checked.error().kind(), Error::Kind::InvalidInput) << c.name;
    EXPECT_EQ(checked.error().message(), c.message) << c.name;
  }
}

Move step(uint64_t target, uint32_t iteration) {
  return Move{Move::Kind::Step, target, iteration, 0};
}
Move edge(uint64_t link) { return Move{Move::Kind::Edge, 0, 0, link}; }
// Only the fields that matter for a move's kind are printed, so comparing texts ignores the link
// of a step and the target and iteration of an edge.
std::string move_text(const Move& move) {
  switch (move.kind) {
    case Move::Kind::None:
      return "none";
    case Move::Kind::Step:
      return "step " + std::to_string(move.target) + "/" + std::to_string(move.iteration);
    case Move::Kind::Edge:
      return "edge " + std::to_string(move.link);
  }
  return "?";
}

TEST(PathAutomatonMovesTest, EachStateOffersItsMovesInSearchOrder) {
  // (a)((s)-[]->(x)(t)){..}(b): positions a, s, x, t, b, a join inside the repeat.
  PathAutomaton inner_join;
  inner_join.positions = {position(), position(), position(), position(), position()};
  inner_join.links = {link(LinkKind::SameNode), link(LinkKind::PlainEdge), link(LinkKind::SameNode),
                      link(LinkKind::SameNode)};
  // The run 1 to 3 holds an edge from s to x and then a join from x to t, so a join can be tested
  // that neither enters nor leaves the repeat.
  inner_join.repeats = {AutomatonRepeat{std::nullopt, 0, 1, 3}};
  struct Case {
    std::string name;
    PathAutomaton automaton;
    uint64_t position;
    // Iterations count from 0, so at the end of the run iteration i means that i + 1 rounds are
    // complete.
    uint32_t iteration;
    Move first, second;
  };
  const Move none;
  // At position 2 of {1,3}, iteration 0 has one round done: it may loop to 1/1 or leave to 3/0. At
  // iteration 2 three rounds are done, so it can only leave. With no upper and lower 3, leaving
  // opens at iteration 2, and the next iteration is capped at 3, from 3 as well as from 40. Past
  // the lower bound the exact count no longer matters, so the cap keeps the number of position and
  // iteration states finite.
  const std::vector<Case> cases = {
      {"bounds 0 and 0: only the skip", quantified(0, 0), 0, 0, step(3, 0), none},
      {"lower 0: enter before skipping", quantified(0, 2), 0, 0, step(1, 0), step(3, 0)},
      {"lower 1: enter only", quantified(1, 2), 0, 0, step(1, 0), none},
      {"the edge inside", quantified(1, 2), 1, 1, edge(1), none},
      {"loop back before leaving", quantified(1, 3), 2, 0, step(1, 1), step(3, 0)},
      {"below lower: loop back only", quantified(2, 3), 2, 0, step(1, 1), none},
      {"at upper: leave only", quantified(1, 3), 2, 2, step(3, 0), none},
      {"unbounded lower 3, first iteration", quantified(3, std::nullopt), 2, 0, step(1, 1), none},
      {"unbounded lower 3, second iteration", quantified(3, std::nullopt), 2, 1, step(1, 2), none},
      {"unbounded lower 3, third iteration", quantified(3, std::nullopt), 2, 2, step(1, 3),
       step(3, 0)},
      {"unbounded lower 3 saturates", quantified(3, std::nullopt), 2, 3, step(1, 3), step(3, 0)},
      {"unbounded lower 3 stays saturated", quantified(3, std::nullopt), 2, 40, step(1, 3),
       step(3, 0)},
      {"the last position", quantified(1, 3), 3, 0, none, none},
      {"a join keeps the iteration", inner_join, 2, 5, step(3, 5), none},
  };
  for (const Case& c : cases) {
    // The two moves are compared one by one, so their order counts: entering comes before skipping
    // and looping back before leaving. A state with a single move has it first.
    const auto [first, second] = c.automaton.moves_from(c.position, c.iteration);
    EXPECT_EQ(move_text(first), move_text(c.first)) << c.name;
    EXPECT_EQ(move_text(second), move_text(c.second)) << c.name;
  }
}

TEST(PathAutomatonScansTest, EachEdgeLinkScansDirectionsThenTypes) {
  PathAutomaton automaton;
  automaton.positions = {position(), position(), position(), position()};
  AutomatonLink either = link(LinkKind::PlainEdge);
  // Direction 2 becomes two groups of scans, direction 0 and then direction 1. Within each, the
  // types keep the order given, 5 before 3, and are not sorted.
  either.direction = 2;
  either.edge_types = std::vector<EdgeTypeId>{EdgeTypeId{5}, EdgeTypeId{3}};
  AutomatonLink incoming = link(LinkKind::EdgeWithPredicate, 0);
  incoming.direction = 1;
  automaton.links = {either, link(LinkKind::SameNode), incoming};
  using Scan = std::pair<uint8_t, std::optional<EdgeTypeId>>;
  // The join in the middle yields an empty list rather than none at all, so a list's index is
  // still its link's index. The last link names no edge type and gets a single scan without one.
  const std::vector<std::vector<Scan>> expected = {
      {{0, EdgeTypeId{5}}, {0, EdgeTypeId{3}}, {1, EdgeTypeId{5}}, {1, EdgeTypeId{3}}},
      {},
      {{1, std::nullopt}}};
  std::vector<std::vector<Scan>> lists;
  for (const std::vector<LinkScan>& list : link_scan_lists(automaton)) {
    lists.emplace_back();
    // Each scan is reduced to its direction and type, so the nested vectors compare directly and a
    // wrong order fails just as a missing scan does.
    for (const LinkScan& scan : list) lists.back().emplace_back(scan.direction, scan.edge_type);
  }
  EXPECT_EQ(lists, expected);
}

}  // namespace path_automaton_test
}  // namespace zorvial::engine::testing
