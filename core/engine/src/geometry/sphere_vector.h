// Three-dimensional vectors for the great-circle work of the spatial index: a position is
// taken to the unit sphere as (cos lat cos lon, cos lat sin lon, sin lat), with x towards
// (0, 0), y towards (90, 0) and z towards the north pole.
#pragma once

#include <cmath>

#include "core/engine/src/geometry/geometry.h"

namespace zorvial::engine {

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(double k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(Vec3 a) { return std::sqrt(dot(a, a)); }

// The point of the unit sphere at a position given in degrees (longitude, latitude).
inline Vec3 unit_vector(Position p) {
  double lat = p.y * kDegToRad;
  double lon = p.x * kDegToRad;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

}  // namespace zorvial::engine
