/*
 * Converts a grid cell to its distance along the Hilbert curve, taking one bit of x and y per pass
 * from the highest down. Points are first scaled and clamped to the order-16 grid, then take the
 * same path.
 */
#include "core/engine/src/keys/hilbert.h"

#include <cmath>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

uint32_t hilbert_index(uint32_t level, uint32_t x, uint32_t y) {
  ZV_ASSERT(level <= 16, "a Hilbert grid has at most 16 levels");
  ZV_ASSERT((x >> level) == 0 && (y >> level) == 0, "a Hilbert cell lies on its grid");
  uint64_t d = 0;
  for (uint32_t s = level == 0 ? 0 : (1u << (level - 1)); s > 0; s >>= 1) {
    uint32_t rx = (x & s) ? 1 : 0;
    uint32_t ry = (y & s) ? 1 : 0;
    // Each quadrant holds s * s cells, and the factor is its rank: (rx, ry) = (0,0), (0,1), (1,1),
    // (1,0) give 0, 1, 2, 3.
    d += static_cast<uint64_t>(s) * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        // The remainder drops the bits already used before mirroring.
        x = s - 1 - (x % s);
        y = s - 1 - (y % s);
      }
      uint32_t t = x;
      x = y;
      y = t;
    }
  }
  return static_cast<uint32_t>(d);
}

namespace {
// floor(f) clamped to the order-16 grid in f64, so that the conversion is always defined.
uint32_t grid_cell(double f) {
  double c = std::floor(f);
  if (!(c >= 0.0)) return 0;  // also NaN
  if (c > 65535.0) return 65535;
  return static_cast<uint32_t>(c);
}
}  // namespace

uint32_t point_hilbert(double lon, double lat) {
  double fx = (lon + 180.0) / 360.0 * 65536.0;
  double fy = (lat + 90.0) / 180.0 * 65536.0;
  return hilbert_index(16, grid_cell(fx), grid_cell(fy));
}

}  // namespace zorvial::engine
