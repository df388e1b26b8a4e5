// Residual spatial tests: whether a candidate row's point or geometry passes a spatial filter,
// after an index walk has found it; and the distance that ranking by distance uses. DWithin
// between two geometries is geometry_dwithin of the geometry predicates.
//
// The cheap box proofs (bbox_exceeds, the f32 box overlap) run before any geodesic work.
// Everything here is a pure function of its arguments (the geodesic model is shared and
// immutable) and never fails; point_within_radius returns a message for a bad radius.
#pragma once

#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/kernel/src/base/result.h"

namespace zorvial::engine {

// The geodesic distance in metres between (lon1, lat1) and (lon2, lat2) on WGS 84; NaN for a
// latitude outside [-90, 90] or a non-finite coordinate.
double geodesic_distance_m(double lon1, double lat1, double lon2, double lat2);

// Whether the second position lies within `radius` metres of the first (a distance equal to
// the radius passes, a NaN distance does not). Messages: "radius must be finite" (NaN and
// infinities), "radius must be non-negative" (-0 passes).
[[nodiscard]] kernel::Result<bool, const char*> point_within_radius(double lon1, double lat1,
                                                                    double lon2, double lat2,
                                                                    double radius);

// The residual test of a geometry filter against a row's geometry g, q the predicate's
// geometry: Intersects geometries_intersect(g, q), Within geometry_within(g, q), Contains
// geometry_within(q, g), DWithin geometry_dwithin(g, q, metres), Overlaps
// geometry_boxes_overlap(g, q). The DWithin distance was checked at preparation.
bool eval_geometry_predicate(const GeometryPredicate& predicate, const Geometry& row);

// Whether the boxes of the two geometries, rounded outward to f32, overlap as closed
// intervals, longitudes compared as plain numbers (no antimeridian handling); false when
// either geometry is empty.
bool geometry_boxes_overlap(const Geometry& a, const Geometry& b);

}  // namespace zorvial::engine
