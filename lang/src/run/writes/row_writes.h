// This folder: the row writes of SQL: INSERT with ON CONFLICT, UPDATE and DELETE by key and by
// predicate, and the rows of edge tables. A write joins the writer's open transaction; its
// caller commits.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/run/exec_context.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/sql/plan/write/write_plan.h"

namespace zorvial::lang {

// Runs a row-write plan (Insert, UpdateKey, DeleteKey, UpdateWhere, DeleteWhere, InsertEdges,
// UpdateEdges, DeleteEdges) and answers the rows it wrote.
// REQUIRES: `plan` holds one of those variants.
[[nodiscard]] QlResult<StatementOutcome> execute_row_write(const WritePlan& plan,
                                                           ExecContext& context);

}  // namespace zorvial::lang
