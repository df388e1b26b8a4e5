#include "core/engine/src/geometry/geometry_predicates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "core/engine/src/geometry/geodesic.h"
#include "core/engine/src/geometry/sphere_vector.h"

namespace zorvial::engine {

namespace {

constexpr double kContactM = 1e-6;
constexpr double kExactBelowM = 1.0;
constexpr double kPlanarRingExtent = 5.0;
constexpr double kDegenerate = 1e-18;
constexpr double kPlanarContact = 1e-9;
constexpr double kPlanarPointEdge = 1e-20;
constexpr double kEdgeParamLow = -1e-9;
constexpr double kEdgeParamHigh = 1.000000001;
constexpr double kPi = 3.141592653589793;
// Metres per degree that no distance on the ellipsoid exceeds, with room for the ellipsoidal
// length of an arc over its spherical one.
constexpr double kMostMetresPerDegree = 111700.0 * 1.02;

// Calls visit(rings) for the one polygon of a Polygon and for each polygon with at least one
// ring of a MultiPolygon; true as soon as a call answers true. Other shapes visit nothing.
template <typename Visit>
bool any_polygon(const Geometry& g, Visit visit) {
  if (const auto* polygon = std::get_if<Geometry::Polygon>(&g.shape)) {
    return visit(polygon->rings);
  }
  if (const auto* polygons = std::get_if<Geometry::MultiPolygon>(&g.shape)) {
    for (const RingList& rings : polygons->polygons) {
      if (!rings.empty() && visit(rings)) return true;
    }
  }
  return false;
}

bool is_areal(const Geometry& g) {
  return g.tag() == Geometry::kPolygon || g.tag() == Geometry::kMultiPolygon;
}

// Planar crossing parity of p against the ring's positions given as (x, y): flips for every
// edge (j, i) that the horizontal ray east of p crosses.
template <typename X, typename Y>
bool crossing_parity(size_t n, X x, Y y, double px, double py) {
  bool inside = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    if ((py < y(i)) != (py < y(j)) && px < x(i) + (py - y(i)) * (x(j) - x(i)) / (y(j) - y(i))) {
      inside = !inside;
    }
  }
  return inside;
}

// Spherical winding of the ring around p: the turning angles of the tangent directions at p
// towards each ring position sum to about +-2 pi when p is inside. False when p coincides
// with or is antipodal to a ring position.
bool winds_around(Position p, const PositionList& ring) {
  Vec3 up = unit_vector(p);
  auto tangent = [&](Position v, Vec3& out) {
    Vec3 uv = unit_vector(v);
    Vec3 t = uv - dot(up, uv) * up;
    double length = norm(t);
    if (length < kDegenerate) return false;
    out = (1 / length) * t;
    return true;
  };
  Vec3 previous;
  if (!tangent(ring.back(), previous)) return false;
  double sum = 0;
  for (const Position& v : ring) {
    Vec3 t;
    if (!tangent(v, t)) return false;
    sum += std::atan2(dot(cross(previous, t), up), dot(previous, t));
    previous = t;
  }
  return std::fabs(sum) > kPi;
}

// Planar parity of a small ring corrected, edge by edge, where the great-circle arc and the
// straight line between the edge's ends put p on different sides.
bool planar_inside_with_arc_corrections(Position p, const PositionList& ring, bool parity) {
  const size_t n = ring.size();
  Vec3 up = unit_vector(p);
  bool correction = false;
  bool collinear = false;
  double collinear_side = 0;
  for (size_t k = 0; k < n; ++k) {
    const Position& a = ring[k];
    const Position& b = ring[(k + 1) % n];
    SegmentEstimate estimate = planar_segment_estimate(p, a, b);
    double xb = wrap_longitude(b.x - a.x);
    double xp = wrap_longitude(p.x - a.x);
    double yb = b.y - a.y;
    double yp = p.y - a.y;
    // p lies between the line and the arc only near the edge: every such point is within the
    // edge's own length of its start. The planar allowance alone falls short of the arc's bow
    // at high latitudes, so an edge is skipped only when p is also beyond that length.
    if (estimate.estimate_m > estimate.error_m &&
        planar_point_estimate(p, a) > std::hypot(xb, yb) * kMostMetresPerDegree) {
      continue;
    }
    double length2 = yb * yb + xb * xb;
    if (!(length2 > 0)) continue;
    double t = (yp * yb + xp * xb) / length2;
    if (!(t >= 0 && t <= 1)) continue;
    Vec3 normal = cross(unit_vector(a), unit_vector(b));
    double normal_length = norm(normal);
    if (normal_length < kDegenerate) continue;
    double arc_side = dot((1 / normal_length) * normal, up);  // > 0: p left of the arc a to b
    double chord_side = yp * xb - yb * xp;                    // > 0: p left of the line
    if (chord_side == 0) {
      if (arc_side != 0 && !collinear) {
        collinear = true;
        collinear_side = arc_side;
      }
    } else if (arc_side != 0 && (arc_side > 0) != (chord_side > 0)) {
      correction = !correction;
    }
  }
  if (!collinear) return parity != correction;
  // p lies on an edge's line: the ring's orientation says which side of it is inside.
  const double lon0 = ring[0].x;
  double area2 = 0;
  for (size_t k = 0; k < n; ++k) {
    const Position& a = ring[k];
    const Position& b = ring[(k + 1) % n];
    area2 += wrap_longitude(a.x - lon0) * b.y - a.y * wrap_longitude(b.x - lon0);
  }
  double area = area2 / 2;
  bool clockwise = std::fabs(area) < kDegenerate || area <= 0;
  return (collinear_side > 0) != clockwise;
}

bool touches_boundary(Position p, const PositionList& ring) {
  const size_t n = ring.size();
  for (size_t k = 0; k < n; ++k) {
    const Position& a = ring[k];
    const Position& b = ring[(k + 1) % n];
    double bound = segment_lower_bound_m(p, a, b, kExactBelowM);
    if (bound < kExactBelowM) bound = point_segment_distance(p, a, b);
    if (bound < kContactM) return true;
  }
  return false;
}

// The planar edge-contact rule in raw degrees: p within 1e-9 degree of the edge a-b.
bool touches_planar_edge(Position p, Position a, Position b) {
  double dx = b.x - a.x;
  double dy = b.y - a.y;
  double dd = dx * dx + dy * dy;
  if (dd >= kPlanarPointEdge) {
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / dd;
    if (!(t >= kEdgeParamLow && t <= kEdgeParamHigh)) return false;
    double clamped = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + dx * clamped), p.y - (a.y + dy * clamped)) < kPlanarContact;
  }
  return std::fabs(p.x - a.x) < kPlanarContact && std::fabs(p.y - a.y) < kPlanarContact;
}

