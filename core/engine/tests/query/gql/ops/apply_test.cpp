// OptionalApply, ExistsApply and CallApply: rows per outer row, the binding_rows they charge,
// the one pull of EXISTS, and the memory a closed inner side gives back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/engine/src/query/gql/ops/apply_inner_side.h"
#include "core/engine/src/query/gql/ops/call_apply.h"
#include "core/engine/src/query/gql/ops/exists_apply.h"
#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/engine/src/query/gql/ops/optional_apply.h"
#include "core/engine/src/query/gql/ops/unnest.h"
#include "core/engine/tests/query/gql/gql_plans.h"

namespace zorvial::engine::testing {
namespace gql_apply_test {

// An inner side that takes the lent row and yields it `row[count_slot]` times, writing 0, 1, ...
// into `out_slot`; it charges nothing.
class FanOut final : public Operator {
 public:
  FanOut(uint16_t count_slot, uint16_t out_slot) : count_slot_(count_slot), out_slot_(out_slot) {}
  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    if (ctx.lent) {
      row_ = std::move(*ctx.lent);
      ctx.lent.reset();
      given_ = 0;
    }
    if (!row_ || given_ >= row_->at(count_slot_).as_int()) {
      row_.reset();
      return std::nullopt;
    }
    GqlRow out = *row_;
    out[out_slot_] = gint(given_++);
    return out;
  }

 private:
  uint16_t count_slot_, out_slot_;
  std::optional<GqlRow> row_;
  int64_t given_ = 0;
};

// An inner side that would give `rows` rows (made as pulled) and counts its pulls.
class Counting final : public Operator {
 public:
  Counting(uint64_t rows, std::shared_ptr<uint64_t> pulls)
      : rows_(rows), pulls_(std::move(pulls)) {}
  QResult<std::optional<GqlRow>> next(ExecCtx&) override {
    if (++*pulls_ > rows_) return std::nullopt;
    return GqlRow{gint(static_cast<int64_t>(*pulls_))};
  }

 private:
  uint64_t rows_;
  std::shared_ptr<uint64_t> pulls_;
};

// An inner side that holds `bytes` of sort_bytes when first pulled, yields the lent row once,
// and never gives the bytes back: only its apply's close can.
class Hoarder final : public Operator {
 public:
  explicit Hoarder(uint64_t bytes) : bytes_(bytes) {}
  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    ZV_TRY(carry_held(ctx, held_));
    if (!ctx.lent) return std::nullopt;
    ZV_TRY(hold_memory(ctx, held_, BudgetResource::SortBytes, bytes_));
    std::optional<GqlRow> row = std::move(ctx.lent);
    ctx.lent.reset();
    return row;
  }

 private:
  uint64_t bytes_;
  HeldMemory held_;
};

// An outer source that notes the page's sort_bytes holding at each of its pulls.
class Watching final : public Operator {
 public:
  Watching(OperatorPtr input, std::vector<uint64_t>& seen)
      : input_(std::move(input)), seen_(seen) {}
  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    seen_.push_back(ctx.work.current(BudgetResource::SortBytes));
    return input_->next(ctx);
  }

 private:
  OperatorPtr input_;
  std::vector<uint64_t>& seen_;
};

class GqlApplyTest : public GqlOpsTest {};

