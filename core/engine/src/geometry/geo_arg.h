// GeoArg: the geometry operand of a spatial SQL function or operator, or of a GQL geometry
// function, as the parser builds it: a point from two numbers (ST_MakePoint), an envelope from
// four (ST_MakeEnvelope), a GeoJSON value or geometry literal, or an encoded text (WKT/EWKT or
// hexadecimal WKB/EWKB).
//
// The operands are argument expressions of the language layer, which this code never looks
// into: the caller's ArgEvaluator turns each into a JSON value. Evaluation keeps no state; a
// failed one leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/engine/src/base/ql_error.h"
#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/json/json.h"

namespace zorvial::engine {

// An argument expression of the language layer, named by its number among the statement's
// argument expressions; only the evaluator knows what it stands for.
struct ArgExpr {
  uint32_t id = 0;
};

// The caller's evaluator of argument expressions (literals, parameter values, constant
// expressions). Used by one thread at a time.
class ArgEvaluator {
 public:
  virtual ~ArgEvaluator() = default;
  // The value of `expr`, or the language error that evaluating it gave.
  [[nodiscard]] virtual QlResult<JsonValue> evaluate(ArgExpr expr) = 0;
};

struct PointArg {
  ArgExpr lon;
  ArgExpr lat;
};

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
  //     parse_wkb_hex; the readers' errors pass through.
  [[nodiscard]] QlResult<Geometry> evaluate(ArgEvaluator& evaluator) const;

  // The box the `&&` operator tests: overlap_box of the argument evaluated with the
  // compile-time evaluator (when a statement is compiled and when its parameter slots are
  // rebound); the evaluation's errors pass through.
  [[nodiscard]] QlResult<GeometryBbox> overlap_envelope(ArgEvaluator& compile_time) const;
};

// The `&&` box of a geometry: its bounding box, each bound moved outward to a little less
// than one f32 step beyond its f32 rounding (so it lies strictly outside the geometry's box,
// and the f32 box of a stored geometry that touches it still overlaps it), then cut to
// [-180, 180] x [-90, 90]. Bounds beyond the f32 range saturate there, so no double reaches a
// float out of range; an infinite bound is cut like any other (the whole range is a sound
// cover) and a NaN one is refused. Refusals: the parameter error "&&: the shape has no
// coordinates"; the engine-carried "&&: {}" with check_lon_lat's reason for a bound still
// outside the ranges after the cut (tested min_lon, max_lon, min_lat, max_lat) or "south
// latitude exceeds north latitude".
[[nodiscard]] QlResult<GeometryBbox> overlap_box(const Geometry& geometry);

// The engine-carried error "ST_MakePoint({lon}, {lat}): {reason}", the numbers in their
// shortest positional text (200, -73.5, 0.1).
QlError make_point_error(double lon, double lat, const char* reason);

}  // namespace zorvial::engine
