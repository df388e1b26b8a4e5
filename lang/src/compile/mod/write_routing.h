// The routing of the write statements: each resolves its target table first (write_target),
// tells an edge table from a table of rows before any row-table check, refuses the forms the
// target cannot take, and hands the statement to the row-write or the edge-write compiler,
// wrapping the plan as CompiledStatement::Write. One function per statement kind, each taking
// the context and the parsed statement.
#pragma once

#include "lang/src/compile/context/compile_context.h"
#include "lang/src/compile/mod/compiled_statement.h"
#include "lang/src/lexer/ql_error.h"
#include "lang/src/parser/insert.h"

namespace zorvial::lang {

// INSERT: an edge table goes to compile_edge_insert (a missing column list means the declared
// columns); anything else to compile_insert, after the refusal "INSERT INTO {} VALUES with no
// column list: name the columns, `_key` among them" (unsupported), which comes before any check
// that the table exists.
[[nodiscard]] QlResult<CompiledStatement> route_insert(CompileContext& context,
                                                       InsertStatement insert);

}  // namespace zorvial::lang
