/*
 * Preparing a SELECT plan and running one for its rows both answer the same not_built error with
 * the same wording, and neither reads any of its arguments.
 */
#include "lang/src/compile/walk/run_select_plan.h"

#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

QlResult<engine::PreparedQuery> prepare_select_plan(engine::Database&, const SelectPlan&,
                                                    const ReadSettings&) {
  return std::unexpected(not_built("the SELECT plan walk"));
}

QlResult<RowAnswer> run_row_select(engine::Database&, const SelectPlan&, const ReadSettings&,
                                   const engine::StatementStop&) {
  return std::unexpected(not_built("the SELECT plan walk"));
}

}  // namespace zorvial::lang