// 1 inside, 0 outside, -1 touching an edge; the closed and open tests differ only there.
int planar_ring_side(const PositionList& ring, Position p) {
  const size_t n = ring.size();
  for (size_t k = 0; k < n; ++k) {
    if (touches_planar_edge(p, ring[k], ring[(k + 1) % n])) return -1;
  }
  if (n < 3) return 0;
  bool inside = crossing_parity(
      n, [&](size_t i) { return ring[i].x; }, [&](size_t i) { return ring[i].y; }, p.x, p.y);
  return inside ? 1 : 0;
}

bool in_polygon_closure(const RingList& rings, Position v) {
  if (rings.empty() || !point_in_planar_ring_closed(rings[0], v)) return false;
  for (size_t h = 1; h < rings.size(); ++h) {
    if (point_in_planar_ring_open(rings[h], v)) return false;
  }
  return true;
}

bool in_polygon_interior(const RingList& rings, Position v) {
  if (rings.empty() || !point_in_planar_ring_open(rings[0], v)) return false;
  for (size_t h = 1; h < rings.size(); ++h) {
    if (point_in_planar_ring_closed(rings[h], v)) return false;
  }
  return true;
}

bool touches_line(const PositionList& line, Position v) {
  for (size_t i = 1; i < line.size(); ++i) {
    if (touches_planar_edge(v, line[i - 1], line[i])) return true;
  }
  return false;
}

