/*
 * Turns the written arguments of GQL host forms into checked JSON values, numbers, shapes, boxes
 * and text queries. The central step resolves a literal directly and a parameter through the bound
 * values, and the number, shape, box and text readers build on it, so they share its refusals.
 * Shapes and boxes go through the SQL readers, which receive that step as a callback. The two seed
 * checks at the end take plain doubles instead and test only coordinates. Nothing is kept between
 * calls; failures travel back as error results, except a parameter number outside the bound list,
 * which panics.
 */
#include "lang/src/gql/run/host_forms.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/engine/src/geometry/geo_arg.h"
#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/debug_fmt.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/syntax/print/gql_print.h"

namespace zorvial::lang {

namespace {

// Below this magnitude an integral number is carried as an integer.
constexpr double kHostIntegerBound = 9e18;

QlError host_type_error(std::string message) {
  return QlError::sqlstate(std::move(message), "42804");
}

QlError host_not_finite(std::string_view written) {
  return QlError::parameter(
      kernel::str_cat("`", written,
                      "` is not a finite number: a shape, a radius or a text query takes finite "
                      "numbers"));
}

std::string host_written_text(const ValueExpr& arg) {
  std::string out;
  operand_text(arg, out);
  return out;
}

QlResult<engine::JsonValue> host_number(const ValueExpr::Num& num, const ValueExpr& arg) {
  if (!std::isfinite(num.value)) return std::unexpected(host_not_finite(host_written_text(arg)));
  // The magnitude limit comes before the cast to a 64-bit integer: the type ends near 9.22e18, and
  // casting a double beyond its range is undefined behaviour. A number such as 1e19 skips this
  // block and stays a float.
  if (num.integer && std::fabs(num.value) < kHostIntegerBound) {
    // The digits are preferred over the double, which cannot hold every integer above 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    if (num.exact) {
      if (std::optional<int64_t> exact = num.exact->as_i64()) return engine::JsonValue(*exact);
    }
    // Reached when no exact digits were kept or they do not fit 64 bits; a value with a fraction
    // falls through to the float below.
    if (std::trunc(num.value) == num.value)
      return engine::JsonValue(static_cast<int64_t>(num.value));
  }
  return engine::JsonValue(num.value);
}

}  // namespace

QlResult<engine::JsonValue> host_value_argument(const engine::GqlValue& value,
                                                std::string_view written,
                                                std::optional<uint64_t> param) {
  using K = engine::GqlValue::Kind;
  switch (value.kind()) {
    case K::Null:
      return engine::JsonValue();
    case K::Bool:
      return engine::JsonValue(value.as_bool());
    case K::Int:
      return engine::JsonValue(value.as_int());
    case K::Float:
      if (!std::isfinite(value.as_float())) return std::unexpected(host_not_finite(written));
      return engine::JsonValue(value.as_float());
    case K::Text:
      return engine::JsonValue(value.as_text());
    case K::Json:
      return value.as_json();
    case K::Geo:
      return value.as_geo();
    // Bytes, vectors, lists, nodes, edges and paths end here and are refused below, by parameter
    // number when one is given and by written text otherwise.
    default:
      break;
  }
  if (param)
    return std::unexpected(host_type_error(kernel::str_cat(
        "$", *param, " is ", value.kind_name(), ", not a value a shape or a query takes")));
  return std::unexpected(
      host_type_error(kernel::str_cat("`", written, "` is not a literal a GQL host form takes")));
}

QlResult<engine::JsonValue> host_arguments(const ValueExpr& arg,
                                           std::span<const engine::GqlValue> params) {
  if (arg.get_if<ValueExpr::Null>()) return engine::JsonValue();
  if (const auto* boolean = arg.get_if<ValueExpr::Bool>()) return engine::JsonValue(boolean->value);
  if (const auto* num = arg.get_if<ValueExpr::Num>()) return host_number(*num, arg);
  if (const auto* text = arg.get_if<ValueExpr::Str>())
    return engine::JsonValue(std::string_view(text->text));
  if (const auto* param = arg.get_if<ValueExpr::Param>()) {
    // Parameters count from 1, so zero is tested before the subtraction: with two bound values, $2
    // reads slot 1, while $0 and $3 panic.
    if (param->index == 0 || param->index > params.size())
      kernel::panic(kernel::str_cat("host form parameter $", param->index, " lies outside the ",
                                    params.size(), " bound parameter(s)"));
    return host_value_argument(params[param->index - 1], kernel::str_cat("$", param->index),
                               param->index);
  }
  return std::unexpected(host_type_error(
      kernel::str_cat("`", host_written_text(arg), "` is not a literal a GQL host form takes")));
}

