#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "dist/src/calls/sql_answers.h"
#include "dist/src/plans/handle_plans.h"
#include "dist/tests/support/sql_exports_fixture.h"

namespace zorvial::dist::testing {
namespace sql_plans_test {

// A plan taken from the cache, then a catalog change before the taking call enters its view
// (the race of a call waiting for the writer that drops and recreates its table): the view
// finds the generation moved and compiles afresh, answering the new table's rows.
TEST(SqlPlans, APlanTakenBeforeACatalogChangeIsNotRunInTheView) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    SqlHandle h(service);
    const std::string text = "SELECT n FROM t WHERE k = $1";
    h.ok("CREATE TABLE t (k TEXT PRIMARY KEY, n INT)");
    h.ok("INSERT INTO t (k, n) VALUES ('a', 1)");
    ASSERT_EQ(h.query(text, R"(["a"])"), R"([{"n":1}])");
    ASSERT_EQ(h.cached_texts(), std::vector<std::string>{text});

    lang::CachedPlan taken = lang::take_cached_plan(plan_cache_of(h.handle()), text);
    ASSERT_TRUE(taken.plan.has_value());
    const uint64_t taken_under = taken.generation;
    h.ok("DROP TABLE t");
    h.ok("CREATE TABLE t (k TEXT PRIMARY KEY, m INT, n INT)");
    h.ok("INSERT INTO t (k, m, n) VALUES ('a', 7, 2)");

    auto answer = h.handle().read_sql([&](lang::SqlDatabase& sql) -> DbResult<std::string> {
      auto plan =
          lang::ready_plan(sql, text, taken, {lang::ParamValue{lang::ParamValue::Text{"a"}}});
      if (!plan) return std::unexpected(DbError(std::move(plan).error()));
      auto outcome = sql.query(*plan);
      if (!outcome) return std::unexpected(DbError(std::move(outcome).error()));
      auto rows = query_result(std::move(*outcome), text);
      if (!rows) return std::unexpected(std::move(rows).error());
      return rows_to_json_text(*rows);
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, R"([{"n":2}])");
    EXPECT_GT(taken.generation, taken_under);
    EXPECT_FALSE(taken.plan.has_value());
  }
}

}  // namespace sql_plans_test
}  // namespace zorvial::dist::testing
