// The values an INSERT row, an UPDATE assignment or an edge-table condition writes, read at
// prepare into the JSON value the plan carries for the column, checked against the column's
// declared kind.
//
// Every reader works in one order: it records the rebind reason of a value folded into the plan
// ("{} is folded at prepare by a value read into the plan"), resolves the expression with
// resolve_value (whose errors pass through, a non-finite number among them), then narrows the
// value to the column. Null is accepted for every kind; NOT NULL is enforced when the plan runs.
//
// What each kind stores:
//   text      a string
//   int       an integer within the signed 64-bit range (a float such as 3.0 is refused)
//   real      any number unchanged (an integer stays an integer)
//   bool      a boolean
//   json      anything unchanged (a string stays a string)
//   geo       a GeoJSON object: a string starting with '{' is parsed as GeoJSON text, any other
//             string read as a geometry literal (WKT, EWKT, hex WKB/EWKB), any other value read
//             as GeoJSON; the value must hold exactly "type" and "coordinates", and every
//             position must lie in [-180, 180] x [-90, 90], as the row store requires
//   point     as geo, and the geometry is a Point
//   vector(n) a JSON array of n float numbers
//   DATE, TIMESTAMP and TIMESTAMPTZ (int columns so declared): whole microseconds since 1970
//             UTC, from a date/time text or an integer; DATE takes midnight UTC only.
//
// Errors made here name the column. A fault of a value that reads a parameter is a parameter
// error ("parameter: {}", "the value" in the texts below); a fault of a literal of the statement
// is PostgreSQL's datatype mismatch ("{} (SQLSTATE 42804)", "the literal" in place of "the
// value"). A value inside a message prints as compact JSON text.
#pragma once

#include <string>
#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// The fault `message` of `value` given for a column: a parameter error when the value reads a
// parameter, else the SQLSTATE 42804 error of a literal.
QlError column_value_fault(const ValueExpr& value, std::string message);

// The value of `value` for the column `column` of kind `kind`. Refusals:
//   "`{}` is TEXT and the value is {}", "`{}` is an integer column and the value is {}",
//   "`{}` is REAL and the value is {}", "`{}` is BOOLEAN and the value is {}";
//   geometry: "`{}`: GeoJSON: {}" with the JSON reader's message, "`{}`: {}" with the geometry
//   literal reader's message (unsupported for a geometry the system does not store), the
//   GeoJSON reader's messages as they are,
//   "`{}` is GEOMETRY(Point,4326) and the value is not a Point", "`{}`: GeoJSON member `{}` is
//   not stored: a geometry value holds its type and coordinates", "`{}`: {}" with
//   check_lon_lat's reason;
//   vector: bind_vector's errors (after the reason "a vector read into the plan" is recorded),
//   "`{}` is VECTOR({}) and the value has {} dimension(s)".
[[nodiscard]] QlResult<engine::JsonValue> read_column_value(CompileContext& context,
                                                            engine::Kind kind,
                                                            const ValueExpr& value,
                                                            std::string_view column);

// The microseconds of `value` for the int column `column` declared `declared` ("DATE",
// "TIMESTAMP" or "TIMESTAMPTZ"). parse_timestamp's and truncate_to_unit's errors pass through;
// refusals: "`{}` is declared {} and stores whole microseconds; {} is not a whole number",
// "`{}` is declared {} and {} is neither a date/time literal nor a whole number of
// microseconds", "`{}` is declared DATE, which is midnight UTC of its day; `{}` carries a time
// of day and would be truncated silently" (the value as given).
[[nodiscard]] QlResult<engine::JsonValue> read_temporal_value(CompileContext& context,
                                                              const ValueExpr& value,
                                                              std::string_view column,
                                                              std::string_view declared);

}  // namespace zorvial::lang
