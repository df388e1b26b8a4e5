// The aggregate SELECT road: an AggregatePlan's filters as engine filters, planned and executed
// by the engine's aggregate executor, its answer rows in output order.
#pragma once

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/run/row_answer.h"
#include "lang/src/sql/plan/select/aggregate_plan.h"

namespace zorvial::lang {

// The engine's plan of `plan`: its filters translated, the aggregate checked; nothing is read.
[[nodiscard]] QlResult<engine::AggregatePlan> prepare_aggregate_plan(engine::Database& db,
                                                                     const AggregatePlan& plan);

[[nodiscard]] QlResult<RowAnswer> run_aggregate_plan(engine::Database& db,
                                                     const AggregatePlan& plan,
                                                     const engine::StatementStop& stop);

}  // namespace zorvial::lang
