// The routing of the write statements: each resolves its target table first (write_target),
// tells an edge table from a table of rows before any row-table check, refuses the forms the
// target cannot take (on an edge table: the keyed UPDATE and DELETE, DELETE ... CASCADE), and
// hands the statement to the row-write or the edge-write compiler, wrapping the plan as
// CompiledStatement::Write. One function per statement kind, each taking the context and the
// parsed statement. The row compilers ask the same per-statement name cache (resolve_table), so
// the table is resolved once and a missing table is their "no collection named `{}`". DELETE by key
// and DELETE over an edge table are assembled here from delete_key_text and compile_edge_delete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/compiled/compiled_statement.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/syntax/sql/boolean_filter.h"
#include "lang/src/syntax/sql/insert.h"
#include "lang/src/syntax/sql/update_delete.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// INSERT: an edge table goes to compile_edge_insert (a missing column list means the declared
// columns); anything else to compile_insert, after the refusal "INSERT INTO {} VALUES with no
// column list: name the columns, `_key` among them" (unsupported), which comes before any check
// that the table exists.
[[nodiscard]] QlResult<CompiledStatement> route_insert(CompileContext& context,
                                                       InsertStatement insert);

// UPDATE t SET ... WHERE _key = value: an edge table is refused ("`{}` is an edge table and has
// no `_key`: name an end in the WHERE (docs/core/EDGE_TABLES.md §4)"); anything else goes to
// compile_update_key.
[[nodiscard]] QlResult<CompiledStatement> route_update_key(CompileContext& context,
                                                           const UpdateAtKeyStatement& update);

// UPDATE t SET ... WHERE predicate: an edge table to compile_edge_update, anything else to
// update_where.
[[nodiscard]] QlResult<CompiledStatement> route_update_where(CompileContext& context,
                                                             const UpdateWhereStatement& update);

// DELETE FROM t WHERE _key = value: an edge table is refused as UPDATE's is; otherwise the
// collection (a missing table "no collection named `{}`") and delete_key_text.
[[nodiscard]] QlResult<CompiledStatement> route_delete_key(CompileContext& context,
                                                           const DeleteAtKeyStatement& remove);

// DELETE FROM t [WHERE predicate] [CASCADE | RESTRICT]: FROM ALL and a table of rows go to
// compile_delete_where (which refuses FROM ALL), an edge table to compile_edge_delete.
[[nodiscard]] QlResult<CompiledStatement> route_delete_where(CompileContext& context,
                                                             const DeleteWhereStatement& remove);

// The key text of DELETE ... WHERE _key = value: the fold note "text read into the plan", then
// the value as text ("expected text, found {}").
[[nodiscard]] QlResult<std::string> delete_key_text(CompileContext& context, const ValueExpr& key);

// DELETE over the edge table `collection`: CASCADE is refused before the WHERE is read
// ("DELETE FROM {} ... CASCADE: deleting an edge removes nothing else"); the WHERE becomes the
// end filter through edge_where_object.
[[nodiscard]] QlResult<WritePlan::DeleteEdges> compile_edge_delete(
    CompileContext& context, engine::CollectionId collection, std::string_view table,
    const engine::EdgeTableBinding& ends, const std::vector<BooleanFilter>& where, bool cascade);

}  // namespace zorvial::lang
