// Geodesic distances on the WGS 84 ellipsoid (equatorial radius 6378137 m, flattening
// 1/298.257223563) between positions, segments and geometry boundaries, with the planar
// estimates that let the exact ellipsoidal work be skipped.
//
// Terms:
// - position: (longitude, latitude) in degrees, longitude not assumed normalised; every
//   longitude difference goes through wrap_longitude.
// - segment: the great-circle arc from `start` to `end` (never a straight line in degrees).
// - span: the extent in degrees of what an estimate covers (larger of the longitude and
//   latitude extents).
// - estimate: a planar distance in metres in the longitude scale of the highest latitude of
//   the band widened by curvature_margin; for segments it comes with an error allowance.
//
// Invariants:
// (1) The exact distance between two positions is geodesic_inverse (GeographicLib's
//     solution of the inverse problem, to double precision for every pair, antipodal ones
//     included); every other distance is built on it.
// (2) A point estimate, and a segment lower bound, is at most the true distance, so skipping
//     a pair whose bound exceeds a cutoff never loses a distance within the cutoff. A
//     segment's planar estimate minus its error allowance does not always hold at high
//     latitudes, so before it skips a pair it is capped by the distance on a sphere of the
//     ellipsoid's least radius of curvature.
// (3) Where a running minimum or a span is formed, a NaN operand is ignored.
//
// Everything here is pure and never fails; the one shared state is the immutable geodesic
// model, built once on first use under the language's static-initialisation guard, so every
// function may run on any number of threads at once.
#pragma once

#include <vector>

#include "core/engine/src/geometry/geometry.h"

namespace zorvial::engine {

// Radii of curvature of WGS 84 that bound the ellipsoidal distance by the central angle between
// two positions on the unit sphere (geodetic latitude taken as spherical): both radii of
// curvature lie between a(1 - e^2) = 6335439.33 m and a / sqrt(1 - e^2) = 6399593.63 m, so any
// curve on the ellipsoid is between these times as long as its image on the sphere. The
// geodesic is at least the least radius times the angle, and at most the greatest radius times
// it (the length of the great circle's image). Both are rounded outwards.
inline constexpr double kLeastCurvatureRadius = 6335439.0;
inline constexpr double kGreatestCurvatureRadius = 6399594.0;

struct Segment {
  Position start;
  Position end;
  bool operator==(const Segment&) const = default;
};

// The ellipsoidal distance s12 in metres between (lat1, lon1) and (lat2, lon2) in degrees,
// latitude first. NaN when a latitude lies outside [-90, 90] or a coordinate is not finite.
double geodesic_inverse(double lat1, double lon1, double lat2, double lon2);

// geodesic_inverse between two positions, first position first.
inline double geodesic_distance(Position a, Position b) {
  return geodesic_inverse(a.y, a.x, b.y, b.x);
}

// A longitude difference brought into [-180, 180).
double wrap_longitude(double d);

// The latitude widening in degrees that keeps a great-circle arc of `span` degrees inside the
// widened band; 0.0011 * span^2 up to 5 degrees.
double curvature_margin(double span);

// The error allowance in metres of a segment estimate over a segment of extent `span`;
// 122 * span^2 up to 5 degrees.
double estimate_error_m(double span);

// The longitude scale of a band: the cosine of its highest latitude `max_lat` widened by the
// curvature margin of `span` (at least 1 degree), never negative.
double longitude_scale(double span, double max_lat);

// Estimated distance in metres between two positions; a lower bound of the true distance.
double planar_point_estimate(Position a, Position b);

struct SegmentEstimate {
  double estimate_m = 0;
  double error_m = 0;
};

// Estimated distance in metres from p to the segment a-b, with its error allowance. The
// allowance covers the arc's bow at low latitudes only: max(estimate - error, 0) can exceed
// the true distance at high latitudes, so decisions use segment_lower_bound_m.
SegmentEstimate planar_segment_estimate(Position p, Position a, Position b);

// A lower bound in metres of the distance from p to the arc a-b, for a caller that compares
// it with `needed`: the planar bound max(estimate - error, 0) when that is below `needed`,
// otherwise the smaller of it and the distance on a sphere of the ellipsoid's least radius of
// curvature, which always holds. So the bound is below `needed` whenever the true distance
// is, and only the pairs the planar bound would skip pay for the sphere. With needed 0 it is
// always a lower bound.
double segment_lower_bound_m(Position p, Position a, Position b, double needed);

// The position at fraction t of the great-circle arc from a to b, as (longitude in
// (-180, 180], latitude); a itself when the arc is shorter than 1e-12 radians or degenerate.
Position great_circle_point(Position a, Position b, double t);

// The geodesic distance in metres from p to the arc a-b: a golden-section search over the arc
// fraction, at most 65 geodesic_inverse calls.
double point_segment_distance(Position p, Position a, Position b);

// Every position of the geometry in storage order (rings and lines in order, exterior ring
// first); nothing deduplicated.
std::vector<Position> geometry_vertices(const Geometry& geometry);

// The consecutive pairs of a ring, with the closing segment (last, first) when the ring is
// not closed (a NaN coordinate counts as different); nothing for fewer than 2 positions.
std::vector<Segment> ring_segments(const PositionList& positions);

// The segments of the geometry's boundary: none for points; the consecutive pairs of each
// line (no closing segment); ring_segments of every ring of every polygon.
std::vector<Segment> geometry_segments(const Geometry& geometry);

// True only when the bounding boxes alone prove the two geometries lie more than `limit_m`
// metres apart. False for an empty geometry, for a box wider than 180 degrees in longitude,
// and for a NaN limit. Boxes on either side of the antimeridian count as close.
bool bbox_exceeds(double limit_m, const Geometry& a, const Geometry& b);

struct DistanceWithin {
  bool within = false;
  double distance_m = 0;
};

// The boundary distance search: the least distance between a vertex of one geometry and a
// vertex or segment of the other. It never tests containment nor crossing segments (a point
// inside a polygon measures to the nearest ring; callers consult geometries_intersect first).
// With a finite limit the search stops at the first distance within it, and a distance not
// within the limit is only the least among the pairs the estimates let through (+infinity
// when none did). An infinite or NaN limit measures the true least distance. `within` is
// limit_m >= distance_m, so false for a NaN limit and true for +infinity.
DistanceWithin geometry_distance_within(const Geometry& a, const Geometry& b, double limit_m);

}  // namespace zorvial::engine
