// EXPLAIN of a predicated UPDATE or DELETE. Running a destructive statement to describe it would
// be the statement, so the text is composed at compile time and nothing is written: the inner
// statement is compiled with the row-table compilers (the edge-table routing takes no part), its
// candidate query is prepared as a SELECT's would be (run_select_plan, no row limit) and its
// driver and filter lines printed (explain_driver_notes), between the statement line and the
// write's own details and bounds.
#pragma once

#include <string>

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

// The EXPLAIN text of `inner`, which must be an UpdateWhere or a DeleteWhere statement (any other
// kind: "EXPLAIN takes a SELECT, a DROP TABLE or a predicated UPDATE/DELETE", unsupported).
// An edge table is refused ("EXPLAIN {UPDATE | DELETE FROM} {}: `{}` is an edge table, whose
// UPDATE and DELETE read the edges of the end the WHERE names and prepare no candidate query, so
// there is no plan to print"). Errors of update_where, compile_delete_where and the two services
// are returned; no text is returned in part.
[[nodiscard]] QlResult<std::string> explain_write_text(CompileContext& context,
                                                       const Statement& inner);

}  // namespace zorvial::lang
