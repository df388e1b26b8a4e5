// The EXPLAIN lines of GQL plan steps and stage slots: plans built by the MATCH and stage
// planners over the planner fixture's catalog, and applies, unions and tail steps built by hand.
// Each case compares the exact lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lang/src/explain/gql/gql_explain.h"
#include "lang/src/gql/plan/match_planner.h"
#include "lang/src/gql/plan/stage_planner.h"
#include "lang/tests/gql/plan/plan_fixture.h"

namespace zorvial::lang {
namespace gql_explain_test {

using engine::GqlType;
using K = GqlType::Kind;

// Runs query text through the real planners and prints the steps they made. The planner state
// stays in the fixture after explain, so a test can go on to read the slots or extend the plan.
class GqlExplainTest : public testing::PlanFixture {
 protected:
  // Plans the first part of `text` (its statements, the EXISTS of its RETURN, then the RETURN
  // as the last stage); the lines of its steps numbered from 1, or the error's display text.
  std::string explain(std::string_view text, bool per_row = false) {
    // Kept in a member because `part` and the stage request refer into it while planning runs.
    select_ = body(text);
    // Builds a fresh state for each call, so steps and slots of an earlier query can't appear in
    // the next text.
    state_.emplace(db());
    const GqlPart& part = *parts(select_).at(0);
    uint16_t counter = 0;
    std::vector<std::string> notices;
    // The three planners work on the same state in this order: MATCH first, then the EXISTS of the
    // RETURN, then the RETURN itself. A RETURN can only read slots bound before it, and the lines
    // are printed in the order of the steps.
    auto planned = plan_match(*state_, part.statements, 1, counter, notices);
    if (!planned) return planned.error().display();
    auto exists = plan_return_exists(*state_, part.ret, 1, counter, notices);
    if (!exists) return exists.error().display();
    StageRequest request;
    request.ret = &part.ret;
    request.stage = 1;
    // Only the first part is planned, so its RETURN is treated as the last stage.
    request.reader = StageReader::Final;
    request.lineage = state_->lineage;
    auto output =
        plan_stages(state_->plan, state_->plan.steps, state_->scope, state_->param_table, request);
    if (!output) return output.error().display();
    // Made after plan_stages, because it needs the output column names and the finished list of
    // steps.
    const ExplainStage stage =
        explain_stage(output->column_names, state_->plan.steps, state_->scope.slot_count());
    std::string out;
    // write_explain adds the edge type names it could not resolve, across all steps of one plan,
    // so the list is emptied once per plan and not per step.
    unresolved_.clear();
    for (size_t i = 0; i < state_->plan.steps.size(); ++i) {
      // The steps count from 0 and the printed numbers from 1. `per_row` is the same for each
      // step; the step's own text decides whether it shows.
      write_explain(state_->plan, state_->plan.steps[i], std::to_string(i + 1), per_row,
                    state_->scope.slots(), stage, unresolved_, out);
    }
    return out;
  }

  // The slot lines of the scope `explain` last planned.
  std::string planned_slots() {
    // Needs an earlier call of explain in the same test: state_ is empty until then.
    std::string out;
    auto written = write_slot_description(db(), state_->scope.slots(), state_->plan.steps, out);
    if (!written) return written.error().display();
    return out;
  }

  GraphTableSelect select_;
  std::optional<PlannerState> state_;
  std::vector<std::string> unresolved_;
};

// The end of a Project line. It is the same whatever the columns are, so the cases append it.
constexpr const char* kProject = " -- charges primary_reads, graph_edges\n";

// Each case differs in the way the first pattern node is found: a scan, one index, two indexes
// intersected, or a key lookup with and without a label.
TEST_F(GqlExplainTest, SeedLinesNameTheirSourceAndCharges) {
  struct Case {
    const char* body;
    const char* seed_line;
  };
  // The printed condition is the index's, not the query's: `30 < p.age` comes out as `age > 30`.
  // The key given as `$1` prints as the parameter, since a plan folds no parameter value.
  const Case cases[] = {
      {"MATCH (n:person) RETURN n.name AS name",
       "    1. Seed n: SCAN of person -- charges candidates, binding_rows\n"},
      {"MATCH (p:person WHERE 30 < p.age) RETURN p.name AS name",
       "    1. Seed p: index `person_age` on person (age > 30) -- charges scalar_postings, "
       "candidates, binding_rows\n"},
      {"MATCH (p:person WHERE p.age > 30 AND p.zip = 1) RETURN p.name AS name",
       "    1. Seed p: indexes on person, intersected: `person_age` (age > 30) AND `person_zip` "
       "(zip = 1) -- charges scalar_postings, candidates, binding_rows\n"},
      {"MATCH (p:person WHERE p._key = $1) RETURN p.name AS name",
       "    1. Seed p: key lookup of $1 in person -- charges key_postings, binding_rows\n"},
      {"MATCH (p WHERE p._key = 'k') RETURN p._key AS k",
       "    1. Seed p: key lookup of 'k' in every collection -- charges key_postings, "
       "binding_rows\n"},
  };
  for (const Case& c : cases) {
    const std::string lines = explain(c.body);
    // Compares the first line only, newline included, so the steps after the seed may change
    // without touching these cases.
    EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), c.seed_line) << c.body << "\n" << lines;
  }
}

