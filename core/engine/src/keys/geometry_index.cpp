/*
 * Turns a row's geometry into index postings. The geometry's box is first widened until it covers
 * the curved edges and wrapped longitudes, then mapped to grid cells at the finest level that
 * needs few enough of them, and each cell becomes one key. The cells and the stored f32 box are
 * both derived from that same widened box, and both steps round outward, so a posting may claim
 * too much area but not too little. Nothing is shared between calls, and an empty geometry is
 * refused before any key is built.
 */
#include "core/engine/src/keys/geometry_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/src/geometry/geodesic.h"
#include "core/engine/src/geometry/geojson_read.h"
#include "core/engine/src/keys/hilbert.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/kernel/src/base/bytes.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

// Shared by both emptiness checks, so a caller gets the same text from either one.
constexpr const char* kEmpty = "indexed geometry must not be empty";

// The cell of one box edge: floor(fraction * n) clamped to [0, n - 1] in f64 before the
// integer conversion; a non-finite edge reaches the end of the grid on its own side.
enum class Edge : uint8_t { Lowest, Highest };

// With n = 4096, longitude 10 gives 190 / 360 * 4096 = 2161.8, so cell 2161. Longitude 180 gives
// exactly 4096, one past the grid, and the upper clamp moves it into cell 4095.
uint32_t edge_cell(double degrees, double offset, double extent, uint32_t n, Edge edge) {
  const uint32_t last = n - 1;
  if (!std::isfinite(degrees)) return edge == Edge::Lowest ? 0 : last;
  double c = std::floor((degrees + offset) / extent * static_cast<double>(n));
  if (c <= 0.0) return 0;
  if (c >= static_cast<double>(last)) return last;
  return static_cast<uint32_t>(c);
}

// The largest f32 not above v (Lowest) or the smallest f32 not below v (Highest).
float round_outward(double v, Edge edge) {
  constexpr double kMax = std::numeric_limits<float>::max();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (!std::isfinite(v)) return edge == Edge::Lowest ? -kInf : kInf;
  // Values beyond the float range are settled before the cast, because converting them to float is
  // undefined.
  if (v > kMax) return edge == Edge::Lowest ? std::numeric_limits<float>::max() : kInf;
  if (v < -kMax) return edge == Edge::Lowest ? -kInf : -std::numeric_limits<float>::max();
  float f = static_cast<float>(v);
  // The cast rounds to the nearest float, which can fall on the wrong side of v; one step back
  // restores the bound. 0.1 becomes 0.10000000149, so a lowest edge steps down to 0.09999999404
  // while a highest edge keeps it.
  if (edge == Edge::Lowest && static_cast<double>(f) > v) f = std::nextafter(f, -kInf);
  if (edge == Edge::Highest && static_cast<double>(f) < v) f = std::nextafter(f, kInf);
  return f;
}

}  // namespace

GeometryBbox covering_box(GeometryBbox box) {
  // The tests ask for inside rather than outside because a comparison with NaN is false, which
  // makes a NaN edge count as outside.
  const bool lat_inside = box.min_lat >= -90.0 && box.max_lat <= 90.0;
  const bool lon_inside = box.min_lon >= -180.0 && box.max_lon <= 180.0;
  if (!lat_inside) return kWorldBbox;
  // A box from 170 to 190 leaves the range, and one from -100 to 100 is 200 degrees wide; both get
  // all longitudes and keep their latitudes.
  if (!lon_inside || box.max_lon - box.min_lon > 180.0) {
    box.min_lon = -180.0;
    box.max_lon = 180.0;
  }
  return box;
}

std::optional<GeometryBbox> geometry_covering_box(const Geometry& geometry) {
  std::optional<GeometryBbox> found = geometry_bbox(geometry);
  if (!found) return std::nullopt;
  GeometryBbox box = *found;
  const Geometry::Tag tag = geometry.tag();
  const bool polygonal = tag == Geometry::kPolygon || tag == Geometry::kMultiPolygon;
  // Tested on the vertices' own box, before any margin, since a margin on latitudes cannot account
  // for an enclosed pole.
  if (polygonal && box.max_lon - box.min_lon > 180.0) return kWorldBbox;
  double span = 0.0;
  for (const Segment& s : geometry_segments(geometry)) {
    // The span is the largest longitude or latitude step of one edge, not the size of the box.
    // fmax passes over a NaN operand, so a NaN step leaves the span found so far.
    span = std::fmax(span, std::fabs(wrap_longitude(s.end.x - s.start.x)));
    span = std::fmax(span, std::fabs(s.end.y - s.start.y));
  }
  // Points and zero-length edges have no arc to bow, so their box stays exact.
  if (span > 0.0) {
    // An arc shorter than 180 degrees between two points of one hemisphere bows only toward
    // that hemisphere's pole (its lowest latitude is at an end).
    const double margin = curvature_margin(span);
    // For latitudes 10 to 20 and short edges only the upper bound moves; a box across the equator
    // grows on both sides.
    if (!(box.max_lat <= 0.0 && span < 180.0)) box.max_lat += margin;
    if (!(box.min_lat >= 0.0 && span < 180.0)) box.min_lat -= margin;
    // Every meridian meets at a pole, so touching one opens all longitudes. Clamping the latitudes
    // here keeps covering_box from answering the whole world: 80 to 91 ends as 80 to 90.
    if (box.min_lat <= -90.0 || box.max_lat >= 90.0) {
      box.min_lat = std::fmax(box.min_lat, -90.0);
      box.max_lat = std::fmin(box.max_lat, 90.0);
      box.min_lon = -180.0;
      box.max_lon = 180.0;
    }
  }
  return covering_box(box);
}

