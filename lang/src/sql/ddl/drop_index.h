// DROP INDEX [IF EXISTS] name. The statement names no table, so the index is looked up by name
// across every collection of the catalog, in the order of its name keyspace, and the plan
// carries the IndexId found here; the drop runs by that id.
//
// An index name is unique within its collection only. When more than one collection holds an
// index of the name, nothing tells which one is meant, so the statement is refused rather than
// dropping one of them by the catalog's order.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/drop.h"

namespace zorvial::lang {

// DropIndex {name as written, the IndexId}. A name no collection holds: the Notice "DROP INDEX
// IF EXISTS {}: no such index" with IF EXISTS, else the Engine error "no index named `{}`". A
// name several collections hold: Unsupported "DROP INDEX {}: {} tables hold an index of that name
// ({}) and DROP INDEX names no table, so nothing was dropped" (name, count, the tables' display
// names joined by ", "), with or without IF EXISTS. A collection whose name no longer resolves is
// passed over; every other catalog error is returned at once through sql_error_from_engine.
[[nodiscard]] QlResult<WritePlan> compile_drop_index(CompileContext& context,
                                                     DropIndexStatement statement);

}  // namespace zorvial::lang
