// Geometry filter covers: the query box of a geometry filter and the cell ranges of the
// geometry index that hold every row whose box can meet it, so that the geometry driver walks
// a few ranges per level and tests each row it meets exactly.
//
// Terms. A level-L grid is the one of the geometry cell index (2^L x 2^L cells over longitude
// [-180, 180] x latitude [-90, 90]; cell_rect); its Hilbert indexes run 0..4^L - 1. A cover
// holds ranges of three levels, 0 (the world cell), 8 and 12, because a row's postings sit at
// whichever one level its own box fitted.
//
// Invariants: (1) a cover's ranges at each level contain every cell of the query box at that
// level, so every posting of a row whose box meets the query box lies in them; (2) a level
// whose ranges would be malformed, empty or more than kGeometryCoverMaxRanges is covered whole and
// sets the fallback flag; (3) the ranges come level 0 first, then 8, then 12, each level's
// joined. Everything here is a pure function.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/ring_ranges.h"

namespace zorvial::engine {

// The angles of circle boxes: metres per radian of a circle's angular radius, the unit
// conversions, and the margin in degrees that every widened box edge moves outward by.
inline constexpr double kMetresPerRadian = 6335439.3272928195;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kBoxEdgeMargin = 1e-10;
inline constexpr uint64_t kGeometryCoverMaxRanges = 64;

struct CellRange {
  HilbertRange range;
  uint8_t level = 0;
  friend bool operator==(const CellRange&, const CellRange&) = default;
};

struct GeometryCover {
  std::vector<CellRange> ranges;
  std::array<float, 4> box{};  // the query box rounded outward to f32, in posting value order
  bool fallback = false;       // level 8 or 12 is covered whole
};

// The query box of a geometry filter: geometry_covering_box of its geometry (the vertices'
// box widened for great-circle edges, all longitudes when wider than 180 degrees or beyond
// +-180, the world past +-90), then widened by an angle: 1e-4 degree (the contact distances
// of the predicates and the f32 rounding of boxes), plus for DWithin its distance: in
// latitude by the angle plus 1e-10 degree, in longitude by the widest angle the circle
// reaches at the box's highest latitude; all longitudes when the widening passes +-180 or a
// pole, the whole world from an angle of pi. Errors (InvalidInput): "geometry filter
// requires a non-empty geometry", "geometry dwithin metres must be finite and non-negative"
// (NaN, infinities and values below zero; -0 passes).
[[nodiscard]] Result<GeometryBbox> geometry_filter_bbox(const GeometryPredicate& predicate);

// The cover of geometry_filter_bbox's box: the level-0 range (0, 0), then the level-8 and the
// level-12 ranges of box_cell_ranges with a cap of kGeometryCoverMaxRanges. Errors: those of
// geometry_filter_bbox.
[[nodiscard]] Result<GeometryCover> geometry_filter_cover(const GeometryPredicate& predicate);

// At most max(cap, 1) joined ranges of level-L Hilbert indexes that contain every cell of
// cell_rect(level, box): the grid is cut into aligned squares, the square wasting most cells
// outside the rectangle split first, until the cap allows no further split; a square still
// wasting cells then counts whole. An inverted rectangle gives no range. Never fails.
// REQUIRES: level <= 16.
std::vector<HilbertRange> box_cell_ranges(const GeometryBbox& box, uint32_t level, uint64_t cap);

}  // namespace zorvial::engine
