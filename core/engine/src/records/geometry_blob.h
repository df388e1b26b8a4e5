// The geometry blob: the stored form of a Geometry inside a geo payload of a row record.
//
// One shape byte (tag + 1), then the body; counts are u32 little-endian, a position is x
// then y as f64 little-endian; nested parts carry no byte-order byte and no type word.
//   1 Point            x, y
//   2 LineString       count, positions
//   3 Polygon          ring count, per ring: count, positions
//   4 MultiPoint       count, positions
//   5 MultiLineString  line count, per line: count, positions
//   6 MultiPolygon     polygon count, per polygon: ring count, per ring: count, positions
//
// A readable blob: a shape byte 1..6; a Point has at least 17 bytes; a position list count c
// satisfies c <= L / 16 + 1 and its positions lie inside the blob; a list of lists c <= L / 4
// + 1; a MultiPolygon blob has at least 5 bytes (L is the blob length). Bytes after the
// body are not examined. Counts are checked before anything is reserved for them.
#pragma once

#include <optional>
#include <vector>

#include "core/engine/src/geometry/geometry.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

std::vector<uint8_t> encode_geometry_blob(const Geometry& geometry);
// Appends the blob to `out`.
void append_geometry_blob(std::vector<uint8_t>& out, const Geometry& geometry);

// The geometry of a blob, or nothing when a check fails (the row readers report that as
// "invalid binary geometry").
std::optional<Geometry> read_scalar_value(kernel::Bytes blob);

// True when every coordinate of the geometry is finite.
bool geometry_is_finite(const Geometry& geometry);

}  // namespace zorvial::engine
