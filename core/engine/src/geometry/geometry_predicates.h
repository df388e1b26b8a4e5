// Relations between two geometries: Intersects on the sphere and the ellipsoid, Within and
// Contains in the plane of raw degrees, and the distance and DWithin compositions over the
// geodesic measures.
//
// Terms:
// - ring: a list of positions closed by an edge from its last position back to its first (a
//   zero-length edge when the ring repeats its first position); the first ring of a polygon
//   is its exterior, the others its holes.
// - contact: a distance strictly below 1e-6 m (Intersects), or below 1e-9 degree in raw
//   longitude and latitude (the planar tests of Within).
//
// Invariants:
// (1) Nothing here fails: empty geometries and degenerate rings give false, non-finite
//     coordinates give some answer and never undefined behaviour.
// (2) Intersects orders its work from cheap to dear: the box proof of separation, vertex
//     containment, box-prefiltered arc crossings, then exact distances, each exact distance
//     guarded by a lower bound of at least 1 m that skips it.
//
// All functions are pure and reentrant; they read only their arguments and the shared
// geodesic model.
#pragma once

#include "core/engine/src/geometry/geometry.h"

namespace zorvial::engine {

// True when a and b share a point within 1e-6 m: one holds a vertex of the other (a point on
// a polygon's boundary or inside it, not inside a hole), their edges cross as great-circle
// arcs (touching at an end counts), or a vertex of one lies within 1e-6 m of a vertex or an
// edge of the other. Longitudes wrap: a ring across the antimeridian is the narrow shape.
bool geometries_intersect(const Geometry& a, const Geometry& b);

// True when every vertex of a lies in b's closure and, for a polygonal b, at least one vertex
// of a lies in b's interior (so a point on a polygon's boundary is not within it).
// Deliberately only the vertices of a are tested, and in the plane of raw longitude and
// latitude degrees with a contact distance of 1e-9 degree: an edge of a that leaves b between
// two vertices inside b does not change the answer, a line whose vertices all lie on a
// polygon's exterior ring is not within it, and a ring whose raw longitudes jump from 179 to
// -179 is the wide planar shape those numbers describe, not the narrow one across the
// antimeridian that geometries_intersect sees. False when a has no vertex or b offers
// nothing to lie on (a line of fewer than 2 positions, a polygon without rings).
bool geometry_within(const Geometry& a, const Geometry& b);

// Contains: geometry_within with the operands exchanged.
inline bool geometry_contains(const Geometry& a, const Geometry& b) {
  return geometry_within(b, a);
}

// The distance in metres between two geometries: 0 when they intersect, otherwise the least
// boundary distance (+infinity when one of them is empty).
double geometry_distance(const Geometry& a, const Geometry& b);

// Whether a and b lie within `radius_m` metres of each other: false when their boxes prove
// them farther apart, true when they intersect, otherwise the boundary distance search.
bool geometry_dwithin(const Geometry& a, const Geometry& b, double radius_m);

// Whether position p lies inside the ring (holes are separate rings). With boundary_counts,
// a position within 1e-6 m of the ring's edges counts as inside. Rings of fewer than 3
// positions contain nothing. Rings spanning more than 5 degrees are tested by the winding of
// the ring around p on the sphere; smaller ones by planar crossing parity corrected for the
// edges whose great-circle arc and straight line put p on different sides.
bool point_in_ring(Position p, const PositionList& ring, bool boundary_counts);

// Planar tests in raw degrees, without longitude wrapping: whether p lies inside the ring, a
// position within 1e-9 degree of an edge counting as inside (closed) or outside (open).
bool point_in_planar_ring_closed(const PositionList& ring, Position p);
bool point_in_planar_ring_open(const PositionList& ring, Position p);

}  // namespace zorvial::engine
