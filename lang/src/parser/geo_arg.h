// Geometry arguments: a geometry named by a PostGIS constructor (ST_MakePoint, ST_MakeEnvelope,
// ST_GeomFromText ...) or by a plain literal or parameter. Storage is WGS 84 (SRID 4326), so
// every SRID written must be 4326; whether one was written, and how the argument was cast, are
// marks on the parser (`srid_mark`, `cast_mark`), not part of the value.
#pragma once

#include <cstdint>
#include <variant>

#include "lang/src/parser/value_expr.h"

namespace zorvial::lang {

enum class EncodedFormat : uint8_t { Wkb = 0, Wkt = 1 };

struct PointArg {
  ValueExpr lon;
  ValueExpr lat;

  void debug(DebugFmt& f) const;
  bool operator==(const PointArg&) const = default;
};

struct GeoArg {
  using Point = PointArg;
  struct Envelope {
    ValueExpr minlon;
    ValueExpr minlat;
    ValueExpr maxlon;
    ValueExpr maxlat;
    bool operator==(const Envelope&) const = default;
  };
  struct GeoJson {
    ValueExpr value;  // ST_GeomFromGeoJSON(v), or a plain literal or parameter
    bool operator==(const GeoJson&) const = default;
  };
  struct Encoded {
    ValueExpr source;
    EncodedFormat format;
    bool operator==(const Encoded&) const = default;
  };

  // Tags in this order: Point 0, Envelope 1, GeoJson 2, Encoded 3.
  std::variant<Point, Envelope, GeoJson, Encoded> value;

  void debug(DebugFmt& f) const;
  bool operator==(const GeoArg&) const = default;
};

}  // namespace zorvial::lang
