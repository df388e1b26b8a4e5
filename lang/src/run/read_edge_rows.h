// The read of an edge table's rows that a compiled edge-table SELECT runs when the statement
// runs: the edges its end filter selects, each turned into one row of the table (its two end
// columns and its properties), then ordered, cut at the limit and projected in memory.
//
// Invariants: (1) the answer is complete or an error: the edge read refuses past its cap
// rather than truncating, and any failure drops the rows built so far; (2) an end column
// always holds the external key of the end's row, whatever the edge's properties hold; (3) an
// edge whose end row is gone fails the read (Corrupt), it is never skipped.
#pragma once

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/run/row_answer.h"
#include "lang/src/sql/plan/select/edge_rows_plan.h"

namespace zorvial::lang {

// Runs `plan` against `db`. The cells of a row, per row column: Null when the edge has no such
// member; a JSON integer (signed 64-bit) in a timestamp column as format_timestamp's text, in
// a date column as format_date_text's; anything else as json_member_value converts it. Rows are
// stably sorted by edge_row_less on the order column, the whole list reversed for DESC (so
// equal keys come out in the reverse of their reading order), then cut at the limit.
// Errors, engine errors through sql_error_from_engine: the binding's ("`{t}` is not an edge
// table", an edge table no property graph has declared); the edge read's (a filter naming no
// end, more than 65536 matching edges); the row reads'; Corrupt "an edge's source row is
// missing" / "an edge's destination row is missing".
[[nodiscard]] QlResult<RowAnswer> read_edge_rows(const EdgeRowsPlan& plan, engine::Database& db);

}  // namespace zorvial::lang
