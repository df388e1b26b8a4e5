/*
 * Turns a geometry into the index entries of the grid cells its bounding box touches. The box is
 * computed, widened when it spans more than half the globe, and covered at the finest of three
 * grid levels that needs few enough cells. Each cell becomes one key, which holds the level, the
 * cell's Hilbert number and the row's sequence. All entries of one geometry carry the same
 * outward-rounded box as their value.
 */
#include "engine/index/spatial/geometry_index.h"

#include <algorithm>
#include <cmath>

#include "engine/index/spatial/hilbert.h"
#include "engine/lib/geojson_read.h"
#include "engine/store/key_ints/ord_u64.h"
#include "kernel/base/bytes.h"
#include "kernel/base/panic.h"

namespace zorvial::engine {

namespace {

constexpr const char* kEmpty = "indexed geometry must not be empty";

// floor(f), clamped to [0, n - 1]; NaN lands in cell 0.
int64_t clamp_cell(double f, int64_t n) {
  double c = std::floor(f);
  // Written as a negation so that NaN is caught too. Both bounds are tested before the cast,
  // because casting a double outside the int64 range is undefined.
  if (!(c >= 0.0)) return 0;
  // The upper edge needs this: at level 8, longitude 180 gives exactly 256, one past the last
  // cell, 255.
  if (c > static_cast<double>(n - 1)) return n - 1;
  return static_cast<int64_t>(c);
}

// The nearest f32, infinities for magnitudes that round past the largest f32 (a cast of
// those is not defined).
float nearest_f32(double v) {
  // Halfway between the largest f32 and 2^128, the point from which rounding to nearest gives
  // infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (v >= kOverflow) return INFINITY;
  if (v <= -kOverflow) return -INFINITY;
  return static_cast<float>(v);
}

// The greatest f32 not above v. The nearest one may lie above: 0.1 becomes about 0.1000000015, so
// one step down gives about 0.0999999940.
float round_down(double v) {
  float f = nearest_f32(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -INFINITY);
  return f;
}

float round_up(double v) {
  float f = nearest_f32(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, INFINITY);
  return f;
}

}  // namespace

std::vector<uint8_t> GeometryCell::value() const {
  std::vector<uint8_t> out(16);
  for (size_t i = 0; i < 4; ++i) kernel::store_le<float>(out.data() + 4 * i, box[i]);
  return out;
}

std::vector<uint8_t> key_prefix_bar(IndexId index_id) {
  std::vector<uint8_t> key;
  key.push_back(kGeometryPostingTag);
  push_ord_u64(key, index_id.value);
  return key;
}

// The Hilbert number is stored big-endian so that byte order follows numeric order and a range of
// the curve is one key range. The sequence comes last, which lets many rows share a cell.
std::vector<uint8_t> key_prefix_bar_cell(IndexId index_id, uint8_t level, uint32_t hilbert,
                                         uint64_t entity_seq) {
  std::vector<uint8_t> key = key_prefix_bar(index_id);
  key.push_back(level);
  uint8_t be[4];
  kernel::store_be<uint32_t>(be, hilbert);
  key.insert(key.end(), be, be + 4);
  push_ord_u64(key, entity_seq);
  return key;
}

// Both end cells are included. At level 8, longitudes 0 to 10 fall in columns 128 to 135 and
// latitudes 0 to 10 in rows 128 to 142, which makes 8 x 15 = 120 cells. More than kMaxCells gives
// nothing, and the caller then tries a coarser level.
std::optional<std::vector<CellXY>> cells_for_bbox(uint32_t level, double min_lon, double max_lon,
                                                  double min_lat, double max_lat) {
  int64_t n = int64_t{1} << level;
  double nd = static_cast<double>(n);
  int64_t x_lo = clamp_cell((min_lon + 180) / 360 * nd, n);
  int64_t x_hi = clamp_cell((max_lon + 180) / 360 * nd, n);
  int64_t y_lo = clamp_cell((min_lat + 90) / 180 * nd, n);
  int64_t y_hi = clamp_cell((max_lat + 90) / 180 * nd, n);
  if (x_hi < x_lo || y_hi < y_lo) return std::nullopt;  // only an inverted box; bboxes never are
  int64_t count = (x_hi - x_lo + 1) * (y_hi - y_lo + 1);
  if (count > static_cast<int64_t>(kMaxCells)) return std::nullopt;
  std::vector<CellXY> cells;
  for (int64_t y = y_lo; y <= y_hi; ++y) {
    for (int64_t x = x_lo; x <= x_hi; ++x)
      cells.push_back(CellXY{static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
  }
  return cells;
}

Result<std::optional<Geometry>> indexed_geometry_from_value(const JsonValue& row,
                                                            std::string_view field_name) {
  const JsonValue* member = row.find(field_name);
  // An absent or null member leaves the row without a geometry and is no error, unlike a geometry
  // that is present but empty.
  if (member == nullptr || member->is_null()) return std::optional<Geometry>{};
  Geometry g = ZV_TRY(read_indexed_geometry(*member));
  if (!geometry_bbox(g)) return std::unexpected(Error::invalid_input(kEmpty));
  return std::optional<Geometry>{std::move(g)};
}

Result<std::vector<GeometryCell>> geometry_cell_covering(IndexId index_id, uint64_t entity_seq,
                                                         const Geometry& geometry) {
  std::optional<GeometryBbox> found = geometry_bbox(geometry);
  if (!found) return std::unexpected(Error::invalid_input(kEmpty));
  GeometryBbox box = *found;
  // A shape crossing the 180 degree meridian can have a raw box from -179 to 179, which leaves out
  // the strip it really crosses. Taking all longitudes covers that strip, at the price of a looser
  // box.
  if (box.max_lon - box.min_lon > 180.0) {
    box.min_lon = -180.0;
    box.max_lon = 180.0;
  }
  // Rounding outward keeps the f64 box inside the stored f32 box, so a test against the stored box
  // cannot miss the geometry. It must follow the widening above.
  std::array<float, 4> rounded = {round_down(box.min_lon), round_up(box.max_lon),
                                  round_down(box.min_lat), round_up(box.max_lat)};
  uint32_t level = 12;
  std::optional<std::vector<CellXY>> cells =
      cells_for_bbox(12, box.min_lon, box.max_lon, box.min_lat, box.max_lat);
  if (!cells) {
    level = 8;
    cells = cells_for_bbox(8, box.min_lon, box.max_lon, box.min_lat, box.max_lat);
  }
  if (!cells) {
    level = kLevelWorld;
    cells = cells_for_bbox(kLevelWorld, box.min_lon, box.max_lon, box.min_lat, box.max_lat);
  }
  ZV_ASSERT(cells.has_value(), "LEVEL_WORLD's 1x1 grid always fits MAX_CELLS");
  std::vector<GeometryCell> out;
  out.reserve(cells->size());
  for (const CellXY& c : *cells) {
    uint32_t h = hilbert_index(level, c.x, c.y);
    out.push_back(GeometryCell{
        key_prefix_bar_cell(index_id, static_cast<uint8_t>(level), h, entity_seq), rounded});
  }
  // The cells were produced row by row, which is not Hilbert order. The keys differ only in the
  // Hilbert number, so this sorts by it.
  std::sort(out.begin(), out.end(),
            [](const GeometryCell& a, const GeometryCell& b) { return a.key < b.key; });
  return out;
}

}  // namespace zorvial::engine
