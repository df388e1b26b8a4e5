// The values written into the columns of an edge table, read at prepare like those of a table
// of rows, except that an end column (a REFERENCES column) names the row at that end by its
// external key.
#pragma once

#include <string_view>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/json/json.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// The value of `value` for the column `column` of the edge table `edge_table`, whose ends are
// `ends`. An end column (compared byte for byte) takes a string or null, else "`{}` names a row
// by its TEXT key, not {}"; any other column is read by its declared kind (read_column_value or
// read_temporal_value), an undeclared one "no column `{}` in this collection" (engine).
[[nodiscard]] QlResult<engine::JsonValue> read_edge_value(CompileContext& context,
                                                          engine::CollectionId edge_table,
                                                          const engine::EdgeTableBinding& ends,
                                                          std::string_view column,
                                                          const ValueExpr& value);

}  // namespace zorvial::lang