// With `per_row` set, only the seed line gains a remark; the Project line stays the same.
TEST_F(GqlExplainTest, AOneStepScanStageAndItsProject) {
  EXPECT_EQ(explain("MATCH (n:person) RETURN n.name AS name"),
            std::string("    1. Seed n: SCAN of person -- charges candidates, binding_rows\n"
                        "    2. Project name := n.name") +
                kProject);
  // A later stage runs once per input row.
  EXPECT_EQ(explain("MATCH (n:person) RETURN n.name AS name", true),
            std::string("    1. Seed n: SCAN of person -- charges candidates, binding_rows, "
                        "re-evaluated per input row\n"
                        "    2. Project name := n.name") +
                kProject);
}

// The scan starts at `a`, so the test on `b` can't narrow the seed. It becomes a far filter on a
// line of its own, indented by 9 to stand under the step, with its own charge.
TEST_F(GqlExplainTest, ExpandLinesCarryTheirFilters) {
  EXPECT_EQ(explain("MATCH (a:person)-[e:knows]->(b:city WHERE b.zip = 1) RETURN a.name AS name"),
            std::string("    1. Seed a: SCAN of person -- charges candidates, binding_rows\n"
                        "    2. Expand a -[e:knows]-> b: outgoing edges, b a new node of city -- "
                        "charges graph_edges, binding_rows\n"
                        "         far filter, per far node: (b.zip = 1) -- charges "
                        "primary_reads\n"
                        "    3. Project name := a.name") +
                kProject);
  // An unlabeled far node, an untyped edge without a name.
  EXPECT_EQ(explain("MATCH (a:person)<-[]-(b) RETURN a.name AS name"),
            std::string("    1. Seed a: SCAN of person -- charges candidates, binding_rows\n"
                        "    2. Expand a <-[]- b: incoming edges, b a new node of any collection "
                        "-- charges graph_edges, binding_rows\n"
                        "    3. Project name := a.name") +
                kProject);
}

// `p.zip` is computed for the sort but not returned. It follows `name` (0) and `age` (1), so the
// Project calls it #2, while the Sort line still prints the expression.
TEST_F(GqlExplainTest, AHiddenSortKeyIsNumberedByItsPosition) {
  EXPECT_EQ(explain("MATCH (p:person) RETURN p.name AS name, p.age AS age ORDER BY p.zip "
                    "OFFSET $2"),
            "    1. Seed p: SCAN of person -- charges candidates, binding_rows\n"
            "    2. Project name := p.name, age := p.age, #2 := p.zip (a sort key, not returned) "
            "-- charges primary_reads, graph_edges\n"
            "    3. Sort by p.zip -- stable; holds sort_bytes (only offset + limit rows under a "
            "LIMIT)\n"
            "    4. Page OFFSET $2 -- a skipped row is charged where it was produced; a reached "
            "LIMIT stops the input\n");
}

// Slots are numbered in the order in which the names are first bound. The second pattern ends in
// `a` again, at its position 2, and that adds no slot. Patterns are printed counting from 1 and
// positions from 0.
TEST_F(GqlExplainTest, PlannedSlotLinesNameTypesAndOrigins) {
  explain("MATCH (a:person)-[e]->(b), (c:person)-[k:knows]->(a) RETURN a.name AS name");
  EXPECT_EQ(planned_slots(),
            "    0 a: node of person, never null, bound at pattern 1 position 0\n"
            "    1 e: edge of any type, never null, bound at pattern 1 position 1\n"
            "    2 b: node of any collection, never null, bound at pattern 1 position 2\n"
            "    3 c: node of person, never null, bound at pattern 2 position 0\n"
            "    4 k: edge of knows, never null, bound at pattern 2 position 1\n")
      << planned_slots();
}

