#include "lang/src/exec/prepared_plan.h"

#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

bool PreparedPlan::serves_again() const { return false; }

bool PreparedPlan::changes_catalog() const { return false; }

std::optional<std::string_view> PreparedPlan::transaction_word() const { return std::nullopt; }

QlResult<void> PreparedPlan::rebind(SqlDatabase&, std::vector<ParamValue>) {
  return std::unexpected(not_built("PreparedPlan::rebind"));
}

QlResult<void> PreparedPlan::recompile(SqlDatabase&, std::vector<ParamValue>) {
  return std::unexpected(not_built("PreparedPlan::recompile"));
}

engine::QueryBudget unlimited_budget() { return engine::QueryBudget{}; }

QlResult<PreparedPlan> prepare_sql(SqlDatabase&, std::string_view, std::vector<ParamValue>,
                                   const engine::QueryBudget&) {
  return std::unexpected(not_built("prepare_sql"));
}

}  // namespace zorvial::lang
