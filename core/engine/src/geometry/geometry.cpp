/*
 * Folds the positions of a geometry into a bounding box and checks single coordinate pairs against
 * the degree ranges.
 */
#include "core/engine/src/geometry/geometry.h"

#include <cmath>

namespace zorvial::engine {

std::optional<GeometryBbox> geometry_bbox(const Geometry& geometry) {
  std::optional<GeometryBbox> box;
  for_each_position(geometry, [&](const Position& p) {
    if (!box) {
      // Seeding from the first position keeps (0, 0) out of the box.
      box = GeometryBbox{p.x, p.x, p.y, p.y};
      return;
    }
    box->min_lon = std::fmin(box->min_lon, p.x);
    box->max_lon = std::fmax(box->max_lon, p.x);
    box->min_lat = std::fmin(box->min_lat, p.y);
    box->max_lat = std::fmax(box->max_lat, p.y);
  });
  return box;
}

const char* check_lon_lat(double lon, double lat) {
  // NaN would slip through the range test, since comparing it is false.
  if (!std::isfinite(lon)) return "longitude must be finite";
  if (std::fabs(lon) > 180.0) return "longitude is outside [-180, 180]";
  if (!std::isfinite(lat)) return "latitude must be finite";
  if (std::fabs(lat) > 90.0) return "latitude is outside [-90, 90]";
  return nullptr;
}

}  // namespace zorvial::engine
