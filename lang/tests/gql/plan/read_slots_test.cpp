// The read sets of expressions and plan steps over hand-built plans, and the row view's
// override.
#include "lang/src/gql/plan/read_slots.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/kernel/src/base/panic.h"
#include "lang/src/gql/run/row_view.h"

namespace zorvial::lang {

namespace gql_read_slots_test {

using Slots = std::vector<uint16_t>;

GqlExpr property(const char* name, uint16_t slot) { return GqlExpr{GqlExpr::Property{name, slot}}; }
GqlExpr compare(GqlExpr left, GqlExpr right) {
  return GqlExpr{
      GqlExpr::Compare{0, Box<GqlExpr>(std::move(left)), Box<GqlExpr>(std::move(right))}};
}

// Expressions: 0 reads slot 3; 1 reads 1 then 2 (and 1 again); 2 reads none; 3 reads 0 then 4.
GqlPlan plan_with_exprs() {
  GqlPlan plan;
  plan.exprs.push_back(gql_slot(3));
  plan.exprs.push_back(
      gql_and(compare(property("age", 1), gql_slot(2)), compare(property("zip", 1), gql_slot(1))));
  plan.exprs.push_back(gql_literal(engine::GqlValue::integer(7)));
  plan.exprs.push_back(compare(gql_slot(0), property("name", 4)));
  plan.expr_texts.resize(plan.exprs.size());
  return plan;
}

TEST(GqlReadSlots, AnExpressionReadsEachSlotOnceInOrder) {
  const GqlPlan plan = plan_with_exprs();
  EXPECT_EQ(slots_of_expr(plan.exprs, 0), (Slots{3}));
  EXPECT_EQ(slots_of_expr(plan.exprs, 1), (Slots{1, 2}));
  EXPECT_EQ(slots_of_expr(plan.exprs, 2), (Slots{}));
  EXPECT_THROW(slots_of_expr(plan.exprs, 4), kernel::Panic);
}

TEST(GqlReadSlots, EachStepKindReadsItsParts) {
  GqlPlan plan = plan_with_exprs();
  IndexedSeed indexed;
  indexed.ops.push_back(SeedIndexOp{SeedIndexOp::Scalar{{}, "age", 4, property("age", 5)}});
  indexed.ops.push_back(SeedIndexOp{SeedIndexOp::Scalar{{}, "zip", 0, gql_slot(6)}});
  const uint32_t index_seed = push_seed_spec(plan, std::move(indexed));
  const uint32_t vector_seed = push_seed_spec(plan, VectorSeed{});

  auto seed = [](SeedStep::Source source, uint32_t argument, uint16_t source_slot) {
    SeedStep s;
    s.slot = 9;
    s.source = source;
    s.argument = argument;
    s.source_slot = source_slot;
    return PlanStep{s};
  };
  auto expand = [](bool bound, std::optional<ExprId> edge, std::optional<ExprId> far) {
    ExpandStep e;
    e.near_slot = 7;
    e.edge_slot = 8;
    e.far_slot = 9;
    e.far_bound = bound;
    e.edge_filter = edge;
    e.far_filter = far;
    return PlanStep{e};
  };
  auto op = [](auto o) { return PlanStep{StageOp{std::move(o)}}; };
  using Fn = StageOp::Accumulator::Function;
  StageOp::Aggregate aggregate;
  aggregate.keys = {3, 0};
  aggregate.accumulators.push_back({Fn::CountAll, 1, false, {}});
  aggregate.accumulators.push_back({Fn::Sum, 0, false, {}});
  ReachStep reach;
  reach.start_slot = 5;
  reach.end_test = 0;
  PathSearchStep search;
  search.start_slot = 2;
  search.cost = 1;
  PathSearchStep filtered = search;
  filtered.automaton.automaton.positions.resize(2);
  filtered.automaton.automaton.positions[1].predicate = 3;
  filtered.automaton.automaton.links.resize(1);
  filtered.automaton.automaton.links[0].kind = engine::AutomatonLink::Kind::EdgeWithPredicate;
  filtered.automaton.automaton.links[0].predicate = 1;
  std::vector<PlanStep> body;
  body.push_back(PlanStep{FilterStep{3, FilterPlacement::AfterPattern}});
  body.push_back(expand(false, std::nullopt, 0));

  struct Case {
    const char* what;
    PlanStep step;
    Slots expected;
  };
  const Case cases[] = {
      {"key lookup", seed(SeedStep::Source::KeyLookup, 3, 0), {0, 4}},
      {"index seed: its scalar operands", seed(SeedStep::Source::Index, index_seed, 0), {5, 6}},
      {"vector seed", seed(SeedStep::Source::Index, vector_seed, 0), {}},
      {"bound seed", seed(SeedStep::Source::Bound, 0, 11), {11}},
      {"scan", seed(SeedStep::Source::Scan, 0, 0), {}},
      {"expand", expand(false, std::nullopt, std::nullopt), {7}},
      {"expand into with both filters", expand(true, 0, 1), {7, 9, 3, 1, 2}},
      {"filter", PlanStep{FilterStep{1, FilterPlacement::AfterSeed}}, {1, 2}},
      {"project, a slot per column", PlanStep{ProjectStep{{0, 2, 0, 3}, 3}}, {3, 3, 0, 4}},
      {"path search: not its cost", PlanStep{search}, {2}},
      {"path search: node filters, then edge filters", PlanStep{filtered}, {2, 0, 4, 1, 2}},
      {"reach", PlanStep{reach}, {5, 3}},
      {"let", op(StageOp::Let{{{1, 10}, {0, 11}}}), {1, 2, 3}},
      {"unnest", op(StageOp::Unnest{3, 12}), {0, 4}},
      {"aggregate: keys then arguments, COUNT(*) none", op(aggregate), {0, 4, 3, 3}},
      {"sort",
       op(StageOp::Sort{{{3, false}, {0, true}}, {}, std::nullopt, std::nullopt}),
       {0, 4, 3}},
      {"distinct", op(StageOp::Distinct{}), {}},
      {"page", op(StageOp::Page{}), {}},
      {"optional apply", PlanStep{OptionalApplyStep{std::move(body), {}}}, {}},
      {"call apply, empty body", PlanStep{CallApplyStep{{}, {}, {}}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(step_read_slots(c.step, plan), c.expected) << c.what;

  std::vector<PlanStep> call_body;
  call_body.push_back(PlanStep{FilterStep{3, FilterPlacement::AfterPattern}});
  call_body.push_back(expand(false, std::nullopt, 0));
  EXPECT_EQ(step_read_slots(PlanStep{CallApplyStep{std::move(call_body), {}, {}}}, plan),
            (Slots{0, 4, 7, 3}));
  std::vector<PlanStep> exists_body;
  exists_body.push_back(PlanStep{FilterStep{3, FilterPlacement::AfterPattern}});
  EXPECT_EQ(step_read_slots(PlanStep{ExistsApplyStep{std::move(exists_body), 3, false}}, plan),
            (Slots{}));
  EXPECT_THROW(step_read_slots(seed(SeedStep::Source::Index, 5, 0), plan), kernel::Panic);
  EXPECT_THROW(step_read_slots(PlanStep{FilterStep{9, FilterPlacement::AfterSeed}}, plan),
               kernel::Panic);
}

TEST(GqlRowView, TheOverrideReplacesOneSlotOnly) {
  const std::vector<engine::GqlValue> row = {engine::GqlValue::integer(1),
                                             engine::GqlValue::integer(2)};
  const RowView plain = RowView::of(row);
  const engine::GqlValue element = engine::GqlValue::integer(40);
  const RowView folded = plain.with_override(1, element);
  EXPECT_EQ(&plain.read(1), &row[1]);
  EXPECT_EQ(&folded.read(1), &element);
  EXPECT_EQ(&folded.read(0), &row[0]);
  const engine::GqlValue other = engine::GqlValue::integer(41);
  EXPECT_EQ(&folded.with_override(0, other).read(1), &row[1]);
}

}  // namespace gql_read_slots_test

}  // namespace zorvial::lang
