// CREATE SCHEMA and DROP SCHEMA: each commits first, changes the schema record and commits.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/run/exec_context.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/sql/plan/write/write_plan.h"

namespace zorvial::lang {

// Written 0. Errors: the engine's (AlreadyExists, the schema-name refusals).
[[nodiscard]] QlResult<StatementOutcome> run_create_schema(const WritePlan::CreateSchema& plan,
                                                           ExecContext& context);

// Written 0. Errors: the engine's ("schema `public` cannot be dropped", "schema `{}` does not
// exist", "schema `{}` still holds `{}`: ...").
[[nodiscard]] QlResult<StatementOutcome> run_drop_schema(const WritePlan::DropSchema& plan,
                                                         ExecContext& context);

}  // namespace zorvial::lang
