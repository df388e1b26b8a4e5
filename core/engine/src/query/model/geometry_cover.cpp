/*
 * Turns a geometry predicate into the index cells that may hold matching rows. The geometry's box
 * is first widened by the predicate's reach, then covered at each grid level by a bounded number
 * of Hilbert ranges. Each step errs outward: a cover may name cells that hold no match, but
 * dropping one that the box touches would lose rows.
 */
#include "core/engine/src/query/model/geometry_cover.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <tuple>

#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/hilbert.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

constexpr uint32_t kCoverLevels[] = {8, 12};

// Every query box widens by this angle (1e-4 degree, about 11 m): more than the predicates'
// contact distances (1e-6 m on the ellipsoid, 1e-9 degree in the plane) and than the two f32
// steps by which boxes rounded outward may overlap while their f64 boxes are apart.
constexpr double kContactRadians = 1e-4 * kRadiansPerDegree;

// A level has 2^level cells a side, so 4^level in all: level 8 has 65536 cells and its last index
// is 65535.
uint64_t last_index(uint32_t level) { return (uint64_t{1} << (2 * level)) - 1; }

}  // namespace

Result<GeometryBbox> geometry_filter_bbox(const GeometryPredicate& predicate) {
  std::optional<GeometryBbox> found = geometry_covering_box(predicate.geometry);
  if (!found)
    return std::unexpected(Error::invalid_input("geometry filter requires a non-empty geometry"));
  GeometryBbox box = *found;
  double a = kContactRadians;
  if (predicate.kind == GeometryPredicate::Kind::DWithin) {
    const double r = predicate.metres;
    if (!std::isfinite(r) || r < 0.0)
      return std::unexpected(
          Error::invalid_input("geometry dwithin metres must be finite and non-negative"));
    a += r / kMetresPerRadian;
  }
  if (a >= kPi) return kWorldBbox;
  const double d = a * kDegreesPerRadian + kBoxEdgeMargin;
  box.min_lat = std::max(box.min_lat - d, -90.0);
  box.max_lat = std::min(box.max_lat + d, 90.0);
  // The latitudes are already widened here, so the angle counts twice: a box reaching 85 degrees
  // with a = 3 gives about 88 + 3 = 91 and takes every longitude. Below that limit cos(m) stays
  // above sin(a), so the division that follows is sound.
  const double m = std::max(std::fabs(box.min_lat), std::fabs(box.max_lat)) * kRadiansPerDegree;
  if (a + m >= kHalfPi) {
    box.min_lon = -180.0;
    box.max_lon = 180.0;
    return box;
  }
  // Meridians converge towards the poles, so the same angle spans more longitude there: a = 30
  // degrees at m = 45 gives asin(0.5 / 0.707), about 45 degrees.
  const double dlon =
      std::asin(std::clamp(std::sin(a) / std::cos(m), -1.0, 1.0)) * kDegreesPerRadian +
      kBoxEdgeMargin;
  box.min_lon -= dlon;
  box.max_lon += dlon;
  // A box that would cross the 180 meridian becomes the full circle: 170 to 179 widened by 2
  // reaches 181 and ends as -180 to 180.
  if (box.max_lon > 180.0 || box.min_lon < -180.0 || box.min_lon > box.max_lon) {
    box.min_lon = -180.0;
    box.max_lon = 180.0;
  }
  return box;
}

Result<GeometryCover> geometry_filter_cover(const GeometryPredicate& predicate) {
  const GeometryBbox box = ZV_TRY(geometry_filter_bbox(predicate));
  GeometryCover cover;
  cover.box = round_box_outward(box);
  cover.ranges.push_back(CellRange{HilbertRange{0, 0}, static_cast<uint8_t>(kLevelWorld)});
  for (uint32_t level : kCoverLevels) {
    const uint64_t last = last_index(level);
    std::optional<std::vector<HilbertRange>> joined =
        join_checked_ranges(box_cell_ranges(box, level, kGeometryCoverMaxRanges), last);
    // Each level falls back by itself to its whole grid, while the flag reports that at least one
    // did.
    if (!joined || joined->empty() || joined->size() > kGeometryCoverMaxRanges) {
      joined = std::vector<HilbertRange>{HilbertRange{0, last}};
      cover.fallback = true;
    }
    for (const HilbertRange& r : *joined)
      cover.ranges.push_back(CellRange{r, static_cast<uint8_t>(level)});
  }
  return cover;
}

std::vector<HilbertRange> box_cell_ranges(const GeometryBbox& box, uint32_t level, uint64_t cap) {
  ZV_ASSERT(level <= 16, "a cell grid has at most 16 levels, got ", level);
  const uint32_t n = uint32_t{1} << level;
  const CellRect rect = cell_rect(level, box);

  struct Square {
    uint64_t waste;
    uint32_t size, x, y;
    bool operator<(const Square& o) const {
      return std::tie(waste, size, x, y) < std::tie(o.waste, o.size, o.x, o.y);
    }
  };
  std::vector<HilbertRange> ranges;
  std::priority_queue<Square> pending;
  // The whole block of a square: its cells are consecutive from its lowest corner index.
  auto block = [&](uint32_t x, uint32_t y, uint32_t size) {
    // The curve enters an aligned power-of-two square at one of its corners, so the lowest of the
    // four corner indexes is the lowest of the square.
    const uint32_t far = size - 1;
    uint64_t h =
        std::min({hilbert_index(level, x, y), hilbert_index(level, x + far, y),
                  hilbert_index(level, x, y + far), hilbert_index(level, x + far, y + far)});
    return HilbertRange{h, h + uint64_t{size} * size - 1};
  };
  auto examine = [&](uint32_t x, uint32_t y, uint32_t size) {
    uint64_t lo_x = std::max<uint64_t>(x, rect.x_lo);
    uint64_t hi_x = std::min<uint64_t>(uint64_t{x} + size - 1, rect.x_hi);
    uint64_t lo_y = std::max<uint64_t>(y, rect.y_lo);
    uint64_t hi_y = std::min<uint64_t>(uint64_t{y} + size - 1, rect.y_hi);
    // Must precede the unsigned subtractions below, which would wrap for a square that misses the
    // rectangle.
    if (lo_x > hi_x || lo_y > hi_y) return;
    uint64_t area = (hi_x - lo_x + 1) * (hi_y - lo_y + 1);
    uint64_t waste = uint64_t{size} * size - area;
    if (waste == 0) {
      ranges.push_back(block(x, y, size));
    } else {
      pending.push(Square{waste, size, x, y});
    }
  };
  examine(0, 0, n);
  // A split removes one square and adds at most four, a net growth of 3, so the total never passes
  // a cap of at least 1. The square with the most waste splits first. A pending square has some
  // waste, so its size is at least 2 and half is never 0.
  while (!pending.empty() && ranges.size() + pending.size() + 3 <= cap) {
    Square s = pending.top();
    pending.pop();
    uint32_t half = s.size / 2;
    examine(s.x, s.y, half);
    examine(s.x + half, s.y, half);
    examine(s.x, s.y + half, half);
    examine(s.x + half, s.y + half, half);
  }
  // Squares left when the cap is reached go in whole, with the cells outside the rectangle that
  // they contain.
  for (; !pending.empty(); pending.pop())
    ranges.push_back(block(pending.top().x, pending.top().y, pending.top().size));
  return merge_ranges(ranges, {});
}

}  // namespace zorvial::engine