bool near_point(Position v, Position q) {
  return std::fabs(v.x - q.x) < kPlanarContact && std::fabs(v.y - q.y) < kPlanarContact;
}

// Whether vertex v lies in b's closure, by b's shape.
bool in_closure(const Geometry& b, Position v) {
  switch (b.tag()) {
    case Geometry::kPoint:
      return near_point(v, std::get<Geometry::Point>(b.shape).position);
    case Geometry::kMultiPoint: {
      const PositionList& points = std::get<Geometry::MultiPoint>(b.shape).points;
      return std::any_of(points.begin(), points.end(),
                         [&](Position q) { return near_point(v, q); });
    }
    case Geometry::kLineString:
      return touches_line(std::get<Geometry::LineString>(b.shape).points, v);
    case Geometry::kMultiLineString: {
      const RingList& lines = std::get<Geometry::MultiLineString>(b.shape).lines;
      return std::any_of(lines.begin(), lines.end(),
                         [&](const PositionList& line) { return touches_line(line, v); });
    }
    case Geometry::kPolygon:
    case Geometry::kMultiPolygon:
      return any_polygon(b, [&](const RingList& rings) { return in_polygon_closure(rings, v); });
  }
  return false;
}

// Whether a vertex of `inner` lies in a polygon of `outer` (inside its exterior ring with the
// boundary counting, and in none of its holes).
bool holds_a_vertex(const Geometry& outer, const std::vector<Position>& inner) {
  return any_polygon(outer, [&](const RingList& rings) {
    if (rings.empty()) return false;
    for (const Position& v : inner) {
      if (!point_in_ring(v, rings[0], true)) continue;
      bool in_hole = false;
      for (size_t h = 1; h < rings.size() && !in_hole; ++h)
        in_hole = point_in_ring(v, rings[h], false);
      if (!in_hole) return true;
    }
    return false;
  });
}

// Whether the arcs a1-a2 and b1-b2 cross or touch, after a box prefilter in a1's frame that
// widens each segment by the curvature margin of its span.
bool arcs_cross(const Segment& a, const Segment& b) {
  double ax = wrap_longitude(a.end.x - a.start.x);
  double bx1 = wrap_longitude(b.start.x - a.start.x);
  double bx2 = wrap_longitude(b.end.x - a.start.x);
  double margin_a = curvature_margin(std::fmax(std::fabs(ax), std::fabs(a.end.y - a.start.y)));
  double margin_b =
      curvature_margin(std::fmax(std::fabs(bx2 - bx1), std::fabs(b.end.y - b.start.y)));
  double a_lat_lo = std::fmin(a.start.y, a.end.y) - margin_a;
  double a_lat_hi = std::fmax(a.start.y, a.end.y) + margin_a;
  double b_lat_lo = std::fmin(b.start.y, b.end.y) - margin_b;
  double b_lat_hi = std::fmax(b.start.y, b.end.y) + margin_b;
  double a_x_lo = std::fmin(0.0, ax) - margin_a;
  double a_x_hi = std::fmax(0.0, ax) + margin_a;
  double b_x_lo = std::fmin(bx1, bx2) - margin_b;
  double b_x_hi = std::fmax(bx1, bx2) + margin_b;
  if (b_lat_lo > a_lat_hi || b_x_lo > a_x_hi || a_x_lo > b_x_hi || a_lat_lo > b_lat_hi) {
    return false;
  }
  Vec3 a1 = unit_vector(a.start);
  Vec3 a2 = unit_vector(a.end);
  Vec3 b1 = unit_vector(b.start);
  Vec3 b2 = unit_vector(b.end);
  Vec3 normal_b = cross(b1, b2);
  Vec3 normal_a = cross(a1, a2);
  double length_b = norm(normal_b);
  double length_a = norm(normal_a);
  if (length_b < kDegenerate || length_a < kDegenerate) return false;
  normal_b = (1 / length_b) * normal_b;
  normal_a = (1 / length_a) * normal_a;
  Vec3 meet = cross(normal_a, normal_b);
  double length_meet = norm(meet);
  if (length_meet < kDegenerate) return false;  // both arcs on one great circle
  meet = (1 / length_meet) * meet;
  auto on_both = [&](Vec3 y) {
    return dot(cross(a1, y), normal_a) >= 0 && dot(cross(y, a2), normal_a) >= 0 &&
           dot(cross(b1, y), normal_b) >= 0 && dot(cross(y, b2), normal_b) >= 0;
  };
  return on_both(meet) || on_both(-meet);
}

