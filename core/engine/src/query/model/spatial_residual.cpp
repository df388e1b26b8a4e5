/*
 * Decides whether a row's point or geometry passes a spatial filter. Radius tests compare against
 * the geodesic distance, and geometry predicates are dispatched by kind to the geometry library or
 * to the box test at the end.
 */
#include "core/engine/src/query/model/spatial_residual.h"

#include <cmath>
#include <optional>

#include "core/engine/src/geometry/geodesic.h"
#include "core/engine/src/geometry/geometry_predicates.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

double geodesic_distance_m(double lon1, double lat1, double lon2, double lat2) {
  // The argument order changes here: this function takes longitude first, geodesic_inverse
  // latitude first.
  return geodesic_inverse(lat1, lon1, lat2, lon2);
}

kernel::Result<bool, const char*> point_within_radius(double lon1, double lat1, double lon2,
                                                      double lat2, double radius) {
  // Must come before the sign test, since NaN < 0.0 is false and a NaN radius would slip through
  // it.
  if (!std::isfinite(radius)) return std::unexpected("radius must be finite");
  if (radius < 0.0) return std::unexpected("radius must be non-negative");
  // Any comparison with NaN is false, so a NaN distance fails. Rewriting this as a negated
  // "distance > radius" would let it pass.
  return radius >= geodesic_distance_m(lon1, lat1, lon2, lat2);
}

bool eval_geometry_predicate(const GeometryPredicate& predicate, const Geometry& row) {
  const Geometry& query = predicate.geometry;
  switch (predicate.kind) {
    case GeometryPredicate::Kind::Intersects:
      return geometries_intersect(row, query);
    case GeometryPredicate::Kind::Within:
      return geometry_within(row, query);
    case GeometryPredicate::Kind::Contains:
      return geometry_within(query, row);
    case GeometryPredicate::Kind::DWithin:
      return geometry_dwithin(row, query, predicate.metres);
    case GeometryPredicate::Kind::Overlaps:
      return geometry_boxes_overlap(row, query);
  }
  kernel::panic("a geometry predicate has one of five kinds");
}

bool geometry_boxes_overlap(const Geometry& a, const Geometry& b) {
  std::optional<GeometryBbox> box_a = geometry_bbox(a);
  std::optional<GeometryBbox> box_b = geometry_bbox(b);
  if (!box_a || !box_b) return false;
  // Value order: lowest lon, highest lon, lowest lat, highest lat.
  const std::array<float, 4> x = round_box_outward(*box_a);
  const std::array<float, 4> y = round_box_outward(*box_b);
  // Touching edges count: longitudes 0 to 2 and 2 to 5 overlap, as 2 >= 2 and 0 <= 5. Outward
  // rounding only widens the boxes, so near misses may pass but no true overlap is lost.
  return x[1] >= y[0] && x[2] <= y[3] && x[0] <= y[1] && x[3] >= y[2];
}

}  // namespace zorvial::engine
