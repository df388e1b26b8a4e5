// Point covers: the Hilbert position ranges that contain every order-16 grid cell a point
// filter can touch, so that a reader walks a few ranges of a point index and then tests each
// point it meets exactly.
//
// Terms. The order-16 grid has 65536 columns across longitude and 65536 rows across latitude;
// the column of a longitude is floor((lon + 180) / 360 * 65536), the row of a latitude
// floor((lat + 90) / 180 * 65536), both clamped to 0..65535. A HilbertRange is an inclusive
// range of Hilbert positions; the whole range is [0, 4294967295]. The cells of an aligned
// square quad of side s occupy s^2 consecutive positions.
//
// Invariants: (1) a cover always contains every cell of its box (falling back to the whole
// range where a finer cover would be too large or malformed); (2) a returned list is sorted,
// disjoint and has no two adjacent ranges. Everything here is a pure function.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/lib/error.h"
#include "engine/query/geometry_cover.h"
#include "engine/query/plan/query_filter.h"
#include "engine/query/ring_ranges.h"

namespace zorvial::engine {

// A box in degrees; west > east crosses the antimeridian.
struct GeoBox {
  double west = 0;
  double east = 0;
  double south = 0;
  double north = 0;
};

inline constexpr HilbertRange kWholeHilbertRange{0, 4294967295u};
inline constexpr uint64_t kPointCoverMaxRanges = 64;

// The box unchanged, or the first failing check's message: "longitude must be finite",
// "longitude is outside [-180, 180]" (west, then east), "latitude must be finite",
// "latitude is outside [-90, 90]" (south, then north), "south latitude exceeds north latitude".
[[nodiscard]] kernel::Result<GeoBox, const char*> checked_bbox(double west, double east,
                                                               double south, double north);

// A box holding the whole circle of `metres` around (lon, lat), or a message: "radius must be
// finite", "radius must be non-negative", or checked_bbox's.
[[nodiscard]] kernel::Result<GeoBox, const char*> radius_bbox(double lon, double lat,
                                                              double metres);

// The order-16 cover of a box (box_cell_ranges of each part), split at the antimeridian; the
// whole range when the box spans every longitude or the cover would be too large. A NaN or
// infinite edge covers the grid to its end on that side. Never fails.
std::vector<HilbertRange> bbox_cell_ranges(const GeoBox& box, uint64_t max_ranges);

struct PointCover {
  std::vector<HilbertRange> ranges;
  bool whole_world = false;  // ranges is the one whole range
};

// The cover of a point filter with a bound of 64 ranges. A Bbox filter's values are taken as
// they stand. Errors: InvalidInput with radius_bbox's message.
[[nodiscard]] Result<PointCover> radius_cell_ranges(const PointFilter& filter);

}  // namespace zorvial::engine
