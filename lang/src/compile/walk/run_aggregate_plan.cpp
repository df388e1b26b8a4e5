/*
 * Answers every aggregate plan with the not_built error before the database, the plan or the stop
 * is read.
 */
#include "lang/src/compile/walk/run_aggregate_plan.h"

#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

QlResult<RowAnswer> run_aggregate_plan(engine::Database&, const AggregatePlan&,
                                       const engine::StatementStop&) {
  return std::unexpected(not_built("the aggregate plan walk"));
}

}  // namespace zorvial::lang