CellRect cell_rect(uint32_t level, const GeometryBbox& box) {
  ZV_ASSERT(level <= 16, "a cell grid has at most 16 levels, got ", level);
  const uint32_t n = uint32_t{1} << level;
  // A highest edge lying exactly on a cell border floors into the next cell, so a box ending at
  // longitude 0 on level 8 includes column 128 as well as those to its west.
  return CellRect{edge_cell(box.min_lon, 180.0, 360.0, n, Edge::Lowest),
                  edge_cell(box.max_lon, 180.0, 360.0, n, Edge::Highest),
                  edge_cell(box.min_lat, 90.0, 180.0, n, Edge::Lowest),
                  edge_cell(box.max_lat, 90.0, 180.0, n, Edge::Highest)};
}

std::array<float, 4> round_box_outward(const GeometryBbox& box) {
  return {round_outward(box.min_lon, Edge::Lowest), round_outward(box.max_lon, Edge::Highest),
          round_outward(box.min_lat, Edge::Lowest), round_outward(box.max_lat, Edge::Highest)};
}

std::vector<uint8_t> GeometryCell::value() const {
  std::vector<uint8_t> out(16);
  for (size_t i = 0; i < 4; ++i) kernel::store_le<float>(out.data() + 4 * i, box[i]);
  return out;
}

std::vector<uint8_t> geometry_posting_prefix(IndexId index_id) {
  std::vector<uint8_t> key;
  key.push_back(kGeometryPostingTag);
  push_ord_u64(key, index_id.value);
  return key;
}

std::vector<uint8_t> geometry_posting_key(IndexId index_id, uint8_t level, uint32_t hilbert,
                                          uint64_t entity_seq) {
  std::vector<uint8_t> key = geometry_posting_prefix(index_id);
  key.push_back(level);
  uint8_t be[4];
  // Big-endian, so that comparing key bytes orders postings of one level by Hilbert index.
  kernel::store_be<uint32_t>(be, hilbert);
  key.insert(key.end(), be, be + 4);
  push_ord_u64(key, entity_seq);
  return key;
}

std::optional<std::vector<CellXY>> cells_for_bbox(uint32_t level, double min_lon, double max_lon,
                                                  double min_lat, double max_lat) {
  const CellRect r = cell_rect(level, GeometryBbox{min_lon, max_lon, min_lat, max_lat});
  // Must come before the count, whose unsigned subtraction would wrap on an inverted rectangle.
  if (r.x_hi < r.x_lo || r.y_hi < r.y_lo) return std::nullopt;
  // Counted in 64 bits because the full level 16 grid has 2^32 cells, which a uint32_t would turn
  // into 0. A 4 x 2 rectangle is accepted, a 3 x 3 one is not.
  uint64_t count = (uint64_t{r.x_hi} - r.x_lo + 1) * (uint64_t{r.y_hi} - r.y_lo + 1);
  if (count > kMaxCells) return std::nullopt;
  std::vector<CellXY> cells;
  for (uint32_t y = r.y_lo; y <= r.y_hi; ++y) {
    for (uint32_t x = r.x_lo; x <= r.x_hi; ++x) cells.push_back(CellXY{x, y});
  }
  return cells;
}

Result<std::optional<Geometry>> indexed_geometry_from_value(const JsonValue& row,
                                                            std::string_view field_name) {
  const JsonValue* member = row.find(field_name);
  if (member == nullptr || member->is_null()) return std::optional<Geometry>{};
  Geometry g = ZV_TRY(read_indexed_geometry(*member));
  if (!geometry_bbox(g)) return std::unexpected(Error::invalid_input(kEmpty));
  return std::optional<Geometry>{std::move(g)};
}

Result<std::vector<GeometryCell>> geometry_cell_covering(IndexId index_id, uint64_t entity_seq,
                                                         const Geometry& geometry) {
  std::optional<GeometryBbox> found = geometry_covering_box(geometry);
  if (!found) return std::unexpected(Error::invalid_input(kEmpty));
  const GeometryBbox box = *found;
  std::array<float, 4> rounded = round_box_outward(box);
  // Finest first: a level 12 cell is about 0.088 by 0.044 degrees, so a box of 1 by 1 degree needs
  // at least 12 columns and fails. Level 8 cells are about 1.41 by 0.70 degrees, and the same box
  // then takes at most 2 x 3 cells.
  uint32_t level = 12;
  std::optional<std::vector<CellXY>> cells =
      cells_for_bbox(12, box.min_lon, box.max_lon, box.min_lat, box.max_lat);
  if (!cells) {
    level = 8;
    cells = cells_for_bbox(8, box.min_lon, box.max_lon, box.min_lat, box.max_lat);
  }
  // On the single-cell grid every edge maps to 0, even for an inverted or non-finite box, so this
  // last attempt cannot fail.
  if (!cells) {
    level = kLevelWorld;
    cells = cells_for_bbox(kLevelWorld, box.min_lon, box.max_lon, box.min_lat, box.max_lat);
  }
  ZV_ASSERT(cells.has_value(), "LEVEL_WORLD's 1x1 grid always fits MAX_CELLS");
  std::vector<GeometryCell> out;
  out.reserve(cells->size());
  for (const CellXY& c : *cells) {
    // The index must be computed at the level written into the key, as the same number names
    // another cell on another grid.
    uint32_t h = hilbert_index(level, c.x, c.y);
    out.push_back(GeometryCell{
        geometry_posting_key(index_id, static_cast<uint8_t>(level), h, entity_seq), rounded});
  }
  // The keys differ only in their Hilbert bytes, so this puts the row-by-row cells into curve
  // order.
  std::sort(out.begin(), out.end(),
            [](const GeometryCell& a, const GeometryCell& b) { return a.key < b.key; });
  return out;
}

}  // namespace zorvial::engine
