/*
 * Chooses the road by the compiled statement's variant: a GQL plan goes straight to run_gql_rows
 * with its own parameters and the session's ef_search, while any other plan goes through sql.query
 * and ignores page_rows.
 */
#include "lang/src/api/cursor_rows.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "lang/src/gql/run/bind_plan.h"
#include "lang/src/statement/gql_statement.h"

namespace zorvial::lang {

QlResult<StatementOutcome> cursor_rows(SqlDatabase& sql, const PreparedPlan& plan,
                                       uint64_t page_rows) {
  const auto* gql = std::get_if<CompiledStatement::Gql>(&plan.compiled.value);
  if (gql == nullptr) return sql.query(plan);
  // The minimum is taken in 64 bits before narrowing; otherwise a size of 2^32 + 10 would become
  // 10 and pass as a small page.
  const auto rows_per_page =
      static_cast<uint32_t>(std::min<uint64_t>(page_rows, uint64_t{kMaxGqlPageRows} + 1));
  RowAnswer rows =
      ZV_TRY(run_gql_rows(sql.db(), *gql->plan.plan, gql->params, engine::StatementStop{},
                          sql.settings().ef_search, rows_per_page));
  return StatementOutcome{StatementOutcome::Rows{std::move(rows)}};
}

}  // namespace zorvial::lang
