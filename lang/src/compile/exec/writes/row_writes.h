// This folder: the row writes of SQL: INSERT with ON CONFLICT, UPDATE and DELETE by key and by
// predicate, and the rows of edge tables. A write joins the writer's open transaction; its
// caller commits.
#pragma once

#include "lang/src/compile/exec/frame/exec_context.h"
#include "lang/src/compile/exec/frame/statement_outcome.h"
#include "lang/src/compile/write/write_plan.h"
#include "lang/src/lexer/ql_error.h"

namespace zorvial::lang {

// Runs a row-write plan (Insert, UpdateKey, DeleteKey, UpdateWhere, DeleteWhere, InsertEdges,
// UpdateEdges, DeleteEdges) and answers the rows it wrote.
// REQUIRES: `plan` holds one of those variants.
[[nodiscard]] QlResult<StatementOutcome> execute_row_write(const WritePlan& plan,
                                                           ExecContext& context);

}  // namespace zorvial::lang
