// compile_dispatch: the single entry of the SQL compiler. It reads a parsed statement's kind,
// hands the statement's parts to the compiler of that kind and wraps its answer into the result
// kind statement execution expects: SELECT-family compilers answer a CompiledStatement kind,
// write and DDL compilers a WritePlan (wrapped as Write), EXPLAIN of destructive statements a
// Text. It checks nothing before or after the handler and keeps no state between calls.
// SELECT and EXPLAIN SELECT are routed by select_routing.h, GRAPH_TABLE goes to the GQL planner,
// INSERT, UPDATE and DELETE are routed by write_routing.h; DROP TABLE and its EXPLAIN are
// drop_table.h's, the EXPLAIN of a predicated UPDATE or DELETE explain_write.h's.
//
// Compiled here without any catalog access: BEGIN BULK, END BULK, BEGIN, COMMIT, ROLLBACK and
// DROP PROPERTY GRAPH (the graph name as written; whether it exists is decided when the plan
// runs). BEGIN READ ONLY is refused: the one transaction takes the single writer and nothing
// would keep it read-only. The other DDL, SET, SHOW and session SELECTs go to the compilers of
// ddl/, set_statements.h, show_statement.h and compile_session_select.h.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/compiled/compiled_statement.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

// The compiled statement, or the handler's error unchanged; no partial result survives.
[[nodiscard]] QlResult<CompiledStatement> compile_dispatch(CompileContext& context,
                                                           Statement statement);

}  // namespace zorvial::lang
