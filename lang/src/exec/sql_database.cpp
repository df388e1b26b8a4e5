/*
 * Passes an already compiled write plan to execute_write_plan together with the db_ and settings_
 * this object holds. The other entry points, sql, compile, run and query, leave their arguments
 * unused and return a not_built error that carries their own name, so their callers receive an
 * error value and no outcome.
 */
#include "lang/src/exec/sql_database.h"

#include "lang/src/compile/bind/compile_seams.h"
#include "lang/src/compile/exec/execute_write.h"
#include "lang/src/exec/prepared_plan.h"

namespace zorvial::lang {

QlResult<StatementOutcome> SqlDatabase::sql(std::string_view, std::vector<ParamValue>,
                                            const engine::QueryBudget&, const engine::Interrupt*) {
  return std::unexpected(not_built("SqlDatabase::sql"));
}

QlResult<PreparedPlan> SqlDatabase::compile(std::string_view, std::vector<ParamValue>,
                                            const engine::QueryBudget&, const engine::Interrupt*) {
  return std::unexpected(not_built("SqlDatabase::compile"));
}

QlResult<StatementOutcome> SqlDatabase::run(const PreparedPlan&, const engine::QueryBudget&,
                                            const engine::Interrupt*) {
  return std::unexpected(not_built("SqlDatabase::run"));
}

QlResult<StatementOutcome> SqlDatabase::query(const PreparedPlan&) {
  return std::unexpected(not_built("SqlDatabase::query"));
}

QlResult<StatementOutcome> SqlDatabase::execute_compiled(const WritePlan& plan,
                                                         std::span<const std::string> notices,
                                                         const engine::QueryBudget& budget,
                                                         const engine::Interrupt* interrupt) {
  // The result goes back unchanged, errors included. Notices are passed as a span, which owns
  // nothing, so the caller's strings must outlive this call.
  return execute_write_plan(db_, settings_, plan, notices, budget, interrupt);
}

}  // namespace zorvial::lang
