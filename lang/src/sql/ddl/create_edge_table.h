// CREATE TABLE of an edge table: a table whose REFERENCES columns are its ends, each naming a
// row of the referenced table by that row's external key, and whose other columns are edge
// properties. It gets no `_key`, no automatic index, no index sugar and no notices; the graph
// layer applies its own definition checks when the plan runs.
#pragma once

#include <optional>

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/create_table.h"

namespace zorvial::lang {

// The end a column declares: its name and the table it references; none without REFERENCES.
std::optional<EdgeTableEnd> edge_end(const ColumnDef& column);

// WritePlan::CreateEdgeTable, or WritePlan::Notice for IF NOT EXISTS over a table that exists.
// Reads the catalog only for IF NOT EXISTS. Refusals are unsupported errors naming the table by
// its display name.
[[nodiscard]] QlResult<WritePlan> create_edge_table(CompileContext& context,
                                                    CreateTableStatement statement);

}  // namespace zorvial::lang