// Takes the one-stage plan that explain leaves in the planner state and adds the frame by hand:
// graph, statement, columns and two stage records. It then checks headings, step numbers and
// notices together.
TEST_F(GqlExplainTest, ThePlanTextFramesEveryStage) {
  explain("MATCH (n:person) RETURN n.name AS name");
  // A reference, so all changes below are made to the fixture's own plan.
  GqlPlan& plan = state_->plan;
  plan.graph = "g";
  // Printed as it stands. It need not agree with the stages, and here the second stage holds only
  // a seed.
  plan.statement_text = "MATCH (n:person) RETURN n.name AS name NEXT MATCH (m:city) RETURN 1";
  plan.columns = {"name"};
  GqlStage first;
  // The stage carries the scope that its steps were planned in; its slot lines are printed from
  // there.
  first.scope = state_->scope;
  first.columns = {"name"};
  plan.stages.push_back(std::move(first));
  // A second stage of one scan over a city slot, run once per row of the first.
  GqlStage second;
  // Has to be read before the seed is pushed. Two steps exist at this point, so the first stage
  // owns indexes 0 and 1 and the second starts at index 2, which is printed as step 3.
  second.first_step = plan.steps.size();
  ASSERT_TRUE(
      second.scope.bind(Slot{GqlType::node({city_}), "m", SlotOrigin::pattern(1, 0), false}));
  // The slot is left at its default and is looked up in the second stage's scope, where `m` is
  // slot 0. Both stages have a slot 0 and their names don't mix.
  SeedStep seed;
  seed.collections = CollectionSet{std::vector<engine::CollectionId>{city_}, "city"};
  plan.steps.push_back(PlanStep{seed});
  plan.stages.push_back(std::move(second));
  std::string out;
  const std::vector<std::string> notices = {"something to say"};
  ASSERT_TRUE(write_gql_plan_text(db(), plan, notices, out));
  // Step numbers run on across the stages, while slot numbers start again at 0. Only the later
  // stage's seed is marked as evaluated again per input row.
  EXPECT_EQ(out,
            "GQL plan over graph `g` (the base graph), 2 stages\n"
            "statement: MATCH (n:person) RETURN n.name AS name NEXT MATCH (m:city) RETURN 1\n"
            "stage 1:\n"
            "  slots:\n"
            "    0 n: node of person, never null, bound at pattern 1 position 0\n"
            "  operators, first to last:\n"
            "    1. Seed n: SCAN of person -- charges candidates, binding_rows\n"
            "    2. Project name := n.name -- charges primary_reads, graph_edges\n"
            "NEXT: stage 2 reads the rows stage 1 returned, and nothing else of them\n"
            "stage 2:\n"
            "  slots:\n"
            "    0 m: node of city, never null, bound at pattern 2 position 0\n"
            "  operators, first to last:\n"
            "    3. Seed m: SCAN of city -- charges candidates, binding_rows, re-evaluated per "
            "input row\n"
            "columns: name\n"
            "notice: something to say\n");
}

// Hand-built steps over a hand-bound scope.
class GqlExplainHandTest : public testing::PlanFixture {
 protected:
  // Returns the slot's number, which follows the order of the calls and starts at 0. The expected
  // texts depend on it where a slot has no name. The default origin is printed as "pattern 1
  // position 0".
  uint16_t bind(std::optional<std::string> name, GqlType type,
                SlotOrigin origin = SlotOrigin::pattern(0, 0), bool nullable = false) {
    auto slot = scope_.bind(Slot{std::move(type), std::move(name), origin, nullable});
    EXPECT_TRUE(slot) << slot.error().display();
    // After a failed bind the test goes on with slot 0; the failure is already recorded.
    return slot ? *slot : 0;
  }

  // An expression is nothing more than its text here: the id is the index at which the text was
  // stored in plan_, and printing looks it up again. Nothing is parsed or type checked.
  ExprId expr(std::string text) {
    plan_.expr_texts.push_back(std::move(text));
    return static_cast<ExprId>(plan_.expr_texts.size() - 1);
  }

  // The list of collection ids stays empty, because the seed line prints the label text given with
  // it.
  static PlanStep scan(uint16_t slot, std::string collection) {
    SeedStep seed;
    seed.slot = slot;
    seed.collections = CollectionSet{std::vector<engine::CollectionId>{}, std::move(collection)};
    return PlanStep{seed};
  }

  // The direction keeps its default, which is printed as outgoing. The far node counts as new
  // unless the caller sets far_bound.
  static PlanStep expand(uint16_t near, uint16_t far, std::optional<uint16_t> edge = {},
                         std::string type = {}) {
    ExpandStep step;
    step.near_slot = near;
    step.far_slot = far;
    step.edge_slot = edge;
    step.edge_type_text = std::move(type);
    return PlanStep{step};
  }

  // Prints one step, with the steps inside it, under the given number. unresolved_ is not cleared,
  // so the names of several calls in one test add up.
  std::string lines(const PlanStep& step, std::string_view number, bool per_row = false,
                    std::vector<std::optional<std::string>> columns = {}) {
    const ExplainStage stage{std::move(columns), {}};
    std::string out;
    write_explain(plan_, step, number, per_row, scope_.slots(), stage, unresolved_, out);
    return out;
  }