bool vertex_on_segments(const std::vector<Position>& vertices,
                        const std::vector<Segment>& segments) {
  for (const Position& u : vertices) {
    for (const Segment& s : segments) {
      if (segment_lower_bound_m(u, s.start, s.end, kExactBelowM) < kExactBelowM &&
          point_segment_distance(u, s.start, s.end) < kContactM) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool point_in_ring(Position p, const PositionList& ring, bool boundary_counts) {
  const size_t n = ring.size();
  if (n < 3) return false;
  const double lon0 = ring[0].x;
  auto x = [&](size_t i) { return wrap_longitude(ring[i].x - lon0); };
  auto y = [&](size_t i) { return ring[i].y; };
  bool parity = crossing_parity(n, x, y, wrap_longitude(p.x - lon0), p.y);
  double x_lo = x(0), x_hi = x(0), y_lo = y(0), y_hi = y(0);
  for (size_t i = 1; i < n; ++i) {
    x_lo = std::fmin(x_lo, x(i));
    x_hi = std::fmax(x_hi, x(i));
    y_lo = std::fmin(y_lo, y(i));
    y_hi = std::fmax(y_hi, y(i));
  }
  double extent = std::fmax(x_hi - x_lo, y_hi - y_lo);
  bool inside = extent > kPlanarRingExtent ? winds_around(p, ring)
                                           : planar_inside_with_arc_corrections(p, ring, parity);
  if (!boundary_counts || inside) return inside;
  return touches_boundary(p, ring);
}

bool point_in_planar_ring_closed(const PositionList& ring, Position p) {
  return planar_ring_side(ring, p) != 0;
}

bool point_in_planar_ring_open(const PositionList& ring, Position p) {
  return planar_ring_side(ring, p) == 1;
}

bool geometries_intersect(const Geometry& a, const Geometry& b) {
  if (bbox_exceeds(kContactM, a, b)) return false;
  std::vector<Position> vertices_a = geometry_vertices(a);
  std::vector<Position> vertices_b = geometry_vertices(b);
  if (holds_a_vertex(a, vertices_b) || holds_a_vertex(b, vertices_a)) return true;
  std::vector<Segment> segments_a = geometry_segments(a);
  std::vector<Segment> segments_b = geometry_segments(b);
  for (const Segment& sa : segments_a) {
    for (const Segment& sb : segments_b) {
      if (arcs_cross(sa, sb)) return true;
    }
  }
  for (const Position& u : vertices_a) {
    for (const Position& w : vertices_b) {
      if (planar_point_estimate(u, w) < kExactBelowM && geodesic_distance(u, w) < kContactM)
        return true;
    }
  }
  return vertex_on_segments(vertices_a, segments_b) || vertex_on_segments(vertices_b, segments_a);
}

bool geometry_within(const Geometry& a, const Geometry& b) {
  std::vector<Position> vertices = geometry_vertices(a);
  if (vertices.empty()) return false;
  for (const Position& v : vertices) {
    if (!in_closure(b, v)) return false;
  }
  if (!is_areal(b)) return true;
  for (const Position& v : vertices) {
    if (any_polygon(b, [&](const RingList& rings) { return in_polygon_interior(rings, v); }))
      return true;
  }
  return false;
}

double geometry_distance(const Geometry& a, const Geometry& b) {
  if (geometries_intersect(a, b)) return 0.0;
  return geometry_distance_within(a, b, std::numeric_limits<double>::infinity()).distance_m;
}

bool geometry_dwithin(const Geometry& a, const Geometry& b, double radius_m) {
  if (bbox_exceeds(radius_m, a, b)) return false;
  if (geometries_intersect(a, b)) return true;
  return geometry_distance_within(a, b, radius_m).within;
}

}  // namespace zorvial::engine
