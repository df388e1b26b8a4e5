// Aggregate SELECTs compiled from SQL and run end to end: groups in key order with their cells
// in output order, the WHERE filters applied, LIMIT holding for every shape (the count-only one
// included), and the planner's and the run's errors as SQL callers see them.
#include "lang/src/run/run_aggregate_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lang/tests/run/walk_fixture.h"

namespace zorvial::lang {
namespace run_aggregate_plan_test {

class RunAggregate : public testing::WalkFixture {
 protected:
  // Compiles the SQL and runs the plan in one go. The default stop carries no interrupt flag, so
  // just the test that passes one can be cancelled.
  QlResult<RowAnswer> run(std::string_view sql, const engine::StatementStop& stop = {}) {
    const AggregatePlan plan = aggregate_plan(sql);
    return run_aggregate_plan(db(), plan, stop);
  }

  std::vector<std::vector<RowValue>> rows_of(std::string_view sql) {
    auto answer = run(sql);
    // Records the failure and goes on, since an ASSERT cannot be used in a function that returns a
    // value. The caller then gets an empty list, but a LIMIT 0 case that expects no rows still
    // fails through this line.
    EXPECT_TRUE(answer) << sql << ": " << answer.error().display();
    std::vector<std::vector<RowValue>> rows;
    if (answer)
      for (const AnswerRow& row : answer->rows) {
        // A group stands for several rows of the table, so it must not carry the id of one of
        // them.
        EXPECT_FALSE(row.id) << sql;
        rows.push_back(row.values);
      }
    return rows;
  }
};

using Rows = std::vector<std::vector<RowValue>>;

RowValue text(const char* value) { return RowValue::text(value); }
RowValue whole(int64_t value) { return RowValue::integer(value); }

TEST_F(RunAggregate, GroupsInKeyOrderWithCellsInOutputOrder) {
  auto answer = run("SELECT count(*) AS c, name FROM t GROUP BY name");
  ASSERT_TRUE(answer) << answer.error().display();
  // Cells follow the SELECT list, count first, while the groups are sorted by name, the second
  // cell.
  EXPECT_EQ(answer->columns, (std::vector<std::string>{"c", "name"}));
  EXPECT_EQ(rows_of("SELECT count(*) AS c, name FROM t GROUP BY name"),
            (Rows{{whole(1), text("w")},
                  {whole(2), text("x")},
                  {whole(1), text("y")},
                  {whole(1), text("z")}}));
  // The filter works before grouping. The one row named y has a = 1, so its group vanishes instead
  // of appearing with an empty max.
  EXPECT_EQ(rows_of("SELECT name, max(a) FROM t WHERE a > 1 GROUP BY name"),
            (Rows{{text("w"), whole(4)}, {text("x"), whole(5)}, {text("z"), whole(2)}}));
  EXPECT_EQ(rows_of("SELECT count(*) FROM t WHERE a > 2"), (Rows{{whole(3)}}));
  // The two counts, 3 and 2, add up to the five rows of the groups above, so no row lacks a value
  // for `a`.
  EXPECT_EQ(rows_of("SELECT count(*) FROM t WHERE NOT (a > 2)"), (Rows{{whole(2)}}));
}

TEST_F(RunAggregate, LimitHoldsForEveryShape) {
  struct Case {
    const char* sql;
    size_t rows;
  };
  // The limit counts result rows, not the rows that are read. A count without GROUP BY has one
  // result row even over five inputs: LIMIT 1 keeps it and LIMIT 0 drops it, with or without a
  // filter or a second aggregate.
  const Case cases[] = {
      {"SELECT name, count(*) FROM t GROUP BY name LIMIT 2", 2},
      {"SELECT name, count(*) FROM t GROUP BY name LIMIT 0", 0},
      {"SELECT count(*) FROM t", 1},
      {"SELECT count(*) FROM t LIMIT 1", 1},
      {"SELECT count(*) FROM t LIMIT 0", 0},
      {"SELECT count(*), sum(a) FROM t LIMIT 0", 0},
      {"SELECT count(*) FROM t WHERE a > 2 LIMIT 0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(rows_of(c.sql).size(), c.rows) << c.sql;
}

TEST_F(RunAggregate, PlanningAndRunErrorsReachTheCaller) {
  std::string where = "a = 1";
  // One condition to begin with and 64 more make 65, the first number over the cap. Repeating the
  // same condition works because equal conjuncts are counted separately.
  for (int conjunct = 0; conjunct < 64; ++conjunct) where += " AND a = 1";
  auto refused = run("SELECT count(*) FROM t WHERE " + where);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "engine: InvalidInput(\"query has more than 64 filters\")");

  engine::InterruptFlag cancel;
  // Raised before the run starts, so the outcome does not depend on timing. The stop holds the
  // flag's address, so the flag has to outlive the call.
  cancel.raise();
  auto cancelled =
      run("SELECT name, sum(n) FROM t GROUP BY name", engine::StatementStop{&cancel, std::nullopt});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().display(), "engine: Cancelled");
}

}  // namespace run_aggregate_plan_test
}  // namespace zorvial::lang
