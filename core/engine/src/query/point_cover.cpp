/*
 * Turns a point filter into a short sorted list of Hilbert ranges. A circle first becomes a box in
 * degrees, while a box filter is used as it stands; the box is cut into longitude intervals, each
 * interval is covered on the grid by splitting quads, and the parts are merged. Where precision
 * runs out the cover grows, up to the whole range, so readers must still test the points they
 * meet.
 */
#include "engine/query/point_cover.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <tuple>

#include "engine/index/spatial/hilbert.h"
#include "kernel/base/panic.h"

namespace zorvial::engine {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
// In degrees. Widens a circle's box on each side so that rounding in the trigonometry does not cut
// off points on its edge.
constexpr double kEdgeMargin = 1e-10;
// At most two intervals are covered, so a bound of 64 ranges collects at most 128 and stays below
// this; a larger bound can reach it.
constexpr size_t kCollectLimit = 129;

using Message = const char*;

kernel::Result<void, Message> check_longitude(double lon) {
  // Tested first because a NaN compares false with 180 and would pass the range check.
  if (!std::isfinite(lon)) return std::unexpected("longitude must be finite");
  if (std::fabs(lon) > 180) return std::unexpected("longitude is outside [-180, 180]");
  return {};
}

kernel::Result<void, Message> check_latitude(double lat) {
  if (!std::isfinite(lat)) return std::unexpected("latitude must be finite");
  if (std::fabs(lat) > 90) return std::unexpected("latitude is outside [-90, 90]");
  return {};
}

double wrap_longitude(double x) {
  // 190 gives fmod(370, 360) = 10 and so -170; -190 gives -10, then 350, and so 170. A positive
  // input that lands on -180 returns 180, so 180 maps to itself.
  double r = std::fmod(x + 180, 360);
  if (r < 0) r += 360;
  r -= 180;
  if (r == -180 && x > 0) return 180;
  return r;
}

// floor(f), clamped to 0..n-1 (NaN counts as 0).
uint32_t grid_index(double f, uint32_t n) {
  double c = std::floor(f);
  // Written as a negation so that NaN is caught too. Both clamps come before the cast, which is
  // undefined for values outside uint32_t.
  if (!(c >= 0)) return 0;
  if (c > n - 1.0) return n - 1;
  return static_cast<uint32_t>(c);
}

std::vector<HilbertRange> sort_and_merge(std::vector<HilbertRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const HilbertRange& a, const HilbertRange& b) {
    return std::tie(a.lo, a.hi) < std::tie(b.lo, b.hi);
  });
  std::vector<HilbertRange> merged;
  for (const HilbertRange& r : ranges) {
    // Touching ranges join as well as overlapping ones: [0, 3] and [4, 7] become [0, 7].
    if (!merged.empty() && r.lo <= merged.back().hi + 1) {
      merged.back().hi = std::max(merged.back().hi, r.hi);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace

kernel::Result<GeoBox, const char*> checked_bbox(double west, double east, double south,
                                                 double north) {
  ZV_TRY(check_longitude(west));
  ZV_TRY(check_longitude(east));
  ZV_TRY(check_latitude(south));
  ZV_TRY(check_latitude(north));
  if (south > north) return std::unexpected("south latitude exceeds north latitude");
  // west > east is accepted, as it marks a box across the antimeridian.
  return GeoBox{west, east, south, north};
}

kernel::Result<GeoBox, const char*> radius_bbox(double lon, double lat, double metres) {
  if (!std::isfinite(metres)) return std::unexpected("radius must be finite");
  if (metres < 0) return std::unexpected("radius must be non-negative");
  double r = metres / kMetresPerRadian;
  // A radius of half the globe reaches everything, so the centre is not checked on this path.
  if (r >= kPi) return GeoBox{-180, 180, -90, 90};
  double rdeg = r * kDegreesPerRadian;
  // fmax and fmin pass over a NaN operand, so a NaN centre latitude gives the clamps.
  double south = std::fmax(lat - rdeg - kEdgeMargin, -90);
  double north = std::fmin(lat + rdeg + kEdgeMargin, 90);
  double latr = lat * kRadiansPerDegree;
  // A circle that reaches a pole meets every longitude. With 2 degrees around latitude 89 the box
  // runs from about 87 to 90 across the full width.
  if (latr - r <= -kHalfPi || latr + r >= kHalfPi) {
    ZV_TRY(check_latitude(south));
    ZV_TRY(check_latitude(north));
    if (south > north) return std::unexpected("south latitude exceeds north latitude");
    return GeoBox{-180, 180, south, north};
  }
  // Meridians converge towards the poles, so the half-width in longitude exceeds the radius: 1
  // degree at latitude 60 needs about 2 degrees.
  double ratio = std::sin(r) / std::cos(latr);
  // Rounding may push the ratio past 1, where asin gives NaN. A NaN ratio is left alone and ends
  // as checked_bbox's longitude error.
  if (!std::isnan(ratio)) ratio = std::clamp(ratio, -1.0, 1.0);
  double d = std::asin(ratio) * kDegreesPerRadian + kEdgeMargin;
  // Wrapping may put west past east: longitude 179 with d = 2 gives 177 to -179.
  return checked_bbox(wrap_longitude(lon - d), wrap_longitude(lon + d), south, north);
}

std::vector<HilbertRange> hilbert_range_cover(uint32_t order, uint64_t max_ranges, double west,
                                              double east, double south, double north) {
  ZV_ASSERT(order <= 16, "Hilbert cover order is at most 16, got ", order);
  const uint32_t n = uint32_t{1} << order;
  // Inclusive cell bounds. If x0 > x1 no quad intersects and the result is empty, so a box across
  // the antimeridian must be split by the caller.
  const uint64_t x0 = grid_index((west + 180) / 360 * n, n),
                 x1 = grid_index((east + 180) / 360 * n, n);
  const uint64_t y0 = grid_index((south + 90) / 180 * n, n),
                 y1 = grid_index((north + 90) / 180 * n, n);

  // A partly covered quad. The queue yields the one with the most cells outside the box first; the
  // other fields break ties, which keeps the result deterministic.
  struct Quad {
    uint64_t uncovered;
    uint32_t size, x, y;
    bool operator<(const Quad& o) const {
      return std::tie(uncovered, size, x, y) < std::tie(o.uncovered, o.size, o.x, o.y);
    }
  };
  std::vector<HilbertRange> emitted;
  std::priority_queue<Quad> pending;
  // The curve enters and leaves an aligned quad at corners, so the smallest corner position is
  // where the quad's range starts.
  auto stretch = [&](uint32_t x, uint32_t y, uint32_t size) {
    uint32_t last = size - 1;
    uint64_t d =
        std::min({hilbert_index(order, x, y), hilbert_index(order, x + last, y),
                  hilbert_index(order, x, y + last), hilbert_index(order, x + last, y + last)});
    return HilbertRange{d, d + uint64_t{size} * size - 1};
  };
  auto classify = [&](uint32_t x, uint32_t y, uint32_t size) {
    uint64_t lo_x = std::max<uint64_t>(x, x0),
             hi_x = std::min<uint64_t>(uint64_t{x} + size - 1, x1);
    uint64_t lo_y = std::max<uint64_t>(y, y0),
             hi_y = std::min<uint64_t>(uint64_t{y} + size - 1, y1);
    if (lo_x > hi_x || lo_y > hi_y) return;
    uint64_t inside = (hi_x - lo_x + 1) * (hi_y - lo_y + 1);
    uint64_t all = uint64_t{size} * size;
    if (inside == all) {
      emitted.push_back(stretch(x, y, size));
    } else {
      pending.push(Quad{all - inside, size, x, y});
    }
  };
  classify(0, 0, n);
  // A split replaces one quad by at most four, a net gain of three: with a bound of 64, 61 entries
  // may still split and 62 may not. A single cell is either in or out, so a pending quad has size
  // 2 or more.
  while (emitted.size() + pending.size() + 3 <= max_ranges && !pending.empty()) {
    Quad q = pending.top();
    pending.pop();
    uint32_t h = q.size / 2;
    classify(q.x, q.y, h);
    classify(q.x + h, q.y, h);
    classify(q.x, q.y + h, h);
    classify(q.x + h, q.y + h, h);
  }
  // Quads left unsplit are emitted whole, which adds cells outside the box but loses none inside.
  for (; !pending.empty(); pending.pop())
    emitted.push_back(stretch(pending.top().x, pending.top().y, pending.top().size));
  return sort_and_merge(std::move(emitted));
}

std::vector<HilbertRange> bbox_cell_ranges(const GeoBox& box, uint64_t max_ranges) {
  const std::vector<HilbertRange> whole = {kWholeHilbertRange};
  if (box.west == -180 && box.east == 180) return whole;
  std::vector<std::pair<double, double>> intervals;
  if (box.west > box.east) {
    intervals = {{box.west, 180}, {-180, box.east}};
  } else {
    // Longitudes 180 and -180 are one meridian and a posting keeps whichever its point had.
    intervals = {{box.west, box.east}};
    // The extra interval is one grid column wide: 180 clamps to column 65535, and -180 falls in
    // column 0.
    if (box.west == -180) intervals.push_back({180, 180});
    if (box.east == 180) intervals.push_back({-180, -180});
  }
  std::vector<HilbertRange> collected;
  for (const auto& [west, east] : intervals) {
    std::vector<HilbertRange> part =
        hilbert_range_cover(16, max_ranges, west, east, box.south, box.north);
    collected.insert(collected.end(), part.begin(), part.end());
    if (collected.size() >= kCollectLimit) return whole;
  }
  std::sort(collected.begin(), collected.end(), [](const HilbertRange& a, const HilbertRange& b) {
    return std::tie(a.lo, a.hi) < std::tie(b.lo, b.hi);
  });
  std::vector<HilbertRange> merged;
  for (const HilbertRange& r : collected) {
    if (r.lo > r.hi || r.hi > kWholeHilbertRange.hi) return whole;
    uint64_t reach =
        merged.empty() ? 0 : (merged.back().hi == UINT64_MAX ? UINT64_MAX : merged.back().hi + 1);
    if (!merged.empty() && r.lo <= reach) {
      merged.back().hi = std::max(merged.back().hi, r.hi);
    } else {
      merged.push_back(r);
    }
  }
  // Two intervals can each use the full bound, so the merged list is checked again.
  if (merged.size() > kPointCoverMaxRanges) return whole;
  return merged;
}

Result<PointCover> radius_cell_ranges(const PointFilter& filter) {
  GeoBox box;
  if (filter.kind == PointFilter::Kind::Radius) {
    auto circle = radius_bbox(filter.lon, filter.lat, filter.metres);
    if (!circle) return std::unexpected(Error::invalid_input(circle.error()));
    box = *circle;
  } else {
    box = GeoBox{filter.west, filter.east, filter.south, filter.north};
  }
  PointCover cover;
  cover.ranges = bbox_cell_ranges(box, kPointCoverMaxRanges);
  // Compared by value, so it is also set when merged quads happen to fill the grid.
  cover.whole_world = cover.ranges.size() == 1 && cover.ranges[0] == kWholeHilbertRange;
  return cover;
}

}  // namespace zorvial::engine
