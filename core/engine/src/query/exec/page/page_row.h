// PageRow: one row of a query page (its columns, its order value and its entity), the columns
// a row is built from, and the measure that a page charges to its output budget for each row.
//
// A column is a ProjectedColumn: its name and a ColumnValue, a JSON value or one of the
// markers Absent and Null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/query/exec/page/order_value.h"
#include "core/engine/src/query/exec/page/row_projection.h"
#include "core/engine/src/query/model/candidate.h"

namespace zorvial::engine {

struct PreparedQuery;

struct PageRow {
  std::vector<ProjectedColumn> columns;
  OrderValue order_value;
  uint64_t sequence = 0;
  CollectionId collection;
};

// The columns of one row from its projected values (one per projected field, in the order of
// PreparedQuery::fields; taken over) and the edge that reached it (null: none). Without an
// Edge order and without an edge property in the projection the values are the columns as
// they stand. Otherwise the columns follow the projection: a field takes its value (a field
// named twice gives it once), an edge property `p` under the name `n` gives (n, the member p
// of the edge document), Null when the member holds JSON null, and Absent when there is no
// document, it is no object or has no member p. Values that no item takes are dropped.
std::vector<ProjectedColumn> build_columns(const PreparedQuery& query,
                                           std::vector<ProjectedColumn> values,
                                           const EdgeDocument& edge_document);

// The bytes a row counts against the page's output budget: 13; then 0 for an EntityId or
// Driver order value, 1 for Missing, a Nullish scalar or an Edge without a number, 2 for a
// Bool scalar, 9 for an I64 or F64 scalar and every other number, 1 + its length for a Text
// scalar; then per column the name's length, 1, and the length of the value's compact JSON
// text (nothing for Absent and Null). Errors: InvalidInput "query output size overflow".
[[nodiscard]] Result<uint64_t> output_size(const PageRow& row);

}  // namespace zorvial::engine
