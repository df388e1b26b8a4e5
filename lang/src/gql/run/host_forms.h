// These files: what the host forms of GQL (the SQL search functions written inside GQL: text
// search, spatial relations and distance, vector distance) read at run time: their written
// arguments, a literal or `$n`, turned into checked values with the bound parameters of one
// execution. The evaluator computes the forms over a row with these; the seed queries of the
// host build the engine query of an index seed with them.
//
// A written argument is the parser's ValueExpr; only NULL, booleans, numbers, texts and
// parameters are taken (a GQL host form holds no subquery, call or nested constructor). `$n`
// reads params[n - 1]; binding checked every n against the parameter count, so an n outside
// the list is a broken invariant.
//
// Numbers are finite: a non-finite number (a literal such as 1e999, a Float parameter holding
// an infinity or NaN) is refused with the parameter error "`{}` is not a finite number: a
// shape, a radius or a text query takes finite numbers", the argument as written (`$2`, `inf`:
// a literal keeps no digits beyond its value). Never read as NULL: a NULL would let a seed
// yield nothing and a test answer NULL for an argument the caller got wrong.
//
// Pure functions of their arguments; safe on any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/plan/where/tsquery.h"
#include "lang/src/syntax/sql/text_spatial.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// The JSON value of a written argument:
//   NULL null; a boolean; a text the string;
//   a number written with digits only whose magnitude is below 9e18 (and integral) the
//     integer, exact from its digits; any other finite number the float;
//   `$n`: Null null, Bool a boolean, Int an integer, Float a number, Text a string, Json and
//     Geo the document they hold.
// Errors: the non-finite refusal above; 42804 "${} is {}, not a value a shape or a query
// takes" for a parameter of any other kind (n, and the value's kind name: "a vector"); 42804
// "`{}` is not a literal a GQL host form takes" for any other argument form.
[[nodiscard]] QlResult<engine::JsonValue> host_arguments(const ValueExpr& arg,
                                                         std::span<const engine::GqlValue> params);

// The same conversion for a value already in hand (a seed's radius, planned as a literal or a
// parameter expression): `written` names it in the non-finite refusal; `param`, when the value
// is parameter n, names it in the kind refusal.
[[nodiscard]] QlResult<engine::JsonValue> host_value_argument(const engine::GqlValue& value,
                                                              std::string_view written,
                                                              std::optional<uint64_t> param);

// A number argument: none for null, the number as f64 (integers converted), else 42804
// "{} is a number, not {}" with `what` ("ST_DWithin's radius", "an envelope edge", "a
// longitude", "a latitude") and the value's JSON text. Errors of host_arguments pass through.
[[nodiscard]] QlResult<std::optional<double>> number_argument(
    const ValueExpr& arg, std::span<const engine::GqlValue> params, std::string_view what);

// The geometry a shape argument stands for, every position checked as a longitude and a
// latitude: the SQL layer's shape reader (check_lon_lat) over host_arguments, so its texts are
// SQL's ("expected a number, found {}", "expected text, found {}", the readers' refusals);
// a position out of range fails with 22000 and the reader's text ("ST_MakePoint({}, {}): {}"
// for a point, the bare range reason for a position of a GeoJSON or encoded shape).
[[nodiscard]] QlResult<engine::Geometry> host_shape(const GeoArg& shape,
                                                    std::span<const engine::GqlValue> params);

// The lon/lat rectangle the `&&` operator tests for a shape argument (SQL's
// check_envelope_args over host_arguments).
[[nodiscard]] QlResult<engine::PointFilter> host_overlap_box(
    const GeoArg& shape, std::span<const engine::GqlValue> params);

// The text query of a search form's query argument: a string parsed by parse_tsquery with the
// form's options (its refusals pass through); 42804 "a text query is NULL" for null; 42804
// "a text query is text, not {}" with the value's JSON text for anything else.
[[nodiscard]] QlResult<TextMatch> host_text_query(const TsQuery& query,
                                                  std::span<const engine::GqlValue> params);

// A longitude and a latitude checked for a point-index seed or a point test: each finite and
// within [-180, 180] and [-90, 90]; else 22000 "ST_MakePoint({}, {}): {}" with both numbers
// and the first failed reason ("longitude must be finite", "longitude is outside [-180, 180]",
// "latitude must be finite", "latitude is outside [-90, 90]").
[[nodiscard]] QlResult<void> check_seed_point(double lon, double lat);

// The four edges of an envelope checked in the order west, east (longitudes), south, north
// (latitudes), then that south does not exceed north; else 22000 "ST_MakeEnvelope: {}" with
// the first failed reason ("south latitude exceeds north latitude" for the order). West above
// east is taken: the box crosses the antimeridian.
[[nodiscard]] QlResult<engine::PointFilter> check_seed_envelope(double west, double south,
                                                                double east, double north);

}  // namespace zorvial::lang