TEST_F(GqlApplyTest, OptionalApplyGivesInnerRowsOrTheOuterRowWithNulls) {
  // Outer rows (count, x, tag): the inner side gives `count` rows numbering slot 1.
  std::vector<GqlRow> outer = {row_of({gint(0), gtext("kept?"), gtext("a")}),
                               row_of({gint(3), gnull(), gtext("b")}),
                               row_of({gint(0), gint(9), gtext("c")})};
  const std::vector<uint16_t> null_slots = {1};
  {
    auto source = test_source(outer, false);
    OperatorPtr apply =
        make_optional_apply(std::move(source.op), std::make_unique<FanOut>(0, 1), null_slots);
    GqlRun run(db(), host_);
    ExecCtx& ctx = run.page();
    std::vector<GqlRow> rows;
    std::vector<uint64_t> charged;  // binding_rows after each row
    while (auto row = apply->next(ctx).value()) {
      rows.push_back(std::move(*row));
      charged.push_back(run.budget().current(BudgetResource::BindingRows));
    }
    EXPECT_TRUE(rows_equal(
        rows, {row_of({gint(0), gnull(), gtext("a")}), row_of({gint(3), gint(0), gtext("b")}),
               row_of({gint(3), gint(1), gtext("b")}), row_of({gint(3), gint(2), gtext("b")}),
               row_of({gint(0), gnull(), gtext("c")})}));
    // One binding row per unmatched outer row; the three inner rows charge nothing here.
    EXPECT_EQ(charged, (std::vector<uint64_t>{1, 1, 1, 1, 2}));
    EXPECT_FALSE(ctx.lent.has_value());
  }
}

TEST_F(GqlApplyTest, OptionalApplyThroughPlansOverUnnest) {
  // OPTIONAL over FOR x IN slot 0: lists of three, none and NULL.
  auto list_of = [](std::vector<GqlValue> items) {
    return GqlValue::list(std::move(items), GqlType(GqlType::Kind::Int)).value();
  };
  std::vector<GqlRow> outer = {row_of({list_of({gint(1), gint(2), gint(3)}), gnull()}),
                               row_of({list_of({}), gnull()}), row_of({gnull(), gtext("stays?")})};
  PlanPtr inner = OperatorPlan::make(UnnestNode{argument_plan(2), host_.slot(0), 1});
  Result<BuiltOperator> built =
      build_operator(*inner, {}, BuildPosition::ApplyInner, ApplyKind::Optional, 2);
  ASSERT_TRUE(built.has_value());
  auto source = test_source(outer, false);
  const std::vector<uint16_t> null_slots = {1};
  OperatorPtr apply = make_optional_apply(std::move(source.op), std::move(built->op), null_slots);
  GqlRun run(db(), host_);
  auto rows = run.run(*apply, 1);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 5u);
  for (int64_t element = 1; element <= 3; ++element)
    EXPECT_TRUE(same_value((*rows)[element - 1][1], gint(element)));
  EXPECT_TRUE((*rows)[3][1].is_null());
  EXPECT_TRUE((*rows)[4][1].is_null());
  EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
}

TEST_F(GqlApplyTest, OptionalApplyFailsAtTheBindingRowsLimit) {
  auto source = test_source(int_rows({0, 0, 0}), false);
  const std::vector<uint16_t> no_slots;
  OperatorPtr apply =
      make_optional_apply(std::move(source.op), std::make_unique<FanOut>(0, 0), no_slots);
  GqlRun run(db(), host_);
  run.limits.binding_rows = 2;
  auto rows = run.run(*apply);
  EXPECT_TRUE(budget_exceeded(rows, BudgetResource::BindingRows));
}

TEST_F(GqlApplyTest, ExistsPullsItsInnerSideOnce) {
  // The inner side could give a million rows; the outer row needs one.
  PlanPtr plan = filter_plan(argument_plan(1), host_.constant(GqlValue::boolean(true)));
  auto pulls = std::make_shared<uint64_t>(0);
  ApplyInnerSide inner = build_apply_inner_side(*plan, {}, ApplyKind::Exists, 1).value();
  inner.op = std::make_unique<Counting>(1000000, pulls);
  auto source = test_source(int_rows({7}), false);
  OperatorPtr exists = make_exists_apply(std::move(source.op), std::move(inner), ExistsMode{});
  GqlRun run(db(), host_);
  auto rows = run.run(*exists);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows_equal(*rows, int_rows({7})));
  EXPECT_EQ(*pulls, 1u);
}

