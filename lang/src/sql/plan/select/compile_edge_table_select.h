// SELECT over an edge table compiled into an EdgeRowsPlan. What such a SELECT may say: `*` or
// columns of the table (names matched byte for byte), a WHERE of `column = value` conditions
// joined by AND, at most one ORDER BY column (selected or not) and a LIMIT. The first failure
// is answered, in this order: DISTINCT, GROUP BY or HAVING; the layout read; the select list;
// ORDER BY; the WHERE.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/select/edge_rows_plan.h"
#include "lang/src/syntax/sql/select.h"

namespace zorvial::lang {

// The plan of `select` over the edge table `collection`, named `table` in the internal
// qualified form, whose ends are `ends`. The row columns are the layout's declared fields in
// order, a field declared exactly TIMESTAMP or TIMESTAMPTZ answering its integers as
// timestamps and one declared exactly DATE as dates. Errors:
//   unsupported "SELECT DISTINCT, GROUP BY and HAVING over edge table `{t}`: GRAPH_TABLE ...
//     RETURN groups edges; the table form reads one end's edges" (before any catalog read);
//   the layout read's engine error;
//   42703 "column `{c}` does not exist in `{t}`" for a selected or ordering column;
//   unsupported "the select list of edge table `{t}` is `*` or its columns; {item} is neither"
//     with the item's debug form (_id, _key, an aggregate, a function, a ranking value, col / n);
//   unsupported "edge table `{t}` is ordered by one of its columns" (a distance, vector, rank or
//     score order);
//   edge_where_object's.
// {t} is the table's display name.
[[nodiscard]] QlResult<EdgeRowsPlan> compile_edge_table_select(CompileContext& context,
                                                               engine::CollectionId collection,
                                                               std::string_view table,
                                                               const engine::EdgeTableBinding& ends,
                                                               const SelectStatement& select);

// The position of the row column named exactly `column`; else 42703 "column `{column}` does
// not exist in `{table}`" (`table` as it is printed).
[[nodiscard]] QlResult<size_t> find_edge_table_column(std::span<const EdgeRowColumn> row_columns,
                                                      std::string_view table,
                                                      std::string_view column);

}  // namespace zorvial::lang