  // The text of a stage operator alone, without the indent, number and newline that lines() gives
  // it.
  std::string tail(StageOp op) {
    std::string out;
    write_explain_steps(out, op, scope_.slots(), plan_);
    return out;
  }

  // Binding and printing names need no catalog, so none is given. The test that writes slot
  // descriptions makes its own Scope over db().
  Scope scope_{nullptr};
  GqlPlan plan_;
  std::vector<std::string> unresolved_;
};

// Covers the three forms of the step: EXISTS, NOT EXISTS, and EXISTS as a value in a hidden slot.
// Inner steps are numbered under the outer one, and the sentence changes between "step" and
// "steps" with their count.
TEST_F(GqlExplainHandTest, ExistsApplyNumbersItsInnerSteps) {
  const uint16_t a = bind("a", GqlType::node({person_}));
  const uint16_t c = bind("c", GqlType::node({person_}));
  ExistsApplyStep exists;
  SeedStep bound;
  bound.slot = a;
  // The inner search starts from the node that the outer row already holds, so the line names that
  // slot and charges only binding_rows.
  bound.source = SeedStep::Source::Bound;
  bound.source_slot = a;
  exists.inner.push_back(PlanStep{bound});
  exists.inner.push_back(expand(a, c, {}, "knows"));
  EXPECT_EQ(lines(PlanStep{exists}, "4"),
            "    4. ExistsApply EXISTS: per input row, steps 4.1-4.2 run from it until their "
            "first row; the row is kept when they give one -- charges nothing itself; the steps "
            "are rebuilt for each input row\n"
            "      4.1. Seed a: the node already bound in a -- charges binding_rows\n"
            "      4.2. Expand a -[:knows]-> c: outgoing edges, c a new node of any collection -- "
            "charges graph_edges, binding_rows\n");

  // One inner step, negated; inner seeds run per row, and further lines indent by 11.
  ExistsApplyStep negated;
  negated.negated = true;
  PlanStep inner_expand = expand(a, c, {}, "knows");
  // Changes the local copy before it is pushed, so the filter belongs to this step only.
  std::get<ExpandStep>(inner_expand.step).far_filter = expr("(c.age > 3)");
  negated.inner.push_back(inner_expand);
  EXPECT_EQ(lines(PlanStep{negated}, "4"),
            "    4. ExistsApply NOT EXISTS: per input row, step 4.1 runs from it until its first "
            "row; the row is kept when it gives none -- charges nothing itself; the step is "
            "rebuilt for each input row\n"
            "      4.1. Expand a -[:knows]-> c: outgoing edges, c a new node of any collection -- "
            "charges graph_edges, binding_rows\n"
            "           far filter, per far node: (c.age > 3) -- charges primary_reads\n");

  // Into a hidden slot, with a scan inside: the seed says it runs per row.
  const uint16_t hidden =
      bind(std::nullopt, GqlType(K::Bool), SlotOrigin::of_stage(SlotOrigin::Kind::Exists, 1));
  ExistsApplyStep value;
  // `a` and `c` took slots 0 and 1, so the unnamed slot prints as #2. With such a slot the step
  // gives TRUE or FALSE and keeps each row, where the other two forms drop rows.
  value.hidden_slot = hidden;
  value.inner.push_back(scan(c, "person"));
  EXPECT_EQ(lines(PlanStep{value}, "2"),
            "    2. ExistsApply EXISTS into hidden slot #2: per input row, step 2.1 runs from it "
            "until its first row; TRUE when it gives one, FALSE when none, and every row is kept "
            "-- charges nothing itself; the step is rebuilt for each input row\n"
            "      2.1. Seed c: SCAN of person -- charges candidates, binding_rows, re-evaluated "
            "per input row\n");
}

