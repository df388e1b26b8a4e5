/*
 * Finds the bounding box of a geometry by passing its positions, through nested lists where
 * needed, to a builder that widens one box, and separately checks a longitude and latitude pair
 * against the degree ranges.
 */
#include "engine/lib/geometry.h"

#include <cmath>

namespace zorvial::engine {

namespace {

struct BboxBuilder {
  bool any = false;
  GeometryBbox box;

  void add(const Position& p) {
    // The first position sets all four bounds, and `any` later tells an empty geometry from a box
    // at the origin.
    if (!any) {
      box = GeometryBbox{p.x, p.x, p.y, p.y};
      any = true;
      return;
    }
    // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not
    // displace a numeric bound.
    box.min_lon = std::fmin(box.min_lon, p.x);
    box.max_lon = std::fmax(box.max_lon, p.x);
    box.min_lat = std::fmin(box.min_lat, p.y);
    box.max_lat = std::fmax(box.max_lat, p.y);
  }
  void add(const PositionList& list) {
    for (const Position& p : list) add(p);
  }
  void add(const RingList& rings) {
    for (const PositionList& ring : rings) add(ring);
  }
};

}  // namespace

std::optional<GeometryBbox> geometry_bbox(const Geometry& geometry) {
  BboxBuilder b;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Geometry::Point>) {
          b.add(s.position);
        } else if constexpr (std::is_same_v<S, Geometry::LineString> ||
                             std::is_same_v<S, Geometry::MultiPoint>) {
          b.add(s.points);
        } else if constexpr (std::is_same_v<S, Geometry::Polygon>) {
          b.add(s.rings);
        } else if constexpr (std::is_same_v<S, Geometry::MultiLineString>) {
          b.add(s.lines);
        } else {
          for (const RingList& polygon : s.polygons) b.add(polygon);
        }
      },
      geometry.shape);
  if (!b.any) return std::nullopt;
  return b.box;
}

const char* check_lon_lat(double lon, double lat) {
  // Finiteness is tested first because a NaN would pass the range comparison. The limits
  // themselves are accepted, and a longitude problem is reported before a latitude one.
  if (!std::isfinite(lon)) return "longitude must be finite";
  if (std::fabs(lon) > 180.0) return "longitude is outside [-180, 180]";
  if (!std::isfinite(lat)) return "latitude must be finite";
  if (std::fabs(lat) > 90.0) return "latitude is outside [-90, 90]";
  return nullptr;
}

}  // namespace zorvial::engine
