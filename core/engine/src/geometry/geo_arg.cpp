#include "core/engine/src/geometry/geo_arg.h"

#include <cmath>
#include <limits>

#include "core/engine/src/geometry/coordinate_text.h"
#include "core/engine/src/geometry/geojson_read.h"
#include "core/engine/src/geometry/geometry_literal.h"
#include "core/engine/src/geometry/wkt_read.h"
#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::str_cat;

namespace {

constexpr double kFloatMax = std::numeric_limits<float>::max();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();

QlResult<double> number_of(ArgEvaluator& evaluator, ArgExpr expr) {
  const JsonValue v = ZV_TRY(evaluator.evaluate(expr));
  if (std::optional<double> f = v.to_f64()) return *f;
  return std::unexpected(QlError::parameter(str_cat("expected a number, found ", to_json_text(v))));
}

// The largest f32 not above the finite v: beyond the float range -inf below it, FLT_MAX
// above it, so the conversion never sees a double outside the float range.
float f32_at_or_below(double v) {
  if (v >= kFloatMax) return std::numeric_limits<float>::max();
  if (v < -kFloatMax) return -kFloatInf;
  float f = static_cast<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -kFloatInf);
  return f;
}

// The smallest f32 not below the finite v, saturating in the same way.
float f32_at_or_above(double v) {
  if (v <= -kFloatMax) return -std::numeric_limits<float>::max();
  if (v > kFloatMax) return kFloatInf;
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, kFloatInf);
  return f;
}

// A lower bound moved down: the next f64 above the f32 one step below v's f32 floor (below a
// zero of either sign, the negative subnormal nearest zero). A NaN or an infinity stays.
double widen_lower(double v) {
  if (!std::isfinite(v)) return v;
  const float below = std::nextafter(f32_at_or_below(v), -kFloatInf);
  return std::nextafter(static_cast<double>(below), std::numeric_limits<double>::infinity());
}

double widen_upper(double v) {
  if (!std::isfinite(v)) return v;
  const float above = std::nextafter(f32_at_or_above(v), kFloatInf);
  return std::nextafter(static_cast<double>(above), -std::numeric_limits<double>::infinity());
}

// Whether the value is text: the string, or the parameter error naming what it is instead.
QlResult<std::string> text_of(ArgEvaluator& evaluator, ArgExpr expr) {
  const JsonValue v = ZV_TRY(evaluator.evaluate(expr));
  if (!v.is_string())
    return std::unexpected(QlError::parameter(str_cat("expected text, found ", to_json_text(v))));
  return std::string(v.as_string());
}

}  // namespace

QlError make_point_error(double lon, double lat, const char* reason) {
  std::string message = "ST_MakePoint(";
  append_shortest_positional(lon, message);
  message.append(", ");
  append_shortest_positional(lat, message);
  message.append("): ");
  message.append(reason);
  return QlError::engine(std::move(message));
}

QlResult<Geometry> GeoArg::evaluate(ArgEvaluator& evaluator) const {
  if (const auto* point = std::get_if<PointArg>(&arg)) {
    const double lon = ZV_TRY(number_of(evaluator, point->lon));
    const double lat = ZV_TRY(number_of(evaluator, point->lat));
    if (const char* reason = check_lon_lat(lon, lat))
      return std::unexpected(make_point_error(lon, lat, reason));
    QlResult<Geometry> out(std::in_place);
    out->shape.emplace<Geometry::Point>(Position{lon, lat});
    return out;
  }
  if (const auto* envelope = std::get_if<Envelope>(&arg)) {
    const double minlon = ZV_TRY(number_of(evaluator, envelope->minlon));
    const double minlat = ZV_TRY(number_of(evaluator, envelope->minlat));
    const double maxlon = ZV_TRY(number_of(evaluator, envelope->maxlon));
    const double maxlat = ZV_TRY(number_of(evaluator, envelope->maxlat));
    QlResult<Geometry> out(std::in_place);
    out->shape.emplace<Geometry::Polygon>(RingList{{{minlon, minlat},
                                                    {maxlon, minlat},
                                                    {maxlon, maxlat},
                                                    {minlon, maxlat},
                                                    {minlon, minlat}}});
    return out;
  }
  if (const auto* geojson = std::get_if<GeoJson>(&arg)) {
    const JsonValue v = ZV_TRY(evaluator.evaluate(geojson->value));
    if (v.is_string()) return parse_geometry_literal(v.as_string());
    return read_geojson(v);
  }
  const Encoded& encoded = std::get<Encoded>(arg);
  const std::string source = ZV_TRY(text_of(evaluator, encoded.source));
  return encoded.format == Format::Wkt ? parse_wkt(source) : parse_wkb_hex(source);
}

QlResult<GeometryBbox> GeoArg::overlap_envelope(ArgEvaluator& compile_time) const {
  const Geometry g = ZV_TRY(evaluate(compile_time));
  return overlap_box(g);
}

QlResult<GeometryBbox> overlap_box(const Geometry& geometry) {
  const std::optional<GeometryBbox> box = geometry_bbox(geometry);
  if (!box) return std::unexpected(QlError::parameter("&&: the shape has no coordinates"));
  GeometryBbox out{widen_lower(box->min_lon), widen_upper(box->max_lon), widen_lower(box->min_lat),
                   widen_upper(box->max_lat)};
  // Cut to the ranges; a NaN is kept for the tests below.
  if (out.min_lon < -180.0) out.min_lon = -180.0;
  if (out.max_lon > 180.0) out.max_lon = 180.0;
  if (out.min_lat < -90.0) out.min_lat = -90.0;
  if (out.max_lat > 90.0) out.max_lat = 90.0;
  // Each bound through the shared check on its own axis, in the order min_lon, max_lon,
  // min_lat, max_lat (the other coordinate of the pair is a passing 0).
  for (const char* reason : {check_lon_lat(out.min_lon, 0), check_lon_lat(out.max_lon, 0),
                             check_lon_lat(0, out.min_lat), check_lon_lat(0, out.max_lat)}) {
    if (reason != nullptr) return std::unexpected(QlError::engine(str_cat("&&: ", reason)));
  }
  if (out.min_lat > out.max_lat)
    return std::unexpected(QlError::engine("&&: south latitude exceeds north latitude"));
  return out;
}

}  // namespace zorvial::engine