// Both steps run an inner list per input row and differ when it gives nothing: OptionalApply keeps
// the row once with NULLs, CallApply drops it.
TEST_F(GqlExplainHandTest, OptionalAndCallApplies) {
  const uint16_t a = bind("a", GqlType::node({person_}));
  const uint16_t b = bind("b", GqlType::node({}), SlotOrigin::pattern(1, 0), true);
  const uint16_t e = bind("e", GqlType::edge({}), SlotOrigin::pattern(1, 1), true);
  const uint16_t x = bind("x", GqlType(K::Int), SlotOrigin::of_stage(SlotOrigin::Kind::Call, 1));
  OptionalApplyStep optional;
  optional.inner.push_back(expand(a, b, e));
  // The names are printed in the order of this list, "e, b", although `b` has the lower slot
  // number.
  optional.null_slots = {e, b};
  EXPECT_EQ(lines(PlanStep{optional}, "2"),
            "    2. OptionalApply: per input row, every row step 2.1 gives from it, or that row "
            "once with e, b NULL when they give none -- charges binding_rows\n"
            "      2.1. Expand a -[e]-> b: outgoing edges, b a new node of any collection -- "
            "charges graph_edges, binding_rows\n");

  // The body's Project reads its own column names.
  CallApplyStep call;
  call.inner.push_back(scan(b, "city"));
  call.inner.push_back(PlanStep{ProjectStep{{expr("b.pop")}, 1}});
  // lines() is called without column names, so the `x` in the inner "Project x := b.pop" comes
  // from here.
  call.columns = {"x"};
  // The slot in the outer row that receives the result; it is what "extends the input row with x"
  // names.
  call.output_slots = {x};
  EXPECT_EQ(lines(PlanStep{call}, "3"),
            "    3. CallApply: per input row, steps 3.1-3.2 run from it to the end; each row they "
            "give extends the input row with x; an input row they give none is dropped -- "
            "charges binding_rows; the steps are rebuilt for each input row\n"
            "      3.1. Seed b: SCAN of city -- charges candidates, binding_rows, re-evaluated "
            "per input row\n"
            "      3.2. Project x := b.pop -- charges primary_reads, graph_edges\n");
}

// Inner steps are numbered across the whole union and don't start again in each branch. With
// branches of one and two steps under step 2, the first is 2.1 and the second 2.2-2.3.
TEST_F(GqlExplainHandTest, UnionBranchesShareOneCounter) {
  auto branch = [&](size_t seeds) {
    UnionBranch made;
    // Each branch has its own scope, and scope_ stays empty in this test. The `n` in the seed
    // lines can therefore only come from the branch.
    EXPECT_TRUE(made.scope.bind(Slot{GqlType::node({}), "n", SlotOrigin::pattern(0, 0), false}));
    for (size_t i = 0; i < seeds; ++i) made.steps.push_back(scan(0, "person"));
    made.columns = {"x"};
    return made;
  };
  UnionStep distinct;
  distinct.branches.push_back(branch(1));
  distinct.branches.push_back(branch(2));
  distinct.stage = 2;
  EXPECT_EQ(lines(PlanStep{distinct}, "2"),
            "    2. Union DISTINCT of 2 branches, then Distinct: branch order, then row order -- "
            "branch 1 is step 2.1, branch 2 is steps 2.2-2.3; charges nothing of its own\n"
            "      2.1. Seed n: SCAN of person -- charges candidates, binding_rows\n"
            "      2.2. Seed n: SCAN of person -- charges candidates, binding_rows\n"
            "      2.3. Seed n: SCAN of person -- charges candidates, binding_rows\n");

  // A buffered union reads the stage before its own, and its branches run per row.
  UnionStep buffered;
  buffered.all = true;
  buffered.buffered = true;
  // The rows read are those of the stage before, so stage 3 is printed as "the rows stage 2
  // returned".
  buffered.stage = 3;
  // The longer branch comes first this time, which gives 5.1-5.2 and then 5.3. Both branches run
  // once per row held, so each seed carries the per-row remark.
  buffered.branches.push_back(branch(2));
  buffered.branches.push_back(branch(1));
  EXPECT_EQ(lines(PlanStep{buffered}, "5"),
            "    5. Buffered Union ALL of 2 branches: the rows stage 2 returned, held once and "
            "read by each branch from its start; branch order, then row order -- branch 1 is "
            "steps 5.1-5.2, branch 2 is step 5.3; holds sort_bytes\n"
            "      5.1. Seed n: SCAN of person -- charges candidates, binding_rows, re-evaluated "
            "per input row\n"
            "      5.2. Seed n: SCAN of person -- charges candidates, binding_rows, re-evaluated "
            "per input row\n"
            "      5.3. Seed n: SCAN of person -- charges candidates, binding_rows, re-evaluated "
            "per input row\n");
}

