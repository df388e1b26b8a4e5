// The geometry cell index: each row's geometry box covered by at most eight grid cells,
// one posting per cell.
//
// Grid level L cuts longitude [-180, 180] x latitude [-90, 90] into 2^L x 2^L cells, x from
// -180 eastward, y from -90 northward. Levels used: 12, 8 and 0 (the whole world).
//
// Key:   '|' (0x7C) | ord(IndexId) | level u8 | Hilbert index u32 BE | ord(entity sequence)
// Value: four f32 LE: lowest lon, highest lon, lowest lat, highest lat of the geometry's box,
//        rounded outward to f32; the same in every posting of one geometry.
//
// (1) A covering has 1..kMaxCells cells, all at one level: the finest of 12, 8, 0 at which
//     the box needs no more than kMaxCells cells (level 0 always fits).
// (2) The covered box holds every point of the geometry as the predicates see it
//     (geometry_covering_box): edges are great-circle arcs, which bow poleward out of the
//     vertices' box, so latitudes widen by the curvature margin of the longest edge (only
//     toward the pole when the box lies in one hemisphere), and all
//     longitudes are taken once they reach a pole; a polygon wider than 180 degrees may
//     enclose a pole and is the whole world. Then a box wider than 180 degrees in longitude,
//     or with a longitude outside [-180, 180], spans all longitudes, and one with a latitude
//     outside [-90, 90] is the whole world (covering_box): the predicates wrap longitudes and
//     pass over the poles, so such a geometry may meet any meridian, or anything.
// (3) The cells of a covering are returned sorted by key bytes.
// (4) Every double is clamped in f64 before it becomes a cell number or an f32, and a
//     non-finite box edge (NaN, or an infinity) reaches the grid's end on its own side, and
//     the outward f32 infinity: a cover built from such a box covers the whole axis, which
//     is always correct, and never converts an out-of-range double.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/json/json.h"

namespace zorvial::engine {

inline constexpr uint8_t kGeometryPostingTag = 0x7C;
// The whole lon/lat plane: the box of a shape that may reach any longitude.
inline constexpr GeometryBbox kWorldBbox{-180.0, 180.0, -90.0, 90.0};
inline constexpr uint32_t kLevelWorld = 0;
inline constexpr size_t kMaxCells = 8;

struct CellXY {
  uint32_t x = 0;
  uint32_t y = 0;
  bool operator==(const CellXY&) const = default;
};

// One posting to write: the key and the four f32 of the value.
struct GeometryCell {
  std::vector<uint8_t> key;
  std::array<float, 4> box{};

  // The 16-byte posting value.
  std::vector<uint8_t> value() const;
};

// The box a covering is built from: all longitudes when the box is wider than 180 degrees or
// a longitude lies outside [-180, 180]; the whole world when a latitude lies outside
// [-90, 90]; NaN counts as outside. Geometry filter covers widen their query box alike.
GeometryBbox covering_box(GeometryBbox box);

// covering_box of the geometry's box widened for its edges as (2) says; nothing for a
// geometry without positions. The box the covering and the geometry filter covers start from.
std::optional<GeometryBbox> geometry_covering_box(const Geometry& geometry);

// The rectangle of cells a box touches at one level: each edge floored and clamped to
// [0, 2^level - 1]; a non-finite lowest edge gives 0 and a non-finite highest edge
// 2^level - 1. Inverted when the box is (lowest above highest, both finite).
struct CellRect {
  uint32_t x_lo = 0;
  uint32_t x_hi = 0;
  uint32_t y_lo = 0;
  uint32_t y_hi = 0;
  bool operator==(const CellRect&) const = default;
};

// REQUIRES: level <= 16.
CellRect cell_rect(uint32_t level, const GeometryBbox& box);

// The box rounded outward to f32, in value order (lowest lon, highest lon, lowest lat, highest
// lat): each lowest edge to the largest f32 not above it, each highest edge to the smallest
// f32 not below it (beyond the float range that is the largest finite f32 or an infinity);
// -0 and +0 stay as they come; a non-finite edge becomes the outward infinity.
std::array<float, 4> round_box_outward(const GeometryBbox& box);

// '|' (0x7C), ord(index_id): the prefix of every posting of the index; and the key of one
// cell's posting of a row, with the level, Hilbert index and entity sequence after it.
std::vector<uint8_t> geometry_posting_prefix(IndexId index_id);
std::vector<uint8_t> geometry_posting_key(IndexId index_id, uint8_t level, uint32_t hilbert,
                                          uint64_t entity_seq);

// The cells of cell_rect(level, box), row by row (y, then x ascending); nothing when they
// are more than kMaxCells or the rectangle is inverted (so a covering never comes out empty).
std::optional<std::vector<CellXY>> cells_for_bbox(uint32_t level, double min_lon, double max_lon,
                                                  double min_lat, double max_lat);

// The geometry of the indexed field of a row: nothing when the row is not an object or the
// member is absent or null; read_indexed_geometry's errors; InvalidInput "indexed geometry
// must not be empty" when it has no position.
[[nodiscard]] Result<std::optional<Geometry>> indexed_geometry_from_value(
    const JsonValue& row, std::string_view field_name);

// The postings of one row's geometry, sorted by key; InvalidInput "indexed geometry must not
// be empty" when it has no position.
[[nodiscard]] Result<std::vector<GeometryCell>> geometry_cell_covering(IndexId index_id,
                                                                       uint64_t entity_seq,
                                                                       const Geometry& geometry);

}  // namespace zorvial::engine
