/*
 * Turns a point filter into Hilbert ranges: radius_cell_ranges first settles on a box, through
 * radius_bbox for a circle, then bbox_cell_ranges cuts that box into longitude intervals, covers
 * each one and joins the results. A cover that cannot be kept small widens to the whole range
 * instead of failing, whereas a circle with bad values is refused with a message. No state is kept
 * between calls.
 */
#include "core/engine/src/query/model/point_cover.h"

#include <algorithm>
#include <cmath>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

constexpr size_t kCoverCollectLimit = 129;

using Message = const char*;

kernel::Result<void, Message> check_longitude(double lon) {
  if (!std::isfinite(lon)) return std::unexpected("longitude must be finite");
  if (std::fabs(lon) > 180) return std::unexpected("longitude is outside [-180, 180]");
  return {};
}

kernel::Result<void, Message> check_latitude(double lat) {
  if (!std::isfinite(lat)) return std::unexpected("latitude must be finite");
  if (std::fabs(lat) > 90) return std::unexpected("latitude is outside [-90, 90]");
  return {};
}

bool all_finite(double west, double east, double south, double north) {
  return std::isfinite(west) && std::isfinite(east) && std::isfinite(south) && std::isfinite(north);
}

// Brings a longitude into [-180, 180]: 190 gives 370 mod 360 = 10, then -170; -190 gives -10,
// lifted to 350, then 170. The lift is needed because fmod keeps the sign of its dividend. 180
// stays 180 instead of becoming -180, so a box from 170 to 180 does not turn into one with west >
// east.
double wrap_longitude(double x) {
  double r = std::fmod(x + 180, 360);
  if (r < 0) r += 360;
  r -= 180;
  if (r == -180 && x > 0) return 180;
  return r;
}

}  // namespace

kernel::Result<GeoBox, const char*> checked_bbox(double west, double east, double south,
                                                 double north) {
  ZV_TRY(check_longitude(west));
  ZV_TRY(check_longitude(east));
  ZV_TRY(check_latitude(south));
  ZV_TRY(check_latitude(north));
  if (south > north) return std::unexpected("south latitude exceeds north latitude");
  return GeoBox{west, east, south, north};
}

kernel::Result<GeoBox, const char*> radius_bbox(double lon, double lat, double metres) {
  if (!std::isfinite(metres)) return std::unexpected("radius must be finite");
  if (metres < 0) return std::unexpected("radius must be non-negative");
  double r = metres / kMetresPerRadian;
  // The whole world and the pole boxes do not use the centre, but the distance test of every
  // point does: a non-finite centre would match nothing, silently.
  if (r >= kPi) {
    if (!std::isfinite(lon)) return std::unexpected("longitude must be finite");
    if (!std::isfinite(lat)) return std::unexpected("latitude must be finite");
    return GeoBox{-180, 180, -90, 90};
  }
  double rdeg = r * kDegreesPerRadian;
  // fmax and fmin pass over a NaN operand, so a NaN centre latitude gives the clamps.
  double south = std::fmax(lat - rdeg - kBoxEdgeMargin, -90);
  double north = std::fmin(lat + rdeg + kBoxEdgeMargin, 90);
  double latr = lat * kRadiansPerDegree;
  // A circle that reaches a pole meets every meridian, so the box takes all longitudes. Returning
  // here also keeps the cosine below above zero. An infinite latitude lands here too, and
  // check_latitude refuses the edge that the clamp left infinite.
  if (latr - r <= -kHalfPi || latr + r >= kHalfPi) {
    if (!std::isfinite(lon)) return std::unexpected("longitude must be finite");
    ZV_TRY(check_latitude(south));
    ZV_TRY(check_latitude(north));
    if (south > north) return std::unexpected("south latitude exceeds north latitude");
    return GeoBox{-180, 180, south, north};
  }
  // The half-width in longitude grows away from the equator: an angle of 10 degrees at latitude 60
  // gives asin(0.1736 / 0.5), about 20.3 degrees. The clamp keeps rounding from pushing the ratio
  // out of the domain of asin; a NaN passes through and checked_bbox refuses it.
  double ratio = std::sin(r) / std::cos(latr);
  if (!std::isnan(ratio)) ratio = std::clamp(ratio, -1.0, 1.0);
  double d = std::asin(ratio) * kDegreesPerRadian + kBoxEdgeMargin;
  return checked_bbox(wrap_longitude(lon - d), wrap_longitude(lon + d), south, north);
}

std::vector<HilbertRange> hilbert_range_cover(uint32_t order, uint64_t max_ranges, double west,
                                              double east, double south, double north) {
  ZV_ASSERT(order <= 16, "a Hilbert cover has at most order 16, got ", order);
  if (!all_finite(west, east, south, north)) {
    return {HilbertRange{0, (uint64_t{1} << (2 * order)) - 1}};
  }
  return box_cell_ranges(GeometryBbox{west, east, south, north}, order, max_ranges);
}

std::vector<HilbertRange> bbox_cell_ranges(const GeoBox& box, uint64_t max_ranges) {
  const std::vector<HilbertRange> whole = {kWholeHilbertRange};
  if (box.west == -180 && box.east == 180) return whole;
  // A non-finite edge says nothing of where the box lies; the whole range is always a cover.
  if (!all_finite(box.west, box.east, box.south, box.north)) return whole;
  std::vector<std::pair<double, double>> intervals;
  // A rectangle with west > east would give no cells, so a box from 170 to -170 is covered as 170
  // to 180 and -180 to -170.
  if (box.west > box.east) {
    intervals = {{box.west, 180}, {-180, box.east}};
  } else {
    // Longitudes 180 and -180 are one meridian and a posting keeps whichever its point had.
    intervals = {{box.west, box.east}};
    if (box.west == -180) intervals.push_back({180, 180});
    if (box.east == 180) intervals.push_back({-180, -180});
  }
  std::vector<HilbertRange> collected;
  for (const auto& [west, east] : intervals) {
    std::vector<HilbertRange> part =
        hilbert_range_cover(16, max_ranges, west, east, box.south, box.north);
    collected.insert(collected.end(), part.begin(), part.end());
    // There are at most two intervals, so a max_ranges of 64 collects 128 ranges at most; only a
    // larger bound can stop the loop here.
    if (collected.size() >= kCoverCollectLimit) return whole;
  }
  std::optional<std::vector<HilbertRange>> merged =
      join_checked_ranges(std::move(collected), kWholeHilbertRange.hi);
  // The bound is tested after joining, since two parts that together exceed 64 ranges may still
  // join into fewer.
  if (!merged || merged->size() > kPointCoverMaxRanges) return whole;
  return *merged;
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
  // Compared by value, so the flag is also set when a fallback, and not the extent of the box,
  // gave the whole range.
  cover.whole_world = cover.ranges.size() == 1 && cover.ranges[0] == kWholeHilbertRange;
  return cover;
}

}  // namespace zorvial::engine
