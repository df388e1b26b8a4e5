// The shape rules and refusal texts that the WKB and WKT readers share: both accept only the
// six two-dimensional shapes, with finite coordinates, lines of at least two positions and
// closed rings of at least four.
#pragma once

#include "core/engine/src/geometry/geometry.h"

namespace zorvial::engine::shape_rules {

inline constexpr const char* kZOrM =
    "a Z or M coordinate: shapes here are two-dimensional (lon, lat)";
inline constexpr const char* kGeometryCollection =
    "GEOMETRYCOLLECTION: the six shapes here are Point, LineString, Polygon and their Multi "
    "forms";
inline constexpr const char* kNotFinite = "a coordinate is not finite";
inline constexpr const char* kShortLine = "a line needs at least two points";

// nullptr when the line holds at least two positions, else the refusal.
inline const char* line_problem(const PositionList& line) {
  return line.size() < 2 ? kShortLine : nullptr;
}

// nullptr when the ring holds at least four positions and ends where it starts (compared as
// numbers, so -0 equals 0), else the refusal.
inline const char* ring_problem(const PositionList& ring) {
  if (ring.size() < 4) return "a polygon ring needs at least four points";
  if (!(ring.back().x == ring.front().x && ring.back().y == ring.front().y))
    return "a polygon ring does not end where it starts";
  return nullptr;
}

}  // namespace zorvial::engine::shape_rules
