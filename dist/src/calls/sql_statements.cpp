/*
 * Runs the one-shot query, execute and explain calls against a handle. Query and execute take a
 * plan from the cache first, work inside a read view or a write, and give the plan back only after
 * that has ended in success. Errors leave by early return, so a failed call gives no plan back.
 * Explain goes straight to the read view and never touches the cache.
 */
#include "dist/src/calls/sql_statements.h"

#include <utility>

#include "core/kernel/src/base/panic.h"
#include "dist/src/calls/service_execute.h"
#include "dist/src/calls/sql_answers.h"
#include "dist/src/plans/handle_plans.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {
namespace {

using lang::StatementOutcome;

// A rows answer with the plan that gave it, to go back to the cache once the view is released.
struct QueryAnswer {
  std::string json;
  lang::PreparedPlan plan;
};

}  // namespace

std::optional<DbError> query_kind_refusal(const lang::PreparedPlan& plan, std::string_view sql) {
  // The outcome the kind would answer, so that the refusal reads as query_result's.
  std::optional<StatementOutcome> refused_shape = lang::query_refused_shape(plan);
  if (!refused_shape) return std::nullopt;
  auto answer = query_result(std::move(*refused_shape), sql);
  // Only Written and Plan shapes are expected here, and query_result refuses both, so an answer
  // with rows means a broken contract between the two functions and not bad input.
  if (answer) kernel::panic("query_result refuses every Written and Plan outcome");
  return std::move(answer).error();
}

DbResult<std::string> query_statement(Db& db, std::string_view sql,
                                      std::vector<lang::ParamValue> params) {
  HandlePlanCache& cache = plan_cache_of(db);
  lang::CachedPlan cached = lang::take_cached_plan(cache, sql);
  auto answer = db.read_sql(
      [&](lang::SqlDatabase& database) -> DbResult<QueryAnswer> {
        auto plan = lang::ready_plan(database, sql, cached, std::move(params));
        if (!plan) return std::unexpected(DbError(std::move(plan).error()));
        // Checked before the plan runs, so a write statement is refused without having written
        // anything.
        if (auto refusal = query_kind_refusal(*plan, sql))
          return std::unexpected(std::move(*refusal));
        auto outcome = database.query(*plan);
        if (!outcome) return std::unexpected(DbError(std::move(outcome).error()));
        auto rows = query_result(std::move(*outcome), sql);
        if (!rows) return std::unexpected(std::move(rows).error());
        // The JSON text is finished while the view is still held; only the text and the plan leave
        // it.
        return QueryAnswer{rows_to_json_text(*rows), std::move(*plan)};
      },
      "zorvial_query");
  if (!answer) return std::unexpected(std::move(answer).error());
  lang::give_back_plan(cache, sql, cached.generation, std::move(answer->plan));
  return std::move(answer->json);
}

DbResult<uint64_t> execute_statement(Db& db, std::string_view sql,
                                     std::vector<lang::ParamValue> params) {
  HandlePlanCache& cache = plan_cache_of(db);
  lang::CachedPlan cached = lang::take_cached_plan(cache, sql);
  DbResult<uint64_t> count = db.write(
      [&](WriterGuard& guard) {
        // False means no explicit transaction, so a schema change is not refused on that ground.
        // The address of `cached` lets service_execute use the taken plan and leave one behind.
        return service_execute(guard, sql, std::move(params), false, &cached);
      },
      "zorvial_execute");
  // Both tests are needed: the write as a whole must have succeeded, and a plan must have been
  // left in `cached`.
  if (count && cached.plan)
    lang::give_back_plan(cache, sql, cached.generation, std::move(*cached.plan));
  return count;
}

DbResult<std::string> explain_sql(Db& db, std::string_view sql,
                                  std::vector<lang::ParamValue> params) {
  return db.read_sql(
      [&](lang::SqlDatabase& database) -> DbResult<std::string> {
        auto text = lang::explain_statement(database, sql, std::move(params));
        if (!text) return std::unexpected(DbError(std::move(text).error()));
        return std::move(*text);
      },
      "zorvial_explain");
}

}  // namespace zorvial::dist
