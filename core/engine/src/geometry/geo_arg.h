// GeoArg: the geometry operand of a spatial SQL function or operator, or of a GQL geometry
// function, as the parser builds it: a point from two numbers (ST_MakePoint), an envelope from
// four (ST_MakeEnvelope), a GeoJSON value or geometry literal, or an encoded text (WKT/EWKT or
// hexadecimal WKB/EWKB).
//
// The operands are argument expressions of the language layer, which this code never looks
// into: the caller's ArgEvaluator turns each into a JSON value. Evaluation keeps no state; a
// failed one leaves nothing behind.
//
// Errors: the evaluator belongs to the language layer, so evaluation is generic over the
// language layer's error type E, and an evaluator's error reaches the caller exactly as the
// evaluator returned it. This code's own refusals are built in E's three kinds, each a static
// function of E taking the message: E::parameter (an argument of the wrong type, a shape
// without coordinates, a reader's InvalidInput), E::unsupported (a reader's Unsupported) and
// E::engine (the coordinate-range refusals of ST_MakePoint and `&&`, carried as engine text).
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "core/engine/src/base/error.h"
#include "core/engine/src/geometry/geojson_read.h"
#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/geometry/geometry_literal.h"
#include "core/engine/src/geometry/wkt_read.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/json/json_text.h"

namespace zorvial::engine {

// The language layer's error type as geometry arguments build it.
template <class E>
concept GeoArgError = requires(std::string message) {
  { E::parameter(message) } -> std::same_as<E>;
  { E::unsupported(message) } -> std::same_as<E>;
  { E::engine(message) } -> std::same_as<E>;
};

// A geometry reader's refusal in E: InvalidInput as E::parameter, Unsupported as
// E::unsupported, with the same message. The readers refuse in those two kinds only; any other
// is carried as engine text of its display form.
template <GeoArgError E>
E geometry_reader_error(const Error& error) {
  if (error.kind() == Error::Kind::InvalidInput) return E::parameter(error.message());
  if (error.kind() == Error::Kind::Unsupported) return E::unsupported(error.message());
  return E::engine(error.display());
}

// An argument expression of the language layer, named by its number among the statement's
// argument expressions; only the evaluator knows what it stands for.
struct ArgExpr {
  uint32_t id = 0;
};

// The caller's evaluator of argument expressions (literals, parameter values, constant
// expressions). Used by one thread at a time.
template <GeoArgError E>
class ArgEvaluator {
 public:
  virtual ~ArgEvaluator() = default;
  // The value of `expr`, or the language error that evaluating it gave.
  [[nodiscard]] virtual std::expected<JsonValue, E> evaluate(ArgExpr expr) = 0;
};

struct PointArg {
  ArgExpr lon;
  ArgExpr lat;
};

// The text of the ST_MakePoint range refusal: "ST_MakePoint({lon}, {lat}): {reason}", the
// numbers in their shortest positional text (200, -73.5, 0.1).
std::string make_point_text(double lon, double lat, const char* reason);

// The engine-carried error of make_point_text.
template <GeoArgError E>
E make_point_error(double lon, double lat, const char* reason) {
  return E::engine(make_point_text(lon, lat, reason));
}

// The `&&` box of a bounding box, widened and cut as overlap_box says; `reason` is set to
// check_lon_lat's reason for a bound still outside the ranges after the cut (tested min_lon,
// max_lon, min_lat, max_lat) or to "south latitude exceeds north latitude", else null.
GeometryBbox widen_overlap_box(const GeometryBbox& box, const char*& reason);

// The `&&` box of a geometry: its bounding box, each bound moved outward to a little less
// than one f32 step beyond its f32 rounding (so it lies strictly outside the geometry's box,
// and the f32 box of a stored geometry that touches it still overlaps it), then cut to
// [-180, 180] x [-90, 90]. Bounds beyond the f32 range saturate there, so no double reaches a
// float out of range; an infinite bound is cut like any other (the whole range is a sound
// cover) and a NaN one is refused. Refusals: the parameter error "&&: the shape has no
// coordinates"; the engine-carried "&&: {}" with widen_overlap_box's reason.
template <GeoArgError E>
[[nodiscard]] std::expected<GeometryBbox, E> overlap_box(const Geometry& geometry) {
  const std::optional<GeometryBbox> box = geometry_bbox(geometry);
  if (!box) return std::unexpected(E::parameter("&&: the shape has no coordinates"));
  const char* reason = nullptr;
  GeometryBbox out = widen_overlap_box(*box, reason);
  if (reason != nullptr) return std::unexpected(E::engine(std::string("&&: ") + reason));
  return out;
}

struct GeoArg {
  struct Envelope {
    ArgExpr minlon;
    ArgExpr minlat;
    ArgExpr maxlon;
    ArgExpr maxlat;
  };
  struct GeoJson {
    ArgExpr value;
  };
  enum class Format : uint8_t { Wkt, Wkb };
  struct Encoded {
    ArgExpr source;
    Format format = Format::Wkt;
  };

