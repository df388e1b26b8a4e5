// The reachability decision over hand-built steps: the search (a)-[:t]->{lo,hi}(b) after a seed
// of a, changed one way per case, with the steps after it, against the decision's outcome.
#include "lang/src/gql/plan/reach_decision.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/kernel/src/base/panic.h"
#include "lang/src/gql/plan/plan_reach.h"

namespace zorvial::lang {
namespace gql_reach_decision_test {

using engine::AutomatonLink;
using engine::CollectionId;
using engine::GqlType;

// The label cases need these two ids to differ: slot a is typed {kPerson}, so an end of {kCity}
// excludes the start, while {kCity, kPerson} does not.
const CollectionId kPerson{7};
const CollectionId kCity{8};

// Slots: 0 a (a person), 1 b (any node), 2 e (the edges, a group variable), 3 c (a person),
// 4 an anonymous node.
enum : uint16_t { kA = 0, kB = 1, kE = 2, kC = 3, kAnon = 4 };

// A slot's number is its place in this vector, so the push order must match the enum above. Slots
// b and the anonymous one list no label, which stands for any node; the case with a start of any
// label relies on that.
std::vector<Slot> test_slots() {
  std::vector<Slot> slots;
  slots.push_back(Slot{GqlType::node({kPerson}), "a", SlotOrigin::pattern(0, 0), false});
  slots.push_back(Slot{GqlType::node({}), "b", SlotOrigin::pattern(0, 3), false});
  slots.push_back(Slot{GqlType::list(GqlType::edge({})), "e", SlotOrigin::pattern(0, 1), false});
  slots.push_back(Slot{GqlType::node({kPerson}), "c", SlotOrigin::pattern(1, 0), false});
  slots.push_back(Slot{GqlType::node({}), std::nullopt, SlotOrigin::pattern(0, 2), false});
  return slots;
}

// Refers to an edge type by id. The two-types case adds a reference by name instead, as the number
// of alternatives is what it tests.
EdgeTypeRef type_id(uint64_t id) { return EdgeTypeRef{EdgeTypeRef::Id{engine::EdgeTypeId{id}}}; }

// (a)-[:t]->{1,3}(b), every path, ACYCLIC.
PathSearchStep quantified_search() {
  // Every test builds its search from a fresh call to this, so a change made for one case cannot
  // leak into the next. The baseline passes all the rules once a Distinct follows it.
  PathSearchStep search;
  search.start_slot = kA;
  SearchAutomaton& plan = search.automaton;
  engine::PathAutomaton& automaton = plan.automaton;
  // Position 0 is the start, 1 and 2 lie inside the repeat, and 3 is the end, bound to b. The
  // links run between neighbours: a join, the one edge, a join.
  automaton.positions.resize(4);
  automaton.positions[3].slot = kB;
  automaton.links.resize(3);
  automaton.links[0].kind = AutomatonLink::Kind::SameNode;
  automaton.links[1].kind = AutomatonLink::Kind::PlainEdge;
  automaton.links[1].direction = 1;
  automaton.links[2].kind = AutomatonLink::Kind::SameNode;
  // The fields are the upper bound, the lower bound, then the first and last position repeated, so
  // {1,3} in the pattern is written 3, 1 here, over positions 1..2.
  automaton.repeats.push_back(engine::AutomatonRepeat{3, 1, 1, 2});
  automaton.mode = engine::PathMode::Acyclic;
  // This vector and the texts below hold one entry per link, empty for the two joins. Index 1 is
  // the edge, and resetting that entry means any edge type.
  plan.link_edge_types = {std::nullopt, std::vector<EdgeTypeRef>{type_id(5)}, std::nullopt};
  plan.link_type_texts = {std::nullopt, "t", std::nullopt};
  // Set apart from automaton.mode. The admitted-search test leaves this at 2, switches only the
  // automaton to Walk, and expects path_mode 0 in the ReachStep.
  search.path_mode = 2;
  return search;
}

// To the decision, a seed before the search is what makes a slot count as bound; its other fields
// keep their defaults.
PlanStep seed(uint16_t slot) {
  SeedStep step;
  step.slot = slot;
  return PlanStep{step};
}
PlanStep distinct() { return PlanStep{StageOp{StageOp::Distinct{}}}; }
PlanStep page() {
  return PlanStep{StageOp{StageOp::Page{std::nullopt, PageCount{PageCount::Literal{1}}}}};
}
// The sizes are read from op after the move, because the parameter has given up its contents by
// then. An empty list gives width 0, which is a grouping without aggregates.
PlanStep aggregate(std::vector<StageOp::Accumulator> accumulators) {
  StageOp::Aggregate op;
  op.accumulators = std::move(accumulators);
  op.descriptions.resize(op.accumulators.size());
  op.width = static_cast<uint16_t>(op.accumulators.size());
  return PlanStep{StageOp{std::move(op)}};
}
// The argument is an index into the fixture's expressions. COUNT(*) reads none, so its cases pass
// 0 merely to fill the place.
StageOp::Accumulator accumulator(StageOp::Accumulator::Function function, ExprId argument,
                                 bool distinct = false) {
  StageOp::Accumulator item;
  item.function = function;
  item.argument = argument;
  item.distinct = distinct;
  return item;
}

class GqlReachDecisionTest : public ::testing::Test {
 protected:
  // Expressions: 0 reads b, 1 reads e, 2 reads c, 3 reads a.
  GqlReachDecisionTest() {
    // An ExprId is an index into plan_.exprs, so the order of this list is what gives each
    // expression its number. expr_texts grows alongside, one text per expression.
    for (uint16_t slot : {kB, kE, kC, kA}) {
      plan_.exprs.push_back(gql_slot(slot));
      plan_.expr_texts.push_back("x");
    }
  }