QlResult<std::optional<double>> number_argument(const ValueExpr& arg,
                                                std::span<const engine::GqlValue> params,
                                                std::string_view what) {
  const engine::JsonValue value = ZV_TRY(host_arguments(arg, params));
  // A null argument is a successful empty result, so the caller can tell it from a type error.
  if (value.is_null()) return std::optional<double>();
  if (std::optional<double> number = value.to_f64()) return number;
  return std::unexpected(
      host_type_error(kernel::str_cat(what, " is a number, not ", engine::to_json_text(value))));
}

QlResult<engine::Geometry> host_shape(const GeoArg& shape,
                                      std::span<const engine::GqlValue> params) {
  const ValueReader read = [params](const ValueExpr& value) {
    return host_arguments(value, params);
  };
  auto geometry = check_lon_lat(read, shape);
  // The reader carries only its range refusals as engine text (the arguments' own errors are
  // this file's, never engine text); in GQL they are evaluation errors with their SQLSTATE, as
  // a seed gives them, so a shape fails alike whether an index or a row test reads it.
  if (!geometry && geometry.error().kind() == QlError::Kind::Engine)
    return std::unexpected(QlError::sqlstate(geometry.error().message(), "22000"));
  return geometry;
}

QlResult<engine::PointFilter> host_overlap_box(const GeoArg& shape,
                                               std::span<const engine::GqlValue> params) {
  const ValueReader read = [params](const ValueExpr& value) {
    return host_arguments(value, params);
  };
  return check_envelope_args(read, shape);
}

QlResult<TextMatch> host_text_query(const TsQuery& query,
                                    std::span<const engine::GqlValue> params) {
  const engine::JsonValue value = ZV_TRY(host_arguments(query.source, params));
  // Null is tested first because it is not a string either and would otherwise get the general
  // type message.
  if (value.is_null()) return std::unexpected(host_type_error("a text query is NULL"));
  if (!value.is_string())
    return std::unexpected(host_type_error(
        kernel::str_cat("a text query is text, not ", engine::to_json_text(value))));
  return parse_tsquery(value.as_string(), query.tsquery_syntax, query.fuzzy);
}

QlResult<void> check_seed_point(double lon, double lat) {
  // The engine check answers a null pointer for a good position and a reason text otherwise.
  if (const char* reason = engine::check_lon_lat(lon, lat))
    return std::unexpected(QlError::sqlstate(engine::make_point_text(lon, lat, reason), "22000"));
  return {};
}

QlResult<engine::PointFilter> check_seed_envelope(double west, double south, double east,
                                                  double north) {
  // Longitudes first (west, then east), then latitudes (south, then north), then their order.
  const char* reason = engine::check_lon_lat(west, 0);
  // Each edge is paired with 0, which is in range on both axes, so only that edge can fail; the
  // null test keeps the first reason. With west 200 and north 95 the error names the longitude.
  if (reason == nullptr) reason = engine::check_lon_lat(east, 0);
  if (reason == nullptr) reason = engine::check_lon_lat(0, south);
  if (reason == nullptr) reason = engine::check_lon_lat(0, north);
  if (reason == nullptr && south > north) reason = "south latitude exceeds north latitude";
  if (reason != nullptr)
    return std::unexpected(
        QlError::sqlstate(kernel::str_cat("ST_MakeEnvelope: ", reason), "22000"));
  // The box takes both longitudes before both latitudes, unlike this function's own parameter
  // order.
  return engine::PointFilter::bbox(west, east, south, north);
}

}  // namespace zorvial::lang
