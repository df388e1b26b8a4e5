// The row SELECT road: a SelectPlan prepared into the engine's query (its filters as engine
// filters, its order, limit and projection) and run, every candidate projected into an answer
// row. Engine errors reach the caller through sql_error_from_engine.
#pragma once

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/run/read_settings.h"
#include "lang/src/run/row_answer.h"
#include "lang/src/sql/plan/select/select_plan.h"

namespace zorvial::lang {

// The prepared engine query of `plan`; nothing is read. A predicated write prepares its
// candidates so, from a plan holding its filters and collection and no limit.
[[nodiscard]] QlResult<engine::PreparedQuery> prepare_select_plan(engine::Database& db,
                                                                  const SelectPlan& plan,
                                                                  const ReadSettings& settings);

// Every answer row of `plan`, in the plan's order, under the statement's interrupt and deadline.
[[nodiscard]] QlResult<RowAnswer> run_row_select(engine::Database& db, const SelectPlan& plan,
                                                 const ReadSettings& settings,
                                                 const engine::StatementStop& stop);

}  // namespace zorvial::lang
