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

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/model/geometry_cover.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/ring_ranges.h"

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
// finite", "radius must be non-negative", or checked_bbox's. A centre longitude outside
// [-180, 180] is wrapped; a centre that is not finite is refused with a "must be finite"
// message even where the box would not depend on it (a circle reaching a pole, or one of
// angular radius pi or more, which gives the whole world).
[[nodiscard]] kernel::Result<GeoBox, const char*> radius_bbox(double lon, double lat,
                                                              double metres);

// At most max(max_ranges, 1) sorted, disjoint, non-adjacent ranges of order-`order` Hilbert
// positions containing every cell of the rectangle from (west, south) to (east, north):
// box_cell_ranges over the grid. A non-finite edge gives the whole range [0, 4^order - 1];
// with a bound of 3 or less no quad is split, so the cover is the whole range.
// REQUIRES: order <= 16.
std::vector<HilbertRange> hilbert_range_cover(uint32_t order, uint64_t max_ranges, double west,
                                              double east, double south, double north);

// The order-16 cover of a box (hilbert_range_cover of each longitude interval), split at the
// antimeridian, merged; the whole range when the box spans every longitude, when one of its
// edges is not finite, or when the cover would be too large (129 ranges collected, more than 64
// after merging). Never fails.
std::vector<HilbertRange> bbox_cell_ranges(const GeoBox& box, uint64_t max_ranges);

struct PointCover {
  std::vector<HilbertRange> ranges;
  bool whole_world = false;  // ranges is the one whole range
};

// The cover of a point filter with a bound of 64 ranges. A Bbox filter's values are taken as
// they stand. Errors: InvalidInput with radius_bbox's message.
[[nodiscard]] Result<PointCover> radius_cell_ranges(const PointFilter& filter);

}  // namespace zorvial::engine
