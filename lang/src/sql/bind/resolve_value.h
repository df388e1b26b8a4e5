// The two layers of binding. resolve_value reads any parsed value against a BindContext into a
// plain JSON value: it is the one place that looks parameters up, evaluates what may stand
// where a value is expected (a scalar subquery by key, a geometry constructor, a pgcrypto call)
// and reports unbound parameters. The typed binders narrow that JSON value to exactly what one
// kind of plan slot holds. Both run at prepare and again when a prepared plan takes new
// parameters.
//
// Numbers stay exact: a whole-number literal becomes a JSON integer with its exact value (an
// i64, or a u64 above the i64 range), never rounded through a double. A non-finite number (a
// literal such as 1e999, a Float parameter, a vector component) is refused with
// "{} is not a finite number", never turned into null.
//
// Errors are QlErrors: Parameter ("parameter: {}") for values and parameters, Engine for the
// coordinate ranges and the subquery's missing row, Unsupported for the envelope's shape. In a
// message a value prints as compact JSON text (a string with its quotes, null as null).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/sql/bind/bind_context.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// The JSON value of `value`:
//   Null, Bool, Str: null, the boolean, the text.
//   Num: a whole number written with digits its exact integer; an integral float below 9e18 in
//     magnitude an integer; any other finite value a float; a non-finite one refused with
//     "{} is not a finite number" (inf, -inf, NaN).
//   Param n: "${n} is not bound; {len} parameter(s) were given" for n = 0 or n > len; else the
//     parameter as JSON (a non-finite Float "${n} is not a finite number", a non-finite vector
//     component "${n}[{i}] is not a finite number", i from 1).
//   Subquery: the column of the row at the key (`_key` gives the key), null when the row lacks
//     it; "no collection named `{}`", "scalar subquery: `{}` has no row at key `{}`" (engine).
//     Marks the context as folded at prepare.
//   Geo: the geometry's GeoJSON object; the evaluator's errors pass through.
//   Call: the arguments resolved in order, then the pgcrypto seam; its Text, Int and Bool
//     results as JSON, every other result null. Marks the context as folded at prepare.
[[nodiscard]] QlResult<engine::JsonValue> resolve_value(BindContext& bind, const ValueExpr& value);

// A resolved value as a row value: null Null, boolean Bool, an i64 Int, a u64 above the i64
// range or a float Float, a string Text, an array or object Json.
RowValue row_value_of_json(engine::JsonValue value);

// Whether binding `value` records a typed slot: a `$n`, a scalar subquery or a call, or a
// geometry constructor with one of those among its arguments at any depth.
bool reads_parameter(const ValueExpr& value);

// A JSON string; else the parameter error "expected text, found {}" when `value` reads a
// parameter, and the SQLSTATE 42804 error "expected text and the literal is {}" for a literal.
[[nodiscard]] QlResult<std::string> bind_text(BindContext& bind, const ValueExpr& value);
// Any JSON number as a double; else "expected a number, found {}".
[[nodiscard]] QlResult<double> bind_number(BindContext& bind, const ValueExpr& value);

// The value of a predicate on the declared column `field` of kind `declared`, kept inside the
// index's declared domain: text a string, int an i64 integer ("`{}` is INT and {} is not a
// whole number" for a float or a u64 above the i64 range), real any number, bool a boolean;
// anything else "`{}` is declared {} and the value is {}; a scalar predicate stays inside the
// index's declared domain rather than coercing (`ScalarFilter`, src/query/mod)". Both are
// parameter errors when `value` reads a parameter; for a literal they are SQLSTATE 42804 errors
// and say "the literal" in place of "the value".
[[nodiscard]] QlResult<SlotValue> bind_int_field(BindContext& bind, std::string_view field,
                                                 engine::Kind declared, const ValueExpr& value);

struct LonLat {
  double lon = 0;
  double lat = 0;
  bool operator==(const LonLat&) const = default;
};
// Two numbers checked as a longitude and a latitude (bounds inclusive); the first failed check
// gives the engine error "ST_MakePoint({}, {}): {}".
[[nodiscard]] QlResult<LonLat> bind_point(BindContext& bind, const ValueExpr& lon,
                                          const ValueExpr& lat);

// The rectangle of ST_MakeEnvelope(minlon, minlat, maxlon, maxlat), checked as a lon/lat box
// (west above east crosses the antimeridian): "ST_MakeEnvelope: {}" (engine) with the first
// failed check. Any other argument shape is refused (unsupported).
[[nodiscard]] QlResult<engine::PointFilter> bind_envelope(BindContext& bind, const GeoArg& arg);

// The geometry of a spatial argument with every position checked as a longitude and a latitude
// (bounds inclusive): the evaluator's errors pass through ("expected text, found {}",
// "expected a number, found {}", the geometry readers' and ST_MakePoint's); a position out of
// range is the engine error of check_lon_lat's reason ("longitude must be finite", "longitude
// is outside [-180, 180]", "latitude must be finite", "latitude is outside [-90, 90]").
[[nodiscard]] QlResult<engine::Geometry> check_lon_lat(BindContext& bind, const GeoArg& arg);

// The lon/lat rectangle the `&&` operator tests for a spatial argument: the box of its
// geometry as overlap_envelope widens and cuts it; its errors pass through ("&&: {}").
[[nodiscard]] QlResult<engine::PointFilter> check_envelope_args(BindContext& bind,
                                                                const GeoArg& arg);

// A reader of one parsed value as JSON, for a caller that resolves values its own way (the
// arguments of GQL host forms, read with the bound values of one execution). Called once per
// argument of the shape, in argument order; its errors pass through.
using ValueReader = std::function<QlResult<engine::JsonValue>(const ValueExpr&)>;

// check_lon_lat and check_envelope_args with every argument read by `read`.
[[nodiscard]] QlResult<engine::Geometry> check_lon_lat(const ValueReader& read, const GeoArg& arg);
[[nodiscard]] QlResult<engine::PointFilter> check_envelope_args(const ValueReader& read,
                                                                const GeoArg& arg);

// Whether binding the spatial argument records a slot: one of its expressions reads a
// parameter.
bool reads_parameter(const GeoArg& arg);

// A query vector: a Vector parameter as it is; a string by parse_vector_literal; an array of
// numbers converted to 32-bit floats ("vector holds a non-number"); else "expected a vector
// literal, found {}". Non-finite components are refused.
[[nodiscard]] QlResult<std::vector<float>> bind_vector(BindContext& bind, const ValueExpr& value);

// `[a,b,c]` as pgvector writes it, trimmed of Unicode white space; `[]` is the empty vector.
// "a vector literal is written `[a,b,c]`, as pgvector writes it"; "vector literal: {}" with the
// float reader's reason ("cannot parse float from empty string", "invalid float literal"), or
// "vector literal: {piece} is not a finite number".
[[nodiscard]] QlResult<std::vector<float>> parse_vector_literal(std::string_view text);

// `text` without leading and trailing Unicode White_Space.
std::string_view trim_white_space(std::string_view text);

}  // namespace zorvial::lang
