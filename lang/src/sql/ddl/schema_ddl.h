// CREATE SCHEMA and DROP SCHEMA. Whether the schema exists, read in the statement's
// transaction, decides between the plan, the notice of IF [NOT] EXISTS and the error; what a
// drop requires of the schema (that it holds no table) is decided when the plan runs. "public"
// always exists, so CREATE SCHEMA public is refused and DROP SCHEMA public is planned (and
// refused when it runs). Reads the catalog only.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/create_table.h"
#include "lang/src/syntax/sql/drop.h"

namespace zorvial::lang {

// CreateSchema {name}; with IF NOT EXISTS over an existing schema the Notice "CREATE SCHEMA IF
// NOT EXISTS {}: the schema is already there, so nothing was created", without it the Engine
// error "schema `{}` already exists". The existence read's errors through sql_error_from_engine.
[[nodiscard]] QlResult<WritePlan> compile_create_schema(CompileContext& context,
                                                        CreateSchemaStatement statement);

// DropSchema {name}; for a missing schema with IF EXISTS the Notice "DROP SCHEMA IF EXISTS {}:
// no such schema", without it the Engine error "no schema named `{}`".
[[nodiscard]] QlResult<WritePlan> compile_drop_schema(CompileContext& context,
                                                      DropSchemaStatement statement);

}  // namespace zorvial::lang