TEST_F(GqlApplyTest, ExistsModesOverAFilteredInnerSide) {
  // The inner side is Filter(slot 0 is even) over the lent row, rebuilt for every outer row.
  uint32_t even = host_.add([](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
    return GqlValue::boolean(row[0].as_int() % 2 == 0);
  });
  struct {
    const char* name;
    ExistsMode mode;
    std::vector<GqlRow> expected;
  } cases[] = {
      {"exists",
       ExistsMode{ExistsMode::Kind::KeepWhen, true, 0},
       {row_of({gint(2), gnull()}), row_of({gint(4), gnull()})}},
      {"not exists",
       ExistsMode{ExistsMode::Kind::KeepWhen, false, 0},
       {row_of({gint(1), gnull()}), row_of({gint(3), gnull()})}},
      {"into slot 1",
       ExistsMode{ExistsMode::Kind::ExistsSlot, true, 1},
       {row_of({gint(1), GqlValue::boolean(false)}), row_of({gint(2), GqlValue::boolean(true)}),
        row_of({gint(3), GqlValue::boolean(false)}), row_of({gint(4), GqlValue::boolean(true)})}},
  };
  for (const auto& c : cases) {
    std::vector<GqlRow> outer;
    for (int64_t v = 1; v <= 4; ++v) outer.push_back(row_of({gint(v), gnull()}));
    RowsPlan source = rows_plan(host_, outer);
    PlanPtr plan =
        exists_apply_plan(std::move(source.plan), filter_plan(argument_plan(2), even), c.mode);
    BuiltOperator built = build_root(*plan).value();
    GqlRun run(db(), host_);
    auto rows = run.run(*built.op, 1);
    ASSERT_TRUE(rows.has_value()) << c.name;
    EXPECT_TRUE(rows_equal(*rows, c.expected)) << c.name;
    EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{}) << c.name;
  }
}

TEST_F(GqlApplyTest, CallBodyWithOrderByLimitOneGivesEachOuterRowItsFirst) {
  // CALL { FOR x IN slot 0 ORDER BY x DESC LIMIT 1 RETURN x } into slot 1; the second outer row's
  // list is empty and its row disappears.
  auto list_of = [](std::vector<int64_t> items) {
    std::vector<GqlValue> values;
    for (int64_t v : items) values.push_back(gint(v));
    return GqlValue::list(std::move(values), GqlType(GqlType::Kind::Int)).value();
  };
  std::vector<GqlRow> outer = {row_of({list_of({3, 9, 4}), gnull(), gtext("a")}),
                               row_of({list_of({}), gnull(), gtext("b")}),
                               row_of({list_of({5, 1, 7, 7, 2}), gnull(), gtext("c")})};
  // The LIMIT right over the Sort bounds it; through a Filter the Sort keeps every row, and
  // what it still holds when the LIMIT is met is given back before the next outer pull.
  auto body_of = [&](bool through_filter) {
    PlanPtr sort = sort_plan(OperatorPlan::make(UnnestNode{argument_plan(3), host_.slot(0), 1}),
                             {descending(host_.slot(1))});
    if (through_filter)
      sort = filter_plan(std::move(sort), host_.constant(GqlValue::boolean(true)));
    return project_plan(page_plan(std::move(sort), no_count(), literal_count(1)), {host_.slot(1)},
                        1);
  };
  std::vector<GqlRow> expected = {row_of({list_of({3, 9, 4}), gint(9), gtext("a")}),
                                  row_of({list_of({5, 1, 7, 7, 2}), gint(7), gtext("c")})};
  for (auto [through_filter, page_rows] :
       {std::pair{false, uint64_t{1}}, std::pair{false, uint64_t{8192}},
        std::pair{true, uint64_t{1}}, std::pair{true, uint64_t{8192}}}) {
    PlanPtr body = body_of(through_filter);
    std::vector<uint64_t> seen;
    auto source = test_source(outer, false);
    const std::vector<uint16_t> output_slots = {1};
    ApplyInnerSide inner = build_apply_inner_side(*body, {}, ApplyKind::Call, 3).value();
    OperatorPtr call = make_call_apply(std::make_unique<Watching>(std::move(source.op), seen),
                                       std::move(inner), output_slots);
    GqlRun run(db(), host_);
    auto rows = run.run(*call, page_rows);
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows_equal(*rows, expected));
    for (uint64_t held : seen) EXPECT_EQ(held, 0u);
    EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
  }
}