// Pins the text of each operator after the match, first bare and then, for Distinct, as a numbered
// step.
TEST_F(GqlExplainHandTest, StageTailTexts) {
  const uint16_t n = bind("n", GqlType::node({person_}));
  const uint16_t v = bind("v", GqlType(K::Int), SlotOrigin::of_stage(SlotOrigin::Kind::For, 1));
  const uint16_t y = bind("y", GqlType(K::Int), SlotOrigin::of_stage(SlotOrigin::Kind::Let, 1));
  (void)n;
  StageOp::Aggregate grouped;
  // Keys and aggregates arrive as finished texts, so the "#2" in the second one is part of the
  // input and not worked out while printing.
  grouped.key_texts = {"n.city"};
  grouped.descriptions = {"c := COUNT(*)", "#2 := SUM(n.age)"};
  // Without keys the text says "over the whole input", and without descriptions the colon and the
  // list are left out.
  StageOp::Aggregate whole;
  StageOp::Sort plain;
  plain.key_texts = {"(n.emb <=> $1)", "n.age DESC"};
  StageOp::Sort stops = plain;
  // A condition that is always true needs no "when": the text says outright that the sort stops
  // early.
  stops.early_stop_condition = expr("TRUE");
  StageOp::Sort when = plain;
  // Here the stop depends on a setting, so the sentence gains a "when" clause in the words of
  // early_stop, which lack the brackets of the condition.
  when.early_stop_condition = expr("(SET LOCAL ef_search is set)");
  when.early_stop = "SET LOCAL ef_search is set";
  StageOp::Page page;
  page.offset = PageCount{PageCount::Literal{5}};
  // Parameters are stored counting from 0 and printed from 1, so Param{2} becomes $3. The literal
  // 5 is printed unchanged.
  page.limit = PageCount{PageCount::Param{2}};
  // The Let case lists `y` before `v` although `v` has the lower slot, which shows that the items
  // keep their own order. The last case has neither OFFSET nor LIMIT, and only those words
  // disappear.
  const std::pair<StageOp, std::string> cases[] = {
      {StageOp{StageOp::Let{{{expr("1"), y}, {expr("(v + 1)"), v}}}},
       "Let y := 1, v := (v + 1) -- charges primary_reads, graph_edges"},
      {StageOp{StageOp::Unnest{expr("[1, 2]"), v}},
       "Unnest v := each element of [1, 2], in list order -- charges binding_rows, holds "
       "list_bytes"},
      {StageOp{grouped},
       "Aggregate by n.city: c := COUNT(*), #2 := SUM(n.age) -- folds the whole input first; "
       "holds groups, sort_bytes, list_bytes; charges binding_rows"},
      {StageOp{whole},
       "Aggregate over the whole input -- folds the whole input first; holds groups, "
       "sort_bytes, list_bytes; charges binding_rows"},
      {StageOp{StageOp::Distinct{}}, "Distinct -- holds sort_bytes"},
      {StageOp{plain},
       "Sort by (n.emb <=> $1), n.age DESC -- stable; holds sort_bytes (only offset + limit rows "
       "under a LIMIT)"},
      {StageOp{stops},
       "Sort by (n.emb <=> $1), n.age DESC -- stable; holds sort_bytes (only offset + limit rows "
       "under a LIMIT); fed in the seed's index order, it stops at the first row past the worst "
       "it keeps"},
      {StageOp{when},
       "Sort by (n.emb <=> $1), n.age DESC -- stable; holds sort_bytes (only offset + limit rows "
       "under a LIMIT); when SET LOCAL ef_search is set, fed in the seed's index order, it stops "
       "at the first row past the worst it keeps"},
      {StageOp{page},
       "Page OFFSET 5 LIMIT $3 -- a skipped row is charged where it was produced; a reached "
       "LIMIT stops the input"},
      {StageOp{StageOp::Page{}},
       "Page -- a skipped row is charged where it was produced; a reached LIMIT stops the input"},
  };
  for (const auto& [op, expected] : cases) EXPECT_EQ(tail(op), expected);
  // As a step: indent, number, text.
  EXPECT_EQ(lines(PlanStep{StageOp{StageOp::Distinct{}}}, "3.2"),
            "      3.2. Distinct -- holds sort_bytes\n");
}

