// The write pass over a prepared query whose driver does not answer every filter, or whose
// driver is neither an entity scan nor a scalar walk: the rows it deletes or rewrites are
// exactly the rows the select loop answers for the same query, over several batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <expected>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/query/dml/dml_pass.h"
#include "core/engine/src/query/exec/run/select_loop.h"
#include "core/engine/tests/query/query_fixture.h"
#include "core/engine/tests/support/counting_interrupt.h"

namespace zorvial::engine::testing {
namespace dml_pass_query_test {

using Sequences = std::set<uint64_t>;

struct SequenceOf {
  std::expected<uint64_t, Error> project_row(const PageRow& row) const { return row.sequence; }
};

struct Case {
  const char* name;
  std::vector<FilterSpec> filters;
  DriverRequest driver = DriverRequest::automatic();
};

class DmlPassQueryTest : public QueryFixture {
 protected:
  // 900 rows: a = i % 7, b = i, points on a 40 x 30 grid around (0, 0), every third row's nick
  // "red fox", the others "blue whale".
  void fill() {
    for (int i = 0; i < 900; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "k%04d", i);
      put(key, i % 7, i, (i % 40) - 20.0, ((i / 40) % 30) - 15.0,
          i % 3 == 0 ? "red fox" : "blue whale");
    }
    commit();
  }

  Sequences selected(const std::vector<FilterSpec>& filters,
                     DriverRequest driver = DriverRequest::automatic()) {
    auto prepared = prepare(spec(filters, {OrderSpec::EntityId{}}, std::nullopt, driver));
    EXPECT_TRUE(prepared) << refusal(prepared);
    if (!prepared) return {};
    auto rows = run_select(SequenceOf{}, *prepared);
    EXPECT_TRUE(rows) << rows.error().display();
    return rows ? Sequences(rows->begin(), rows->end()) : Sequences{};
  }
  Sequences live() { return selected({}); }
  Sequences tagged() {
    return selected({FilterSpec::scalar(t_, ScalarFilter::eq(ScalarValue::of_text("hit")))});
  }

  DmlPassSpec pass(DmlKind kind) const {
    DmlPassSpec spec;
    spec.collection = places_;
    spec.kind = kind;
    spec.edge_mode = EdgeMode::Cascade;
    if (kind == DmlKind::Update) spec.set = {SetItem{"t", JsonValue("hit")}};
    return spec;
  }
  // The pass over the query of `c`, prepared as a predicated statement prepares it.
  Result<DmlPassOutcome> run_pass(const Case& c, DmlKind kind, QueryBudget budget = {},
                                  const Interrupt* interrupt = nullptr) {
    auto prepared = prepare(spec(c.filters, {OrderSpec::Driver{}}, std::nullopt, c.driver));
    if (!prepared) return std::unexpected(prepared.error().to_error());
    return apply_dml_pass(db(), *prepared, pass(kind), budget, interrupt);
  }

  std::vector<Case> cases() const {
    return {
        {"point driver", {FilterSpec::point(loc_, PointFilter::bbox(-12, 12, -10, 10))}},
        {"text driver", {FilterSpec::text(nick_, "fox", TextMode::Any)}},
        {"text driver, scalar residual",
         {FilterSpec::text(nick_, "whale", TextMode::Any), eq(a_, 3)}},
        {"scalar driver, scalar residual", {eq(a_, 2), range(b_, incl(100), excl(800))}},
        {"scan, residual", {eq(a_, 4)}, DriverRequest::entities()},
        {"scan, disjunction",
         {FilterSpec{FilterSpec::Union{{eq(a_, 1), eq(a_, 5)}}}},
         DriverRequest::entities()},
        {"point driver, negated residual",
         {FilterSpec::point(loc_, PointFilter::bbox(-20, 0, -15, 15)),
          FilterSpec::complement(eq(a_, 0))}},
    };
  }
};

TEST_F(DmlPassQueryTest, DeletesWhatTheSelectLoopAnswers) {
  fill();
  const Sequences before = live();
  ASSERT_EQ(before.size(), 900u);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Sequences expected = selected(c.filters, c.driver);
    ASSERT_FALSE(expected.empty());
    auto ran = run_pass(c, DmlKind::Delete);
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_EQ(ran->rows_written, expected.size());
    EXPECT_TRUE(ran->completed);
    Sequences left;
    std::ranges::set_difference(before, expected, std::inserter(left, left.end()));
    EXPECT_EQ(live(), left);
    EXPECT_TRUE(selected(c.filters, c.driver).empty());
    rollback();
  }
}

TEST_F(DmlPassQueryTest, UpdatesWhatTheSelectLoopAnswers) {
  fill();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Sequences expected = selected(c.filters, c.driver);
    auto ran = run_pass(c, DmlKind::Update);
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_EQ(ran->rows_written, expected.size());
    EXPECT_EQ(tagged(), expected);
    EXPECT_EQ(live().size(), 900u);
    rollback();
  }
}

TEST_F(DmlPassQueryTest, BudgetsAndRefusalsHoldOnThePageWalk) {
  fill();
  const Case text = cases()[1];  // 300 rows
  // rows_written stops the pass uncompleted at the limit.
  QueryBudget budget;
  budget.rows_written = 280;
  auto stopped = run_pass(text, DmlKind::Delete, budget);
  ASSERT_TRUE(stopped) << stopped.error().display();
  EXPECT_EQ(stopped->rows_written, 280u);
  EXPECT_FALSE(stopped->completed);
  EXPECT_EQ(live().size(), 620u);
  rollback();

  // An UPDATE of the column the text driver rides is refused before any write.
  auto prepared = prepare(spec(text.filters, {OrderSpec::Driver{}}));
  ASSERT_TRUE(prepared);
  DmlPassSpec rewrite = pass(DmlKind::Update);
  rewrite.set = {SetItem{"nick", JsonValue("fox")}};
  auto refused = apply_dml_pass(db(), *prepared, rewrite, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message().substr(0, 54),
            "UPDATE ... SET `nick`: the candidates ride index `nick");
  EXPECT_FALSE(db().poisoned());

  // A raised interrupt stops the pass within its first batch.
  CountingInterrupt interrupt(1);
  auto cancelled = run_pass(text, DmlKind::Update, {}, &interrupt);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), Error::Kind::Cancelled);
  EXPECT_TRUE(tagged().empty());
  rollback();

  // A query over another collection is refused.
  DmlPassSpec elsewhere = pass(DmlKind::Delete);
  elsewhere.collection = CollectionId{places_.value + 100};
  auto other = apply_dml_pass(db(), *prepared, elsewhere, {});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().display(),
            "InvalidInput(\"the write pass's collection is not the one its query reads\")");
}

}  // namespace dml_pass_query_test
}  // namespace zorvial::engine::testing