TEST_F(GqlApplyTest, CallCloseGivesBackWhatTheInnerTreeStillHeld) {
  // The first outer row's inner tree holds 1000 sort_bytes it never releases; the rebuilt trees
  // for the later rows (plain Projects) hold nothing. Each outer pull sees the holding at 0.
  PlanPtr body = project_plan(argument_plan(1), {host_.slot(0)}, 1);
  ApplyInnerSide inner = build_apply_inner_side(*body, {}, ApplyKind::Call, 1).value();
  inner.op = std::make_unique<Hoarder>(1000);
  std::vector<uint64_t> seen;
  auto source = test_source(int_rows({1, 2, 3}), false);
  const std::vector<uint16_t> output_slots = {0};
  OperatorPtr call = make_call_apply(std::make_unique<Watching>(std::move(source.op), seen),
                                     std::move(inner), output_slots);
  GqlRun run(db(), host_);
  ExecCtx& ctx = run.page();
  std::vector<GqlRow> rows = drain(*call, ctx).value();
  EXPECT_TRUE(rows_equal(rows, int_rows({1, 2, 3})));
  EXPECT_EQ(seen, (std::vector<uint64_t>{0, 0, 0, 0}));
  EXPECT_EQ(run.budget().peak(BudgetResource::SortBytes), 1000u);
  // One binding row per row made.
  EXPECT_EQ(run.budget().current(BudgetResource::BindingRows), 3u);
}

TEST_F(GqlApplyTest, ABodyStillHoldingAcrossPagesIsReleasedOnlyOnItsPage) {
  // The Hoarder holds on page 1 and yields there; the CALL row leaves on page 1. On page 2 the
  // body ends and the apply closes it: the holding it carried into page 2 is given back there.
  PlanPtr body = project_plan(argument_plan(1), {host_.slot(0)}, 1);
  ApplyInnerSide inner = build_apply_inner_side(*body, {}, ApplyKind::Call, 1).value();
  inner.op = std::make_unique<Hoarder>(500);
  auto source = test_source(int_rows({1, 2}), false);
  const std::vector<uint16_t> output_slots = {0};
  OperatorPtr call = make_call_apply(std::move(source.op), std::move(inner), output_slots);
  GqlRun run(db(), host_);
  auto rows = run.run(*call, 1);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows_equal(*rows, int_rows({1, 2})));
  EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
}

TEST_F(GqlApplyTest, RebuildErrorsAndInnerErrorsSurface) {
  // A language error in the body surfaces at the outer row that ran it, unchanged.
  uint32_t fails_on_2 = host_.add([](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
    if (row[0].as_int() == 2)
      return std::unexpected(FakeHost::language_error("22012: division by zero"));
    return row[0];
  });
  RowsPlan source = rows_plan(host_, int_rows({1, 2, 3}));
  PlanPtr plan =
      call_apply_plan(std::move(source.plan), project_plan(argument_plan(1), {fails_on_2}, 1), {0});
  BuiltOperator built = build_root(*plan).value();
  GqlRun run(db(), host_);
  ExecCtx& ctx = run.page();
  auto first = built.op->next(ctx);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ(invalid_input_message(built.op->next(ctx)), "22012: division by zero");
}

}  // namespace gql_apply_test
}  // namespace zorvial::engine::testing
