// This folder: the schema changes of SQL: CREATE, ALTER and DROP of tables, indexes and schemas,
// edge tables and property graphs, each with its commit points.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/run/exec_context.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/sql/plan/write/write_plan.h"

namespace zorvial::lang {

// Runs a schema-change plan (CreateTable, AlterTable, CreateIndex, DropIndex, CreateSchema,
// DropSchema, DropTable, CreateEdgeTable, CreatePropertyGraph, DropPropertyGraph).
// REQUIRES: `plan` holds one of those variants.
[[nodiscard]] QlResult<StatementOutcome> execute_schema_change(const WritePlan& plan,
                                                               ExecContext& context);

}  // namespace zorvial::lang
