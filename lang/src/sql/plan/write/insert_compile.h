// INSERT compiled into a write plan: WritePlan::Insert for a table of rows, whose rows each take
// an external key and a document, and WritePlan::InsertEdges for an edge table, whose rows are
// documents naming both ends. Every value is read at prepare against its column's declared kind
// (sql/bind/column_value.h, sql/bind/edge_value.h) and the ON CONFLICT clause is checked against
// the table's identity. Nothing is written here: execution enforces NOT NULL, UNIQUE, foreign keys
// and defaults.
//
// The first failing check ends the compilation and nothing of the plan survives it. The one
// notice that survives is the one that says a row table's key comes from its first column,
// added before any row is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/insert.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// INSERT into the table of rows `table` (internal qualified name). REQUIRES: `columns` is not
// empty and every row holds one value per column. The key is the `_key` column, else the first
// column, which must then be TEXT; its value is stored both as the key and as that declared
// field. Refusals, first failure first: "no collection named `{}`" (engine); "no column `{}` in
// this collection" (engine); "INSERT INTO {} names no `_key` and its first column `{}` is not
// TEXT: ..." (unsupported); per row the key "expected text, found {}" and the column readers'
// errors; "ON CONFLICT ({}) on `{}`: the conflict target of a table of rows is its key,
// `_key`", "ON CONFLICT DO UPDATE SET {}: the key is the row's identity; a new key is a new
// row" (unsupported).
[[nodiscard]] QlResult<WritePlan::Insert> compile_insert(
    CompileContext& context, std::string_view table, const std::vector<std::string>& columns,
    const std::vector<std::vector<ValueExpr>>& rows, const std::optional<OnConflict>& on_conflict);

// INSERT into the edge table `edge_table` named `table`, whose binding is `binding`; an empty
// column list stands for the declared columns in declared order. Refusals: the layout read's
// engine error; "row {} has {} value(s) for {} column(s) of `{}`" (syntax, offset 0); the edge
// value reader's errors; "ON CONFLICT ({}) on `{}`: the conflict target is the table's PRIMARY
// KEY ({})" unless the targets are the PRIMARY KEY columns in any order (unsupported).
[[nodiscard]] QlResult<WritePlan::InsertEdges> compile_edge_insert(
    CompileContext& context, engine::CollectionId edge_table, std::string_view table,
    const engine::EdgeTableBinding& binding, std::vector<std::string> columns,
    const std::vector<std::vector<ValueExpr>>& rows, const std::optional<OnConflict>& on_conflict);

// The first DO UPDATE column that is "_key" or `key_column`, if any.
std::optional<std::string_view> find_key_assignment(const std::vector<std::string>& columns,
                                                    std::string_view key_column);

}  // namespace zorvial::lang
