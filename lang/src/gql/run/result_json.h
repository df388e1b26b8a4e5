// The JSON of a GQL result value that SQL carries as a JSON cell: a JSON document, a vector, a
// geometry or a list (its elements at any depth included). A column's declared type steers how
// the integers inside a list are shown: as timestamp text in a TIMESTAMPTZ list, as a date in a
// DATE list, as numbers otherwise. Graph elements and non-finite floats, which JSON cannot
// carry, are refused; no partial array is returned.
#pragma once

#include <string_view>

#include "core/engine/src/json/json.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// The JSON of `value` in the column `column` whose declared type (for a list element: the
// list's element type) is `type`:
//   Null null; Bool the boolean; Int the timestamp text ("...Z") in a TIMESTAMPTZ, the date
//   "YYYY-MM-DD" in a DATE, else the integer; Float the number; Text the string; Json and Geo a
//   copy of the document; Vector an array of numbers; Bytes "\x" and two lower-case hex digits
//   per byte; List an array of its elements converted in order with the list's element type.
// Errors: unsupported "column `{}` holds {} inside a list, which a JSON array cannot carry" for
// a non-finite float or vector component ("NaN", "inf", "-inf"); 42804 "`{}` holds a node, which
// SQL cannot represent; ..." (an edge, a path likewise). A nested list fails at its first failing
// element, depth first.
[[nodiscard]] QlResult<engine::JsonValue> list_item_to_json(const engine::GqlValue& value,
                                                            const engine::GqlType& type,
                                                            std::string_view column);

// One vector component as a JSON number; a non-finite one fails as a non-finite float does.
[[nodiscard]] QlResult<engine::JsonValue> vector_item_to_json(float component,
                                                              std::string_view column);

}  // namespace zorvial::lang
