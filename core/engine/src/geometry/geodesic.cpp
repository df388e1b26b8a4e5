/*
 * Finds the least boundary distance between two geometries by screening pairs with cheap bounds
 * before solving the exact geodesic. geometry_distance_within flattens both geometries into
 * vertices and segments, drops pairs whose planar_point_estimate or segment_lower_bound_m exceeds
 * the cutoff, and measures the rest through geodesic_distance or a search along the arc. The
 * planar estimates share longitude_scale and curvature_margin, so a change to either shifts the
 * screening of points, segments and bounding boxes together.
 */
#include "core/engine/src/geometry/geodesic.h"

#include <GeographicLib/Geodesic.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "core/engine/src/geometry/sphere_vector.h"

namespace zorvial::engine {

namespace {

// One degree of arc at kLeastCurvatureRadius, rounded down: 6335439 * pi / 180 is about 110574.27.
// A larger value would raise estimates that have to stay at or below the true distance.
constexpr double kMetresPerDegree = 110574.0;
// Spans up to this use the quadratic forms, larger ones wide_span_margin. The two nearly meet at 5
// degrees: the margin is 0.0011 * 25 = 0.0275 against about 0.0273, the error 122 * 25 = 3050 m
// against about 3047 m.
constexpr double kSmallSpan = 5.0;
constexpr double kMarginCoefficient = 0.0011;
constexpr double kErrorCoefficient = 122.0;
constexpr double kErrorScale = 111700.0;
// The limit of wide_span_margin as the cosine falls to 0, where atan(1/s) tends to 90 degrees and
// atan(s) to 0. The saturated error is this times kErrorScale, 90 * 111700 = 10053000, so the
// three change together.
constexpr double kSaturatedMargin = 90.0;
constexpr double kSaturatedError = 10053000.0;
constexpr double kMinimumMargin = 1.0;
// The two fractions sum to 1 and the square of the larger equals the smaller, which lets
// point_segment_distance reuse one interior sample at each step.
constexpr double kGoldenLow = 0.381966011250105;
constexpr double kGoldenHigh = 0.618033988749895;
constexpr int kSearchIterations = 60;
constexpr double kSearchWidth = 1e-15;
constexpr double kTinyArc = 1e-12;
constexpr double kTinyVector = 1e-15;
constexpr double kInf = std::numeric_limits<double>::infinity();

const GeographicLib::Geodesic& wgs84() {
  static const GeographicLib::Geodesic model(6378137.0, 1 / 298.257223563);
  return model;
}

// (atan(1/s) - atan(s)) in degrees with s = sqrt(cos(span / 2)); nothing when the cosine is
// not positive. The common core of the margin and the error allowance beyond 5 degrees.
std::optional<double> wide_span_margin(double span) {
  // The cap stops the halved angle at 90 degrees, where the cosine is about 0. fmin also turns a
  // NaN span into 180, which yields the widest margin.
  double c = std::cos(std::fmin(span, 180.0) * kDegToRad * 0.5);
  if (!(c > 0)) return std::nullopt;
  double s = std::sqrt(c);
  return (std::atan(1 / s) - std::atan(s)) * kRadToDeg;
}

double fmax3(double a, double b, double c) { return std::fmax(std::fmax(a, b), c); }

}  // namespace

double geodesic_inverse(double lat1, double lon1, double lat2, double lon2) {
  double s12 = 0;
  wgs84().Inverse(lat1, lon1, lat2, lon2, s12);
  return s12;
}

double wrap_longitude(double d) {
  // fmod keeps the sign of its dividend, hence the correction below: -190 gives -10, then 350,
  // then 170. An input of 180 comes out as -180.
  double r = std::fmod(d + 180.0, 360.0);
  if (r < 0) r += 360.0;
  return r - 180.0;
}

double curvature_margin(double span) {
  if (span <= kSmallSpan) return kMarginCoefficient * span * span;
  return wide_span_margin(span).value_or(kSaturatedMargin);
}

double estimate_error_m(double span) {
  if (span <= kSmallSpan) return kErrorCoefficient * span * span;
  std::optional<double> margin = wide_span_margin(span);
  return margin ? *margin * kErrorScale : kSaturatedError;
}

double longitude_scale(double span, double max_lat) {
  // For span 1 and max_lat 60 the margin of 0.0011 is raised to 1, giving cos(61 degrees), about
  // 0.485. The cap at 90 keeps the cosine from turning negative once the band reaches a pole.
  double widened = std::fmax(curvature_margin(span), kMinimumMargin) + max_lat;
  return std::fmax(std::cos(std::fmin(widened, 90.0) * kDegToRad), 0.0);
}

double planar_point_estimate(Position a, Position b) {
  double dlon = wrap_longitude(a.x - b.x);
  double dlat = a.y - b.y;
  double span = std::fmax(std::fabs(dlon), std::fabs(dlat));
  double max_lat = std::fmax(std::fabs(a.y), std::fabs(b.y));
  return std::hypot(longitude_scale(span, max_lat) * dlon, dlat) * kMetresPerDegree;
}

namespace {

// Rounding of the vector arithmetic, far below any tolerance of the callers.
constexpr double kSphereSlack = 1e-6;

double central_angle(Vec3 u, Vec3 v) { return std::atan2(norm(cross(u, v)), dot(u, v)); }

// A lower bound in metres of the distance from p to the great-circle arc a-b (the arc that
// great_circle_point walks): the central angle from p to the arc times kLeastCurvatureRadius.
double sphere_segment_lower_bound(Position p, Position a, Position b) {
  Vec3 up = unit_vector(p);
  Vec3 ua = unit_vector(a);
  Vec3 ub = unit_vector(b);
  double arc = central_angle(ua, ub);
  double to_end = std::fmin(central_angle(up, ua), central_angle(up, ub));
  Vec3 normal = cross(ua, ub);
  double length = norm(normal);
  double angle;
  if (length < 1e-12) {
    // A vanishing or half-turn arc: every point of it lies within `arc` of a.
    angle = std::fmax(central_angle(up, ua) - arc, 0.0);
  } else {
    normal = (1 / length) * normal;
    // Both vectors have length 1, so this is the sine of the angle between p and the plane of the
    // arc.
    double off_plane = dot(up, normal);
    Vec3 foot = up - off_plane * normal;
    // foot is p projected onto that plane. It lies between a and b when the turns from a to foot
    // and from foot to b both follow normal; otherwise the nearest point of the arc is an end.
    bool beside = dot(cross(ua, foot), normal) >= 0 && dot(cross(foot, ub), normal) >= 0;
    angle = beside ? std::asin(std::fmin(std::fabs(off_plane), 1.0)) : to_end;
  }
  return std::fmax(angle * kLeastCurvatureRadius - kSphereSlack, 0.0);
}

}  // namespace

SegmentEstimate planar_segment_estimate(Position p, Position a, Position b) {
  // Longitudes are taken relative to a, so a segment across the antimeridian stays in one piece:
  // from 179 to -179 xb is 2, not -358.
  double xp = wrap_longitude(p.x - a.x);
  double xb = wrap_longitude(b.x - a.x);
  double yp = p.y - a.y;
  double yb = b.y - a.y;
  double e0 = fmax3(std::fabs(xp), std::fabs(yp), std::fabs(b.y - p.y));
  double e1 = std::fmax(std::fabs(xb), std::fabs(yb));
  double max_lat = fmax3(std::fabs(a.y), std::fabs(b.y), std::fabs(p.y));
  // The sum of both extents covers p and the whole segment, while the error allowance below needs
  // only the extent of the segment, whose bow it covers.
  double k = longitude_scale(e0 + e1, max_lat);
  double x = xp * k;
  double bx = xb * k;
  double length2 = yb * yb + bx * bx;
  if (length2 > 0) {
    // With a = (0, 0), b = (2, 0) and p = (1, 1), t is 0.5 and the remainder is 1 degree, so the
    // estimate is 110574 m with an error of 122 * 4 = 488 m. Coinciding ends skip this step and
    // measure to a.
    double t = std::clamp((yp * yb + x * bx) / length2, 0.0, 1.0);
    x = x - bx * t;
    yp = yp - t * yb;
  }
  return SegmentEstimate{std::hypot(x, yp) * kMetresPerDegree, estimate_error_m(e1)};
}

double segment_lower_bound_m(Position p, Position a, Position b, double needed) {
  SegmentEstimate e = planar_segment_estimate(p, a, b);
  double planar_bound = std::fmax(e.estimate_m - e.error_m, 0.0);
  if (planar_bound < needed) return planar_bound;
  return std::fmin(planar_bound, sphere_segment_lower_bound(p, a, b));
}

Position great_circle_point(Position a, Position b, double t) {
  Vec3 p = unit_vector(a);
  Vec3 q = unit_vector(b);
  // Rounding can push the dot product just past 1, where acos would return NaN.
  double omega = std::acos(std::clamp(dot(p, q), -1.0, 1.0));
  if (omega < kTinyArc) return a;
  double sin_omega = std::sin(omega);
  // Spherical interpolation, so t is a fraction of the angle. From (0, 0) to (90, 0) with t = 1/3
  // the weights are sin 60 = 0.866 and sin 30 = 0.5, which lands on longitude 30.
  Vec3 v = (std::sin((1 - t) * omega) / sin_omega) * p + (std::sin(t * omega) / sin_omega) * q;
  double n = norm(v);
  if (n < kTinyVector) return a;
  return Position{std::atan2(v.y / n, v.x / n) * kRadToDeg, std::asin(v.z / n) * kRadToDeg};
}

double point_segment_distance(Position p, Position a, Position b) {
  auto f = [&](double t) { return geodesic_distance(p, great_circle_point(a, b, t)); };
  double lo = 0;
  double hi = 1;
  double c = kGoldenLow;
  double d = kGoldenHigh;
  double fc = f(c);
  double fd = f(d);
  for (int iteration = 0; iteration < kSearchIterations; ++iteration) {
    // The lower of the two interior samples survives and becomes the opposite interior point of
    // the narrower bracket, so a step costs one new evaluation. Ties and NaN samples drop the left
    // part.
    if (fd <= fc || std::isnan(fc) || std::isnan(fd)) {
      double c_old = c;
      lo = c;
      c = d;
      fc = fd;
      d = c_old + kGoldenHigh * (hi - c_old);
      fd = f(d);
    } else {
      double d_old = d;
      hi = d;
      d = c;
      fd = fc;
      c = d_old - kGoldenHigh * (d_old - lo);
      fc = f(c);
    }
    if (hi - lo < kSearchWidth) break;
  }
  // The ends are measured through great_circle_point too; fmin passes over a NaN.
  return std::fmin(std::fmin(f((lo + hi) / 2), f(0)), f(1));
}

std::vector<Position> geometry_vertices(const Geometry& geometry) {
  std::vector<Position> out;
  for_each_position(geometry, [&](const Position& p) { out.push_back(p); });
  return out;
}

namespace {

void add_line_segments(std::vector<Segment>& out, const PositionList& line) {
  // Starting at 1 makes an empty or single-position line add nothing, without subtracting from an
  // unsigned size.
  for (size_t i = 1; i < line.size(); ++i) out.push_back(Segment{line[i - 1], line[i]});
}

void add_ring_segments(std::vector<Segment>& out, const PositionList& ring) {
  // Guards front() and back() on an empty ring, and keeps a lone NaN position from closing onto
  // itself.
  if (ring.size() < 2) return;
  add_line_segments(out, ring);
  const Position& first = ring.front();
  const Position& last = ring.back();
  // Compared as doubles: a NaN coordinate counts as different and gets its closing segment.
  if (!(first.x == last.x) || !(first.y == last.y)) out.push_back(Segment{last, first});
}

}  // namespace

std::vector<Segment> ring_segments(const PositionList& positions) {
  std::vector<Segment> out;
  add_ring_segments(out, positions);
  return out;
}

std::vector<Segment> geometry_segments(const Geometry& geometry) {
  std::vector<Segment> out;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Geometry::LineString>) {
          add_line_segments(out, s.points);
        } else if constexpr (std::is_same_v<S, Geometry::MultiLineString>) {
          for (const PositionList& line : s.lines) add_line_segments(out, line);
        } else if constexpr (std::is_same_v<S, Geometry::Polygon>) {
          for (const PositionList& ring : s.rings) add_ring_segments(out, ring);
        } else if constexpr (std::is_same_v<S, Geometry::MultiPolygon>) {
          for (const RingList& polygon : s.polygons) {
            for (const PositionList& ring : polygon) add_ring_segments(out, ring);
          }
        }
      },
      geometry.shape);
  return out;
}

