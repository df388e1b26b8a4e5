#include "core/engine/src/geometry/geo_arg.h"

#include <cmath>
#include <limits>

#include "core/engine/src/geometry/coordinate_text.h"

namespace zorvial::engine {

namespace {

constexpr double kFloatMax = std::numeric_limits<float>::max();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();

// The largest f32 not above the finite v: beyond the float range -inf below it, FLT_MAX
// above it, so the conversion never sees a double outside the float range.
float f32_at_or_below(double v) {
  if (v >= kFloatMax) return std::numeric_limits<float>::max();
  if (v < -kFloatMax) return -kFloatInf;
  float f = static_cast<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -kFloatInf);
  return f;
}

// The smallest f32 not below the finite v, saturating in the same way.
float f32_at_or_above(double v) {
  if (v <= -kFloatMax) return -std::numeric_limits<float>::max();
  if (v > kFloatMax) return kFloatInf;
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, kFloatInf);
  return f;
}

// A lower bound moved down: the next f64 above the f32 one step below v's f32 floor (below a
// zero of either sign, the negative subnormal nearest zero). A NaN or an infinity stays.
double widen_lower(double v) {
  if (!std::isfinite(v)) return v;
  const float below = std::nextafter(f32_at_or_below(v), -kFloatInf);
  return std::nextafter(static_cast<double>(below), std::numeric_limits<double>::infinity());
}

double widen_upper(double v) {
  if (!std::isfinite(v)) return v;
  const float above = std::nextafter(f32_at_or_above(v), kFloatInf);
  return std::nextafter(static_cast<double>(above), -std::numeric_limits<double>::infinity());
}

}  // namespace

std::string make_point_text(double lon, double lat, const char* reason) {
  std::string message = "ST_MakePoint(";
  append_shortest_positional(lon, message);
  message.append(", ");
  append_shortest_positional(lat, message);
  message.append("): ");
  message.append(reason);
  return message;
}

GeometryBbox widen_overlap_box(const GeometryBbox& box, const char*& reason) {
  GeometryBbox out{widen_lower(box.min_lon), widen_upper(box.max_lon), widen_lower(box.min_lat),
                   widen_upper(box.max_lat)};
  // Cut to the ranges; a NaN is kept for the tests below.
  if (out.min_lon < -180.0) out.min_lon = -180.0;
  if (out.max_lon > 180.0) out.max_lon = 180.0;
  if (out.min_lat < -90.0) out.min_lat = -90.0;
  if (out.max_lat > 90.0) out.max_lat = 90.0;
  // Each bound through the shared check on its own axis, in the order min_lon, max_lon,
  // min_lat, max_lat (the other coordinate of the pair is a passing 0).
  reason = nullptr;
  for (const char* bound_reason : {check_lon_lat(out.min_lon, 0), check_lon_lat(out.max_lon, 0),
                                   check_lon_lat(0, out.min_lat), check_lon_lat(0, out.max_lat)}) {
    if (bound_reason != nullptr) {
      reason = bound_reason;
      return out;
    }
  }
  if (out.min_lat > out.max_lat) reason = "south latitude exceeds north latitude";
  return out;
}

}  // namespace zorvial::engine