// First the wording for each place a filter can stand, then the extra lines of an Expand, one of
// whose edge types is not known yet.
TEST_F(GqlExplainHandTest, FilterPlacementsAndUnresolvedEdgeTypes) {
  const uint16_t a = bind("a", GqlType::node({person_}));
  // Slot 1 has no name, so the hop below refers to it as #1.
  const uint16_t b = bind(std::nullopt, GqlType::node({}));
  const FilterPlacement placements[] = {FilterPlacement::AfterSeed, FilterPlacement::AfterPattern,
                                        FilterPlacement::FilterStatement,
                                        FilterPlacement::OuterWhere, FilterPlacement::OuterHaving};
  std::string all;
  for (FilterPlacement placement : placements) {
    // The expression and the number are the same each time, so the lines can differ only in the
    // words for the placement.
    all += lines(PlanStep{FilterStep{expr("(a.age > 1)"), placement}}, "1");
  }
  EXPECT_EQ(all,
            "    1. Filter right after the seed: (a.age > 1) -- charges primary_reads, "
            "graph_edges\n"
            "    1. Filter after the pattern: (a.age > 1) -- charges primary_reads, graph_edges\n"
            "    1. Filter as the FILTER statement: (a.age > 1) -- charges primary_reads, "
            "graph_edges\n"
            "    1. Filter as the outer WHERE, over the relation's rows (not pushed into the "
            "search): (a.age > 1) -- charges primary_reads, graph_edges\n"
            "    1. Filter as the outer HAVING, over the finished group: (a.age > 1) -- charges "
            "primary_reads, graph_edges\n");

  // Incoming, into a bound unnamed node, with a type no edge has used and an edge filter.
  PlanStep hop = expand(a, b, {}, "likes|knows");
  // A reference into `hop`, so the assignments below change the step that is printed.
  auto& step = std::get<ExpandStep>(hop.step);
  step.direction = 1;
  // The far node is already in the row, so the hop only checks for edges between two known nodes.
  // It is printed as "into #1" and not as a new node.
  step.far_bound = true;
  // One type is held as a name and one as an id. Only the name still has to be looked up, so
  // "likes" gets the extra line and `knows` does not. The text in the arrow comes from
  // edge_type_text, not from this list.
  step.edge_types = std::vector<EdgeTypeRef>{EdgeTypeRef{EdgeTypeRef::Name{"likes"}},
                                             EdgeTypeRef{EdgeTypeRef::Id{}}};
  step.edge_filter = expr("(e.w > 2)");
  EXPECT_EQ(lines(hop, "2"),
            "    2. Expand a <-[:likes|knows]- #1: incoming edges, into #1, already bound "
            "(ExpandInto) -- charges graph_edges, binding_rows\n"
            "         edge type `likes`: no edge has used it yet; the hop matches nothing until "
            "one is written, and the name is looked up again each time the statement runs\n"
            "         edge filter, per edge: (e.w > 2) -- an outgoing edge carries its bag; an "
            "incoming one charges graph_edges\n");
  // The same name is also handed back to the caller, once, which is how the text around the steps
  // can learn that something is pending.
  EXPECT_EQ(unresolved_, std::vector<std::string>{"likes"});
}

// The same kind of search printed two ways: as a Reach with the rules that admitted it, and as a
// PathSearch with the rule that kept it from being a Reach.
TEST_F(GqlExplainHandTest, ReachAndPathSearchLines) {
  const uint16_t a = bind("a", GqlType::node({person_}));
  ReachStep reach;
  reach.start_slot = a;
  // 2 is printed as "either direction"; 1, in the test above, means incoming.
  reach.direction = 2;
  reach.lo = 1;
  reach.hi = 3;
  reach.path_mode = 1;
  // These two notes are printed in brackets behind rules 4 and 5. The other rule numbers stand
  // alone.
  reach.rows_note = "rows";
  reach.depth_note = "depth";
  // No end slot is set, which gives "an unnamed end", but a test on the reached node can still be
  // printed. It runs after the BFS and so has its own line and charge.
  reach.end_test = expr("(b.age > 1)");
  EXPECT_EQ(lines(PlanStep{reach}, "2"),
            "    2. Reach from a to an unnamed end: the node BFS -- each node once, at its first "
            "depth -- over edges in either direction, 1 to 3 hops, mode Trail -- charges "
            "graph_edges, graph_visited, primary_reads, queue_entries, binding_rows\n"
            "         admitted by rules 1, 2, 3, 4 (rows), 5 (depth), 6, 7 of GQL_PROFILE_DESIGN "
            "§4.6\n"
            "         end test after the BFS, per reached node: (b.age > 1) -- charges "
            "primary_reads\n");
  PathSearchStep search;
  search.start_slot = a;
  // Numbers stand for both choices: selector 5 is printed as ANY CHEAPEST and path mode 2 as
  // Acyclic.
  search.selector = 5;
  search.path_mode = 2;
  search.node_positions = 2;
  search.cost = expr("e.w");
  // The number of the failing rule and the reason, which together make the "not Reach" line.
  search.reach_refusal = PathSearchStep::Refusal{3, "the end is tested"};
  EXPECT_EQ(lines(PlanStep{search}, "1"),
            "    1. PathSearch from a: ANY CHEAPEST path, mode Acyclic, 2 node positions -- "
            "charges graph_edges, path_states, queue_entries, predecessor_arcs, binding_rows\n"
            "         cost, per edge: e.w\n"
            "         not Reach: rule 3 fails -- the end is tested\n");
}

