// UPDATE compiled into its write plans. The parser gives UPDATE two forms: a write at one key
// (WHERE _key = value with every assigned value plain), and the predicated form over the WHERE
// conjuncts, whose assignments may be row expressions over the same row. On an edge table only
// the predicated form with plain values exists, and its WHERE names an end.
//
// Values are read into the plan at prepare against each column's declared kind (a declared
// date/time column through the date/time reader); a value that reads a parameter records a
// rebind reason, so a prepared statement holding it is compiled again for new parameters.
//
// The external key is the row's identity, so SET _key (and, in the predicated form, SET _id) is
// refused: a new key is a new row.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/boolean_filter.h"
#include "lang/src/syntax/sql/update_delete.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// UPDATE t SET ... WHERE _key = value: the collection, the key text and the patch document (a
// column assigned twice keeps the later value). Errors, the first met: "no collection named
// `{}`" (engine); the SET _key refusal (unsupported); "no column `{}` in this collection"
// (engine); the value readers' parameter errors; "expected text, found {}" for the key.
[[nodiscard]] QlResult<WritePlan::UpdateKey> compile_update_key(
    CompileContext& context, std::string_view table,
    const std::vector<std::pair<std::string, ValueExpr>>& assignments, const ValueExpr& key);

// UPDATE t SET ... WHERE predicate over a table of rows: the collection, one bound filter per
// WHERE conjunct, each assignment a Constant or an Expression carrying the column's kind, and
// the columns the expressions read. Errors as compile_update_key's (SET _id refused like SET
// _key), then compile_row_expr's and bind_predicate's.
[[nodiscard]] QlResult<WritePlan::UpdateWhere> update_where(
    CompileContext& context, std::string_view table, const std::vector<Assignment>& assignments,
    const std::vector<BooleanFilter>& where);

// UPDATE e SET ... WHERE column = value AND ... over the edge table `collection`: the end filter
// and the set document. A row expression is refused ("UPDATE {} SET {} = <expression>: an edge's
// property takes a value; a row expression over the edge has no atomic"); values are read with
// read_edge_value; the WHERE as edge_where_object reads it.
[[nodiscard]] QlResult<WritePlan::UpdateEdges> compile_edge_update(
    CompileContext& context, engine::CollectionId collection, std::string_view table,
    const engine::EdgeTableBinding& ends, const std::vector<Assignment>& assignments,
    const std::vector<BooleanFilter>& where);

}  // namespace zorvial::lang