bool bbox_exceeds(double limit_m, const Geometry& a, const Geometry& b) {
  std::optional<GeometryBbox> box_a = geometry_bbox(a);
  std::optional<GeometryBbox> box_b = geometry_bbox(b);
  if (!box_a || !box_b) return false;
  double width_a = box_a->max_lon - box_a->min_lon;
  double width_b = box_b->max_lon - box_b->min_lon;
  // The wrapped gap is ambiguous for wider boxes: [-100, 100] and [-95, -94] overlap, yet -95 -
  // 100 = -195 wraps to a gap of 165.
  if (width_a > 180.0 || width_b > 180.0) return false;
  double height_a = box_a->max_lat - box_a->min_lat;
  double height_b = box_b->max_lat - box_b->min_lat;
  double gap_lat = fmax3(box_b->min_lat - box_a->max_lat, box_a->min_lat - box_b->max_lat, 0.0);
  // Overlap gives negative differences, which the 0 replaces. For [178, 179] and [-179, -178] the
  // first difference, -358, wraps to 2 and the second, 356, to -4, so the gap is 2 degrees.
  double gap_lon = fmax3(wrap_longitude(box_b->min_lon - box_a->max_lon),
                         wrap_longitude(box_a->min_lon - box_b->max_lon), 0.0);
  double span = std::fmax(fmax3(width_a, height_a, width_b), fmax3(height_b, gap_lon, gap_lat));
  double max_lat = std::fmax(std::fmax(std::fabs(box_a->min_lat), std::fabs(box_a->max_lat)),
                             std::fmax(std::fabs(box_b->min_lat), std::fabs(box_b->max_lat)));
  // The boxes hold vertices only, and the great-circle segments between them can bow outside,
  // hence the allowance is subtracted.
  double bound = std::hypot(longitude_scale(span, max_lat) * gap_lon, gap_lat) * kMetresPerDegree -
                 estimate_error_m(span);
  return bound > limit_m;
}