// One slot for each kind of type that can be described, in a scope over the real catalog, since
// the labels of nodes are looked up by collection id.
TEST_F(GqlExplainHandTest, SlotLinesDescribeEveryKind) {
  Scope scope(&db());
  // The slot's number is the position of its add call, 0 to 9. The steps further down use those
  // numbers, so a new slot belongs at the end.
  auto add = [&](std::optional<std::string> name, GqlType type, SlotOrigin origin,
                 bool nullable = false) {
    EXPECT_TRUE(scope.bind(Slot{std::move(type), std::move(name), origin, nullable}));
  };
  const SlotOrigin at = SlotOrigin::pattern(0, 0);
  // Two collections are printed joined by a bar, "person|city".
  add("n", GqlType::node({person_, city_}), at);
  // The edge type set is empty, yet the line says "edge of knows": that name comes from the Expand
  // that binds slot 1.
  add("e", GqlType::edge({}), SlotOrigin::pattern(0, 1));
  // A list prints as its element's SQL name with brackets. A path is JSONB, so this one is
  // JSONB[].
  add("ps", GqlType::list(GqlType(K::Path)), SlotOrigin::of_stage(SlotOrigin::Kind::Let, 1));
  // A slot without a name is printed by its number, #3, and a type left at its default is printed
  // as TEXT.
  add(std::nullopt, GqlType(), SlotOrigin::of_stage(SlotOrigin::Kind::Return, 1), true);
  add("xs", GqlType::list(GqlType(K::Int)), SlotOrigin::of_stage(SlotOrigin::Kind::For, 2));
  add("us", GqlType::list(GqlType()), at);
  add("ns", GqlType::list(GqlType::node({})), at);
  add("es", GqlType::list(GqlType::edge({})), at);
  // The dimension is not printed; the line says only VECTOR.
  add("v", GqlType::vector(4), at);
  add("m", GqlType::node({doc_}), SlotOrigin::pattern(1, 0));
  // m is bound inside an EXISTS body; e's Expand names its type.
  ExistsApplyStep exists;
  ExpandStep to_m;
  // Has to be the number of `m`. The slot is found inside the inner steps of an ExistsApply, and
  // that adds "local to an EXISTS body" to its line.
  to_m.far_slot = 9;
  exists.inner.push_back(PlanStep{to_m});
  std::vector<PlanStep> steps;
  ExpandStep typed;
  typed.edge_slot = 1;
  typed.far_slot = 0;
  typed.far_bound = true;
  typed.edge_type_text = "knows";
  steps.push_back(PlanStep{typed});
  steps.push_back(PlanStep{exists});
  std::string out;
  ASSERT_TRUE(write_slot_description(db(), scope.slots(), steps, out));
  EXPECT_EQ(out,
            "    0 n: node of person|city, never null, bound at pattern 1 position 0\n"
            "    1 e: edge of knows, never null, bound at pattern 1 position 1\n"
            "    2 ps: JSONB[], never null, bound at a LET of stage 1\n"
            "    3 #3: TEXT, nullable, returned by stage 1\n"
            "    4 xs: BIGINT[], never null, bound at a FOR of stage 2\n"
            "    5 us: TEXT[], never null, bound at pattern 1 position 0\n"
            "    6 ns: list of nodes of any collection, never null, bound at pattern 1 position 0\n"
            "    7 es: list of edges of any type, never null, bound at pattern 1 position 0\n"
            "    8 v: VECTOR, never null, bound at pattern 1 position 0\n"
            "    9 m: node of doc, never null, bound at pattern 2 position 0, local to an EXISTS "
            "body\n");

  // A collection the catalog does not hold ends the description with the lookup's error.
  Scope broken(&db());
  ASSERT_TRUE(broken.bind(Slot{GqlType::node({engine::CollectionId{60000}}), "z", at, false}));
  std::string partial;
  EXPECT_FALSE(write_slot_description(db(), broken.slots(), {}, partial));
  // The label lookup by itself fails on the same id.
  EXPECT_FALSE(node_labels_text(db(), GqlType::node({engine::CollectionId{60000}})));
}

// Looks for the Expand that binds an edge slot and gives that step's type text. Steps inside an
// OptionalApply are searched, and those inside a CallApply are not.
TEST_F(GqlExplainHandTest, EdgeTypeTextSearchesApplyInnerSidesOnly) {
  ExpandStep in_optional;
  in_optional.edge_slot = 4;
  in_optional.edge_type_text = "knows";
  ExpandStep in_call;
  in_call.edge_slot = 5;
  in_call.edge_type_text = "lives_in";
  std::vector<PlanStep> steps;
  steps.push_back(PlanStep{OptionalApplyStep{{PlanStep{in_optional}}, {}}});
  steps.push_back(PlanStep{CallApplyStep{{PlanStep{in_call}}, {}, {}}});
  EXPECT_EQ(edge_type_text(steps, 4), "knows");
  // A step inside the CALL does bind slot 5 and names `lives_in`, but the answer is the same as
  // for slot 6, which no step binds.
  EXPECT_EQ(edge_type_text(steps, 5), "any type");
  EXPECT_EQ(edge_type_text(steps, 6), "any type");
  // These three numbers are the ones the Reach and PathSearch steps hold in path_mode.
  EXPECT_EQ(path_mode_text(0), "Walk");
  EXPECT_EQ(path_mode_text(1), "Trail");
  EXPECT_EQ(path_mode_text(2), "Acyclic");
}

}  // namespace gql_explain_test
}  // namespace zorvial::lang
