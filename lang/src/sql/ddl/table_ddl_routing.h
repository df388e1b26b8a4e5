// Which compiler a CREATE TABLE or an ALTER TABLE goes to. A CREATE TABLE declares an edge
// table when it has a table-level PRIMARY KEY (...) or a column with REFERENCES; every other
// one is a row table.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/alter_table.h"
#include "lang/src/syntax/sql/create_table.h"

namespace zorvial::lang {

// Whether the statement declares an edge table.
bool declares_edge_table(const CreateTableStatement& statement);

// Refuses a table named like a catalog relation and UNIQUE on an edge table, then answers what
// create_table or create_edge_table answers.
[[nodiscard]] QlResult<WritePlan> route_create_table(CompileContext& context,
                                                     CreateTableStatement statement);

// What alter_table answers.
[[nodiscard]] QlResult<WritePlan> route_alter_table(CompileContext& context,
                                                    AlterTableStatement statement);

}  // namespace zorvial::lang