DistanceWithin geometry_distance_within(const Geometry& a, const Geometry& b, double limit_m) {
  std::vector<Position> vertices_a = geometry_vertices(a);
  std::vector<Position> vertices_b = geometry_vertices(b);
  std::vector<Segment> segments_a = geometry_segments(a);
  std::vector<Segment> segments_b = geometry_segments(b);
  const bool finite_limit = std::isfinite(limit_m);
  double best = kInf;
  // An infinite or NaN limit searches for the true minimum: the cutoff is the best so far.
  auto cutoff = [&] { return finite_limit ? limit_m : best; };
  // Takes one exact distance; true when it ends the search within a finite limit.
  auto take = [&](double distance) {
    best = std::fmin(best, distance);
    return finite_limit && limit_m >= best;
  };
  // Vertex pairs go first because each costs one geodesic solution, and in an unlimited search
  // they lower the cutoff before the costlier segment searches. With limit 1000 and distances 1500
  // then 800, the second ends the search with 800.
  for (const Position& u : vertices_a) {
    for (const Position& w : vertices_b) {
      if (planar_point_estimate(u, w) <= cutoff() && take(geodesic_distance(u, w)))
        return {true, best};
    }
  }
  auto vertices_against_segments = [&](const std::vector<Position>& vertices,
                                       const std::vector<Segment>& segments) {
    for (const Position& u : vertices) {
      for (const Segment& s : segments) {
        if (segment_lower_bound_m(u, s.start, s.end, cutoff()) <= cutoff() &&
            take(point_segment_distance(u, s.start, s.end))) {
          return true;
        }
      }
    }
    return false;
  };
  // Both directions are needed, since the vertex nearest to the other boundary may belong to
  // either geometry.
  if (vertices_against_segments(vertices_a, segments_b)) return {true, best};
  if (vertices_against_segments(vertices_b, segments_a)) return {true, best};
  return {limit_m >= best, best};
}

}  // namespace zorvial::engine