  std::variant<PointArg, Envelope, GeoJson, Encoded> arg;

  // The geometry of the argument; the evaluator's errors pass through unchanged.
  //   Point: two JSON numbers (else the parameter error "expected a number, found {}" with
  //     the value's compact JSON text) passing check_lon_lat (else make_point_error).
  //   Envelope: four JSON numbers, minlon, minlat, maxlon, maxlat, neither range-tested nor
  //     reordered: the Polygon of the one ring (minlon minlat, maxlon minlat, maxlon maxlat,
  //     minlon maxlat, minlon minlat).
  //   GeoJson: a JSON string is a geometry literal (parse_geometry_literal), any other value
  //     a GeoJSON object (read_geojson).
  //   Encoded: a JSON string (else "expected text, found {}") read by parse_wkt or
  //     parse_wkb_hex; the readers' errors become E by geometry_reader_error.
  template <GeoArgError E>
  [[nodiscard]] std::expected<Geometry, E> evaluate(ArgEvaluator<E>& evaluator) const;

  // The box the `&&` operator tests: overlap_box of the argument evaluated with the
  // compile-time evaluator (when a statement is compiled and when its parameter slots are
  // rebound); the evaluation's errors pass through.
  template <GeoArgError E>
  [[nodiscard]] std::expected<GeometryBbox, E> overlap_envelope(
      ArgEvaluator<E>& compile_time) const {
    auto geometry = evaluate(compile_time);
    if (!geometry) return std::unexpected(std::move(geometry).error());
    return overlap_box<E>(*geometry);
  }
};

namespace geo_arg_detail {

template <GeoArgError E>
std::expected<double, E> number_of(ArgEvaluator<E>& evaluator, ArgExpr expr) {
  auto v = evaluator.evaluate(expr);
  if (!v) return std::unexpected(std::move(v).error());
  if (std::optional<double> f = v->to_f64()) return *f;
  return std::unexpected(E::parameter("expected a number, found " + to_json_text(*v)));
}

template <GeoArgError E>
std::expected<Geometry, E> read_as(Result<Geometry> read) {
  if (!read) return std::unexpected(geometry_reader_error<E>(read.error()));
  return std::move(*read);
}

}  // namespace geo_arg_detail

template <GeoArgError E>
std::expected<Geometry, E> GeoArg::evaluate(ArgEvaluator<E>& evaluator) const {
  using geo_arg_detail::number_of;
  if (const auto* point = std::get_if<PointArg>(&arg)) {
    const double lon = ZV_TRY(number_of(evaluator, point->lon));
    const double lat = ZV_TRY(number_of(evaluator, point->lat));
    if (const char* reason = check_lon_lat(lon, lat))
      return std::unexpected(make_point_error<E>(lon, lat, reason));
    std::expected<Geometry, E> out(std::in_place);
    out->shape.template emplace<Geometry::Point>(Position{lon, lat});
    return out;
  }
  if (const auto* envelope = std::get_if<Envelope>(&arg)) {
    const double minlon = ZV_TRY(number_of(evaluator, envelope->minlon));
    const double minlat = ZV_TRY(number_of(evaluator, envelope->minlat));
    const double maxlon = ZV_TRY(number_of(evaluator, envelope->maxlon));
    const double maxlat = ZV_TRY(number_of(evaluator, envelope->maxlat));
    std::expected<Geometry, E> out(std::in_place);
    out->shape.template emplace<Geometry::Polygon>(RingList{{{minlon, minlat},
                                                             {maxlon, minlat},
                                                             {maxlon, maxlat},
                                                             {minlon, maxlat},
                                                             {minlon, minlat}}});
    return out;
  }
  if (const auto* geojson = std::get_if<GeoJson>(&arg)) {
    const JsonValue v = ZV_TRY(evaluator.evaluate(geojson->value));
    if (v.is_string()) return geo_arg_detail::read_as<E>(parse_geometry_literal(v.as_string()));
    return geo_arg_detail::read_as<E>(read_geojson(v));
  }
  const Encoded& encoded = std::get<Encoded>(arg);
  const JsonValue source = ZV_TRY(evaluator.evaluate(encoded.source));
  if (!source.is_string())
    return std::unexpected(E::parameter("expected text, found " + to_json_text(source)));
  return geo_arg_detail::read_as<E>(encoded.format == Format::Wkt
                                        ? parse_wkt(source.as_string())
                                        : parse_wkb_hex(source.as_string()));
}

}  // namespace zorvial::engine
