// GQL result values as SQL row values: the step that converts one GQL result row, column by
// column, and the refusal of graph elements, which SQL cannot represent.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/engine/src/json/json.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang {

using engine::GqlType;
using engine::GqlValue;

// A GQL result column: its name and its declared type (a List carries its element type).
struct GqlColumn {
  std::string name;
  GqlType type;
};

enum class GqlElementKind : uint8_t { Node, Edge, Path };
enum class GqlElementVerb : uint8_t { Is, Holds };

// The 42804 error "`{}` {} {}, which SQL cannot represent; return {}": the column, "is" or
// "holds", "a node" | "an edge" | "a path", and the hint "`{0}._key` or `ELEMENT_ID({0})`" for a
// node, "a property of it or `ELEMENT_ID({0})`" for an edge, "values computed from it" for a
// path.
QlError element_kind_error(std::string_view column, GqlElementKind kind, GqlElementVerb verb);

// The GQL layer's conversion of a composite value (Json, Vector, Geo, List) of the column
// `column` into the JSON of a SQL answer: CompileSeams::gql_composite_json. It refuses a node,
// edge or path held inside a list with element_kind_error and the verb "holds".
using GqlCompositeJson =
    std::function<QlResult<engine::JsonValue>(const GqlValue& value, std::string_view column)>;

// One step over a GQL result row: the RowValue of the value at `position` (which then moves
// to the next column), or nothing at the end of the row. REQUIRES: `columns` and `row` have
// the same length. By the value's kind:
//   Null, Bool, Float, Text   the same value;
//   Int                       Text by format_timestamp in a Timestamp column, by
//                             format_date_text in a Date column, else Int;
//   Bytes                     Text by bytea_hex;
//   Json, Vector, Geo, List   Json by `composite`, whose error is this step's ("unsupported:
//                             the GQL composite conversion is not built yet" while empty);
//   Node, Edge, Path          element_kind_error with the column's name and the verb "is".
// The caller stops at the first error and drops what it converted before it.
[[nodiscard]] QlResult<std::optional<RowValue>> value_to_text(std::span<const GqlColumn> columns,
                                                              std::span<const GqlValue> row,
                                                              size_t& position,
                                                              const GqlCompositeJson& composite);

}  // namespace zorvial::lang