  // Column i of the projection becomes slot i of the rows after it, so project({0, 3}) leaves b in
  // slot 0 and a in slot 1. The width is taken before the columns are moved away.
  PlanStep project(std::vector<ExprId> columns) {
    ProjectStep step;
    step.width = static_cast<uint16_t>(columns.size());
    step.columns = std::move(columns);
    return PlanStep{step};
  }

  // The decision for the search at `index` of `steps`.
  ReachDecision decide(const std::vector<PlanStep>& steps, size_t index) {
    // The flat list holds pointers into steps, so steps must outlive the call. The index counts
    // flattened steps; it equals the index in steps as long as no nested step comes before the
    // search.
    const std::vector<const PlanStep*> flat = flatten_steps(steps);
    const std::vector<Slot> slots = test_slots();
    return decide_reach(flat, index, plan_, slots);
  }

  GqlPlan plan_;
};

// Puts both results of a decision into one comparable form. Rule 0 is free to mean admitted
// because the refusals expected here are numbered from 1.
struct Outcome {
  uint16_t rule = 0;  // 0: admitted
  std::string text;   // refused: the reason; admitted: "rows note / depth note"
};

// The two notes of an admitted search tell why its rows and its depths are right, so a case also
// pins the reason for admission: "a Distinct / ACYCLIC" means duplicates are removed later and no
// path returns to the start.
Outcome outcome_of(const ReachDecision& decision) {
  if (const auto* refused = std::get_if<ReachDecision::Refused>(&decision.outcome)) {
    return Outcome{refused->rule, refused->reason};
  }
  const ReachStep& reach = std::get<ReachStep>(decision.outcome);
  return Outcome{0, reach.rows_note + " / " + reach.depth_note};
}

TEST_F(GqlReachDecisionTest, EachRuleRefusesWithItsReason) {
  using F = StageOp::Accumulator::Function;
  using Change = std::function<void(PathSearchStep&)>;
  // One row of the table: a change to the baseline search, the steps that follow it, and the
  // decision expected. The texts are compared in full, so rewording a reason in the decision means
  // editing it here too.
  struct Case {
    const char* name;
    Change change;
    // Because an empty list is replaced by a Distinct, a case where nothing removes duplicates has
    // to pass some other step, such as a Project.
    std::vector<PlanStep> after;  // after the search; a Distinct when empty
    Outcome expected;
  };
  const Change none = [](PathSearchStep&) {};
  std::vector<Case> cases;
  cases.push_back({"admitted", none, {}, {0, "a Distinct / ACYCLIC"}});
  cases.push_back({"a path slot",
                   [](PathSearchStep& s) { s.automaton.automaton.path_slot = kAnon; },
                   {},
                   {1, "a path variable: the node BFS keeps no path to bind it"}});
  // Two things are wrong at once: a path is bound, this time on the step and not on its automaton,
  // and the positions are cut to two, so position 3 is gone. Expecting the path reason pins that
  // the path is checked first.
  cases.push_back({"a path before any shape check",
                   [](PathSearchStep& s) {
                     s.path_slot = kAnon;
                     s.automaton.automaton.positions.resize(2);
                   },
                   {},
                   {1, "a path variable: the node BFS keeps no path to bind it"}});
  // Shared by the cases that break the one accepted shape: a join, a repeat over positions 1..2
  // with a single plain edge inside, a join, and no label on the start position.
  const char* shape = "not one quantified edge: the node BFS crosses one edge per hop";
  cases.push_back({"two repeats",
                   [](PathSearchStep& s) {
                     s.automaton.automaton.repeats.push_back(s.automaton.automaton.repeats[0]);
                   },
                   {},
                   {1, shape}});
  cases.push_back({"an edge into the repeat",
                   [](PathSearchStep& s) {
                     s.automaton.automaton.links[0].kind = AutomatonLink::Kind::PlainEdge;
                   },
                   {},
                   {1, shape}});
  cases.push_back({"a join inside it",
                   [](PathSearchStep& s) {
                     s.automaton.automaton.links[1].kind = AutomatonLink::Kind::SameNode;
                   },
                   {},
                   {1, shape}});
  // With first and last both 1 the repeat covers one position, so the edge from 1 to 2 falls
  // outside it.
  cases.push_back({"a repeat over 1..1",
                   [](PathSearchStep& s) { s.automaton.automaton.repeats[0].last = 1; },
                   {},
                   {1, shape}});
  // Position 0 lies outside the repeat, so a label there is refused under rule 1 and not under
  // rule 6, which covers positions 1 and 2.
  cases.push_back({"a labelled first position",
                   [](PathSearchStep& s) {
                     s.automaton.automaton.positions[0].collections =
                         std::vector<CollectionId>{kPerson};
                   },
                   {},
                   {1, shape}});
  cases.push_back({"an edge predicate",
                   [](PathSearchStep& s) {
                     s.automaton.automaton.links[1].kind = AutomatonLink::Kind::EdgeWithPredicate;
                     s.automaton.automaton.links[1].slot = kE;
                   },
                   {},
                   {1,
                    "an edge predicate: the node BFS evaluates none of this profile's "
                    "expressions"}});
  // Selector values as the cases use them: the default keeps every path, 1 is ANY, 2 is ANY
  // SHORTEST and 3 is a COST. A COST is refused with the same reason as an edge predicate.
  cases.push_back({"a COST",
                   [](PathSearchStep& s) { s.automaton.selector = 3; },
                   {},
                   {1,
                    "an edge predicate: the node BFS evaluates none of this profile's "
                    "expressions"}});
  cases.push_back({"two types",
                   [](PathSearchStep& s) {
                     s.automaton.link_edge_types[1]->push_back(EdgeTypeRef{EdgeTypeRef::Name{"u"}});
                   },
                   {},
                   {1, "edge type alternatives: the node BFS walks one type"}});
  // No list at all is different from a list of alternatives: the walk may take any type, but it
  // may not choose among several named ones.
  cases.push_back({"any type",
                   [](PathSearchStep& s) { s.automaton.link_edge_types[1].reset(); },
                   {},
                   {0, "a Distinct / ACYCLIC"}});
  // The tail of the rule 2 reason; each case puts the name of the bound slot in front of it.
  const char* bound_end =
      " is bound before the search, which runs point to point to it; the node BFS answers from "
      "the start alone and never reports the start again";
  cases.push_back({"the end is the start",
                   [](PathSearchStep& s) { s.automaton.automaton.positions[3].slot = kA; },
                   {},
                   {2, std::string("the end a") + bound_end}});
  // The driver loop seeds c before a for the sake of this case: c is then bound although it is not
  // the start.
  cases.push_back({"the end is bound by an earlier seed",
                   [](PathSearchStep& s) { s.automaton.automaton.positions[3].slot = kC; },
                   {},
                   {2, std::string("the end c") + bound_end}});
  // Without a slot the end cannot have been bound earlier, so rule 2 has nothing to refuse.
  cases.push_back({"an unnamed end",
                   [](PathSearchStep& s) { s.automaton.automaton.positions[3].slot.reset(); },
                   {},
                   {0, "a Distinct / ACYCLIC"}});
  const char* read_e = "e is read after the pattern: the node BFS binds only the start and the end";
  // Expression 1 reads e. The walk would leave that slot without a value, so the Project after the
  // search could not be answered.
  cases.push_back({"the group variable read after it",
                   [](PathSearchStep& s) { s.automaton.automaton.links[1].slot = kE; },
                   {project({0, 1}), distinct()},
                   {3, read_e}});
  // The end's own test counts as a read after the pattern: predicate 1 is the expression that
  // reads e, and no later step needs to mention it.
  cases.push_back({"the group variable read by the end's test",
                   [](PathSearchStep& s) {
                     s.automaton.automaton.links[1].slot = kE;
                     s.automaton.automaton.positions[3].predicate = 1;
                   },
                   {},
                   {3, read_e}});
  cases.push_back({"the end and the start read after it",
                   none,
                   {project({0, 3}), distinct()},
                   {0, "a Distinct / ACYCLIC"}});
  // The first Project leaves a row of one column, so slot 2, which expression 1 reads in the last
  // Project, is no longer the group variable. Reads count only until the row layout changes.
  cases.push_back({"the group variable read past a Project",
                   [](PathSearchStep& s) { s.automaton.automaton.links[1].slot = kE; },
                   {project({0}), distinct(), project({1})},
                   {0, "a Distinct / ACYCLIC"}});
  // ANY keeps one path per end, which matches the walk's one row per end, so a plain Project is
  // enough here.
  cases.push_back({"ANY with nothing after it",
                   [](PathSearchStep& s) { s.automaton.selector = 1; },
                   {project({0})},
                   {0, "ANY / ACYCLIC"}});
  // The Distinct would admit this search too, but the note names the selector, so the selector is
  // considered first.
  cases.push_back({"ANY SHORTEST, then a Distinct",
                   [](PathSearchStep& s) { s.automaton.selector = 2; },
                   {distinct()},
                   {0, "ANY SHORTEST / ACYCLIC"}});
  const char* every_path =
      "every path is a row and nothing after it removes duplicates: the node BFS gives one row "
      "per end";
  // Two parallel edges from a to b are two paths and so two rows under a plain RETURN, where the
  // walk would give one.
  cases.push_back({"every path, a plain RETURN", none, {project({0})}, {4, every_path}});
  cases.push_back({"a LIMIT before the Distinct",
                   none,
                   {page(), distinct()},
                   {4,
                    "a LIMIT or OFFSET keeps rows in the order they arrive, and the node BFS "
                    "delivers them in another"}});
  // Removing duplicates does not settle the order. With ends x and y, a LIMIT of 1 keeps whichever
  // arrives first, and the two searches may deliver them differently.
  cases.push_back({"a LIMIT after the Distinct",
                   none,
                   {distinct(), page()},
                   {4,
                    "a LIMIT or OFFSET keeps rows in the order they arrive, and the node BFS "
                    "delivers them in another"}});
  {
    // The Distinct after the union does not help a search placed before it. A search inside a
    // branch is another matter: the planner test below has one admitted by the Distinct after its
    // union.
    std::vector<PlanStep> after;
    after.push_back(PlanStep{UnionStep{}});
    after.push_back(distinct());
    cases.push_back({"a UNION",
                     none,
                     std::move(after),
                     {4,
                      "a UNION after it reads its rows in branches, which may count them or "
                      "keep their order"}});
  }
  const char* counts =
      "an aggregate that counts or sums rows sees one row per path, and the node BFS gives one "
      "per end";
  const char* array_agg =
      "ARRAY_AGG keeps rows in the order they arrive, and the node BFS delivers them in another";
  // These folds ignore repeats. For values 4, 4, 9 and for 4, 9 the distinct count is 2, the
  // minimum 4 and the maximum 9, while SUM would give 17 against 13.
  cases.push_back({"COUNT(DISTINCT b), MIN, MAX",
                   none,
                   {aggregate({accumulator(F::Count, 0, true), accumulator(F::Min, 0),
                               accumulator(F::Max, 0)})},
                   {0, "an aggregate of identity folds / ACYCLIC"}});
  // Grouping alone removes duplicates, as a Distinct does, so an empty accumulator list passes.
  cases.push_back({"a grouping with no aggregate",
                   none,
                   {aggregate({})},
                   {0, "an aggregate of identity folds / ACYCLIC"}});
  cases.push_back({"COUNT(*)", none, {aggregate({accumulator(F::CountAll, 0)})}, {4, counts}});
  cases.push_back({"COUNT(b) and SUM",
                   none,
                   {aggregate({accumulator(F::Count, 0), accumulator(F::Sum, 0)})},
                   {4, counts}});
  // The Distinct comes first, so COUNT(*) counts the same rows whichever search produced them.
  cases.push_back({"COUNT(*) after a Distinct",
                   none,
                   {distinct(), aggregate({accumulator(F::CountAll, 0)})},
                   {0, "a Distinct / ACYCLIC"}});
  // ANY settles how many rows there are but not their order, and ARRAY_AGG exposes the order. The
  // next case shows that a Distinct before it does not help either.
  cases.push_back({"ARRAY_AGG under ANY",
                   [](PathSearchStep& s) { s.automaton.selector = 1; },
                   {aggregate({accumulator(F::ArrayAgg, 0)})},
                   {4, array_agg}});
  cases.push_back({"ARRAY_AGG after a Distinct",
                   none,
                   {distinct(), aggregate({accumulator(F::ArrayAgg, 0)})},
                   {4, array_agg}});
  // The start is itself an answer at zero hops, so a cycle back to it adds no new end. The mode is
  // still ACYCLIC, yet the note says lo = 0, so the lower bound is looked at first.
  cases.push_back({"lo 0",
                   [](PathSearchStep& s) { s.automaton.automaton.repeats[0].lower = 0; },
                   {},
                   {0, "a Distinct / lo = 0"}});
  const char* cycle =
      "lo = 1 without ACYCLIC: a cycle can return to the start, which the node BFS never reports "
      "again";
  // The trail a, x, a uses two different edges and ends at a within {1,3}. The walk meets a only
  // at depth 0, which is below lo, and so would lose that row.
  cases.push_back({"lo 1 under TRAIL",
                   [](PathSearchStep& s) { s.automaton.automaton.mode = engine::PathMode::Trail; },
                   {},
                   {5, cycle}});
  // WALK allows cycles, but the start's slot is typed as a person and the end must be a city, so a
  // path that returns to the start is no answer anyway.
  cases.push_back({"lo 1, the end a city",
                   [](PathSearchStep& s) {
                     s.automaton.automaton.mode = engine::PathMode::Walk;
                     s.automaton.automaton.positions[3].collections =
                         std::vector<CollectionId>{kCity};
                   },
                   {},
                   {0, "a Distinct / the end's labels exclude the start"}});
  cases.push_back(
      {"lo 1, the end a city or a person",
       [](PathSearchStep& s) {
         s.automaton.automaton.mode = engine::PathMode::Walk;
         s.automaton.automaton.positions[3].collections = std::vector<CollectionId>{kCity, kPerson};
       },
       {},
       {5, cycle}});
  // Slot b has no label in its type, so the start might be a city itself and the end's label no
  // longer rules it out. The end moves to the anonymous slot because b now holds the start.
  cases.push_back({"lo 1, a start of any label",
                   [](PathSearchStep& s) {
                     s.automaton.automaton.mode = engine::PathMode::Walk;
                     s.start_slot = kB;
                     s.automaton.automaton.positions[3].slot = kAnon;
                     s.automaton.automaton.positions[3].collections =
                         std::vector<CollectionId>{kCity};
                   },
                   {},
                   {5, cycle}});
  // Take edges a to b, a to c and c to b. The path through c reaches b in two hops, but the walk
  // has recorded b at depth 1, below lo, so ACYCLIC does not help here.
  cases.push_back({"lo 2",
                   [](PathSearchStep& s) { s.automaton.automaton.repeats[0].lower = 2; },
                   {},
                   {5, "lo = 2: the node BFS sees a node at its first depth only"}});
  // On the path a, x, b the search also tests x, while the walk would test only b and so let
  // through paths the pattern rejects. The two cases cover one position of the repeat each.
  const char* inside =
      "a label or predicate inside the repeat tests every intermediate node; the node BFS tests "
      "the end only, after the walk";
  cases.push_back({"a label inside",
                   [](PathSearchStep& s) {
                     s.automaton.automaton.positions[2].collections =
                         std::vector<CollectionId>{kPerson};
                   },
                   {},
                   {6, inside}});
  cases.push_back({"a predicate inside",
                   [](PathSearchStep& s) {
                     s.automaton.automaton.positions[1].predicate = 0;
                     s.automaton.automaton.positions[1].slot = kAnon;
                   },
                   {},
                   {6, inside}});
  cases.push_back({"unbounded",
                   [](PathSearchStep& s) { s.automaton.automaton.repeats[0].upper.reset(); },
                   {},
                   {7, "an unbounded quantifier: the node BFS stops at 64 hops"}});
  // The limit is inclusive: 64 hops are admitted and 65, in the next case, are not.
  cases.push_back({"hi 64",
                   [](PathSearchStep& s) { s.automaton.automaton.repeats[0].upper = 64; },
                   {},
                   {0, "a Distinct / ACYCLIC"}});
  cases.push_back({"hi 65",
                   [](PathSearchStep& s) { s.automaton.automaton.repeats[0].upper = 65; },
                   {},
                   {7, "hi = 65: the node BFS stops at 64 hops"}});
  // Rules are checked in order: the first failing one is named.
  cases.push_back({"rules 5, 6 and 7 fail",
                   [](PathSearchStep& s) {
                     // The missing upper bound breaks rule 7, the lower bound of 2 breaks rule 5
                     // and the label set below breaks rule 6. The repeat still spans positions
                     // 1..2, so the shape rule passes and rule 5 is the first to refuse.
                     s.automaton.automaton.repeats[0] = engine::AutomatonRepeat{{}, 2, 1, 2};
                     s.automaton.automaton.positions[1].collections =
                         std::vector<CollectionId>{kPerson};
                   },
                   {},
                   {5, "lo = 2: the node BFS sees a node at its first depth only"}});

  // Taken by non-const reference because the steps in c.after are moved into the plan; each case
  // is therefore run once.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlanStep> steps;
    // Two seeds put the search at index 2, the index given to decide below.
    steps.push_back(seed(kC));
    steps.push_back(seed(kA));
    PathSearchStep search = quantified_search();
    c.change(search);
    steps.push_back(PlanStep{search});
    if (c.after.empty()) c.after.push_back(distinct());
    for (PlanStep& step : c.after) steps.push_back(std::move(step));
    const Outcome got = outcome_of(decide(steps, 2));
    EXPECT_EQ(got.rule, c.expected.rule);
    EXPECT_EQ(got.text, c.expected.text);
  }
}

TEST_F(GqlReachDecisionTest, AnAdmittedSearchCarriesWhatTheWalkNeeds) {
  // WALK with a lower bound of 0 and a labelled, tested end: several fields differ from the
  // baseline, so a value that was not carried into the ReachStep shows up in the checks.
  std::vector<PlanStep> steps;
  steps.push_back(seed(kA));
  PathSearchStep search = quantified_search();
  search.automaton.automaton.mode = engine::PathMode::Walk;
  search.automaton.automaton.repeats[0] = engine::AutomatonRepeat{64, 0, 1, 2};
  search.automaton.automaton.positions[3].collections = std::vector<CollectionId>{kCity};
  // Expression 0 reads b, the end itself, so the test is kept and handed on as end_test; one that
  // read e would be refused under rule 3.
  search.automaton.automaton.positions[3].predicate = 0;
  steps.push_back(PlanStep{search});
  steps.push_back(distinct());
  // Kept in a named variable because reach below refers into it.
  const ReachDecision decision = decide(steps, 1);
  ASSERT_TRUE(std::holds_alternative<ReachStep>(decision.outcome));
  const ReachStep& reach = std::get<ReachStep>(decision.outcome);
  EXPECT_EQ(reach.start_slot, kA);
  ASSERT_TRUE(reach.edge_types);
  ASSERT_EQ(reach.edge_types->size(), 1u);
  EXPECT_EQ(std::get<EdgeTypeRef::Id>((*reach.edge_types)[0].ref).id, engine::EdgeTypeId{5});
  EXPECT_EQ(reach.direction, 1);
  EXPECT_EQ(reach.lo, 0u);
  EXPECT_EQ(reach.hi, 64u);
  EXPECT_EQ(reach.path_mode, 0);
  EXPECT_EQ(reach.end_slot, std::optional<uint16_t>(kB));
  ASSERT_TRUE(reach.end_labels);
  EXPECT_EQ(reach.end_labels->ids, std::optional(std::vector<CollectionId>{kCity}));
  EXPECT_EQ(reach.end_test, std::optional<ExprId>(0));
  EXPECT_EQ(reach.rows_note, "a Distinct");
  // The city label would also exclude the start, but lo = 0 is the reason recorded.
  EXPECT_EQ(reach.depth_note, "lo = 0");
}

TEST_F(GqlReachDecisionTest, BoundSlotsFollowTheRowLayout) {
  // After a Project of one column only slot 0 holds a value: an end in slot 1 is free again,
  // one in slot 0 is bound.
  struct Case {
    uint16_t end;
    uint16_t rule;
  };
  // Past the Project the slot constants are mere numbers. Slot 1 was seeded as b, yet it is free
  // again, so the first end is admitted. Slot 0 was not seeded, but it holds the projected column,
  // so the second is refused by rule 2.
  for (const Case c : {Case{kB, 0}, Case{kA, 2}}) {
    SCOPED_TRACE(c.end);
    std::vector<PlanStep> steps;
    steps.push_back(seed(kC));
    steps.push_back(seed(kB));
    steps.push_back(project({0}));
    // Seeds slot 2 after the Project, so that the search has a bound start in the new layout.
    steps.push_back(seed(kE));
    PathSearchStep search = quantified_search();
    search.start_slot = kE;
    search.automaton.automaton.positions[3].slot = c.end;
    search.automaton.automaton.repeats[0].lower = 0;
    steps.push_back(PlanStep{search});
    steps.push_back(distinct());
    EXPECT_EQ(outcome_of(decide(steps, 4)).rule, c.rule);
  }
}

TEST_F(GqlReachDecisionTest, BrokenInvariantsPanic) {
  std::vector<PlanStep> steps;
  steps.push_back(seed(kA));
  // Index 0 is a seed and not a search; index 1, on the next line, is past the end of a list of
  // one step.
  EXPECT_THROW(decide(steps, 0), kernel::Panic);
  EXPECT_THROW(decide(steps, 1), kernel::Panic);
  PathSearchStep search = quantified_search();
  // The slot table has five entries, so slot 9 does not exist.
  search.start_slot = 9;
  steps.push_back(PlanStep{search});
  EXPECT_THROW(decide(steps, 1), kernel::Panic);
  steps.push_back(PlanStep{quantified_search()});
  // The list now holds two searches and gets one decision. The counts must agree, since decisions
  // are matched to searches by order alone.
  std::vector<ReachDecision> one(1, ReachDecision{ReachDecision::Refused{1, "x"}});
  EXPECT_THROW(apply_reach_decisions(steps, one), kernel::Panic);
}

// Decisions go to the searches in flattening order, inner sides of OptionalApply and
// ExistsApply included; a refusal replaces an earlier one.
TEST_F(GqlReachDecisionTest, DecisionsApplyInFlatteningOrder) {
  // Starts with a refusal already recorded, to show that a new decision overwrites it.
  PathSearchStep refused_before = quantified_search();
  refused_before.reach_refusal = PathSearchStep::Refusal{7, "an old reason"};
  OptionalApplyStep optional;
  optional.inner.push_back(PlanStep{quantified_search()});
  ExistsApplyStep exists;
  exists.inner.push_back(PlanStep{refused_before});
  optional.inner.push_back(PlanStep{exists});
  CallApplyStep call;
  // Flattening does not enter the body of a CallApply, so this search takes no decision: there are
  // four searches below and three decisions.
  call.inner.push_back(PlanStep{quantified_search()});
  std::vector<PlanStep> steps;
  steps.push_back(PlanStep{optional});
  steps.push_back(PlanStep{call});
  steps.push_back(PlanStep{quantified_search()});

  ReachStep reach;
  // A bound that the baseline does not have, so the check can tell that this very step was put in
  // place.
  reach.hi = 9;
  std::vector<ReachDecision> decisions;
  decisions.push_back(ReachDecision{reach});
  decisions.push_back(ReachDecision{ReachDecision::Refused{3, "a new reason"}});
  decisions.push_back(ReachDecision{ReachDecision::Refused{5, "the last"}});
  // The first decision goes to the search directly inside the OptionalApply, the second to the one
  // in the ExistsApply nested there, and the third to the last step, passing over the call's body.
  apply_reach_decisions(steps, decisions);

  const auto& inner = std::get<OptionalApplyStep>(steps[0].step).inner;
  ASSERT_TRUE(std::holds_alternative<ReachStep>(inner[0].step));
  EXPECT_EQ(std::get<ReachStep>(inner[0].step).hi, 9u);
  const auto& nested =
      std::get<PathSearchStep>(std::get<ExistsApplyStep>(inner[1].step).inner[0].step);
  ASSERT_TRUE(nested.reach_refusal);
  EXPECT_EQ(nested.reach_refusal->rule, 3);
  EXPECT_EQ(nested.reach_refusal->reason, "a new reason");
  const auto& body = std::get<PathSearchStep>(std::get<CallApplyStep>(steps[1].step).inner[0].step);
  EXPECT_FALSE(body.reach_refusal);
  const auto& last = std::get<PathSearchStep>(steps[2].step);
  ASSERT_TRUE(last.reach_refusal);
  EXPECT_EQ(last.reach_refusal->reason, "the last");
}

// The planner step over a hand-built plan: the main list and each union branch decided over
// their own lists, with their own slot tables.
class GqlPlanReachTest : public GqlReachDecisionTest {
 protected:
  // The stage starts at the given index into plan_.steps and gets its own copy of the five slots.
  // EXPECT_TRUE is used because ASSERT_TRUE needs a function that returns void.
  static GqlStage stage_at(size_t first_step) {
    GqlStage stage;
    stage.first_step = first_step;
    for (Slot& slot : test_slots()) EXPECT_TRUE(stage.scope.bind(std::move(slot)));
    return stage;
  }
};

TEST_F(GqlPlanReachTest, EveryListIsDecidedOverTheStepsAroundIt) {
  // Stage 1: seed a, a search, a CallApply whose body holds a search, a Project of b.
  plan_.steps.push_back(seed(kA));
  plan_.steps.push_back(PlanStep{quantified_search()});
  CallApplyStep call;
  call.inner.push_back(PlanStep{quantified_search()});
  plan_.steps.push_back(PlanStep{call});
  // A plain Project ends stage 1, so its search is refused under rule 4. The Distinct in stage 2
  // comes too late to admit it.
  plan_.steps.push_back(project({0}));
  plan_.stages.push_back(stage_at(0));
  // Stage 2: a buffered union of two branches, then a Distinct: the first branch's search is
  // admitted by that Distinct; the second reads its group variable in its Project.
  UnionStep union_step;
  for (int branch_number = 0; branch_number < 2; ++branch_number) {
    UnionBranch branch;
    // Each branch has its own slot table, so the same slot numbers can be used in both without
    // referring to each other or to the stage.
    for (Slot& slot : test_slots()) ASSERT_TRUE(branch.scope.bind(std::move(slot)));
    branch.steps.push_back(seed(kA));
    PathSearchStep search = quantified_search();
    // Only the second branch binds its edges to e, and its Project then reads that slot through
    // expression 1, which is what rule 3 refuses.
    if (branch_number == 1) search.automaton.automaton.links[1].slot = kE;
    branch.steps.push_back(PlanStep{search});
    branch.steps.push_back(project({branch_number == 0 ? ExprId{0} : ExprId{1}}));
    union_step.branches.push_back(std::move(branch));
  }
  // Must match the single column that each branch projects.
  union_step.width = 1;
  union_step.buffered = true;
  plan_.steps.push_back(PlanStep{std::move(union_step)});
  plan_.steps.push_back(distinct());
  // Stage 1 filled steps 0 to 3, so the union at index 4 opens stage 2 and the Distinct follows at
  // 5.
  plan_.stages.push_back(stage_at(4));

  plan_reach_decisions(plan_);

  const auto& first = std::get<PathSearchStep>(plan_.steps[1].step);
  ASSERT_TRUE(first.reach_refusal);
  EXPECT_EQ(first.reach_refusal->rule, 4);
  const auto& body =
      std::get<PathSearchStep>(std::get<CallApplyStep>(plan_.steps[2].step).inner[0].step);
  // Left as planned: neither replaced by a ReachStep nor marked with a refusal.
  EXPECT_FALSE(body.reach_refusal);
  const auto& branches = std::get<UnionStep>(plan_.steps[4].step).branches;
  ASSERT_TRUE(std::holds_alternative<ReachStep>(branches[0].steps[1].step));
  EXPECT_EQ(std::get<ReachStep>(branches[0].steps[1].step).rows_note, "a Distinct");
  const auto& second = std::get<PathSearchStep>(branches[1].steps[1].step);
  ASSERT_TRUE(second.reach_refusal);
  EXPECT_EQ(second.reach_refusal->rule, 3);
}

TEST_F(GqlPlanReachTest, TheTestSwitchLeavesEverySearchAsPlanned) {
  plan_.steps.push_back(seed(kA));
  plan_.steps.push_back(PlanStep{quantified_search()});
  plan_.steps.push_back(distinct());
  plan_.stages.push_back(stage_at(0));
  // The switch outlasts the call, so it is turned off again right after planning; otherwise the
  // second planning below, and later tests in the same process, would see it still on.
  refuse_reach_decisions_for_tests(true);
  plan_reach_decisions(plan_);
  refuse_reach_decisions_for_tests(false);
  const auto& search = std::get<PathSearchStep>(plan_.steps[1].step);
  // With the switch on, no refusal is written either, so the absence of one does not mean that the
  // search was admitted.
  EXPECT_FALSE(search.reach_refusal);
  // Planning the same plan again replaces the step, so the reference search must not be read after
  // this. The admission shows that the switch, and not a rule, held the search back.
  plan_reach_decisions(plan_);
  EXPECT_TRUE(std::holds_alternative<ReachStep>(plan_.steps[1].step));
}

}  // namespace gql_reach_decision_test
}  // namespace zorvial::lang
