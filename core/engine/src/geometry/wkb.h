// WKB and EWKB: the binary forms of a Geometry that the SQL geometry functions read and write.
//
// One geometry, every multi-byte field in the byte order its own first byte names:
//
//   byte order u8   0 = big-endian (XDR), 1 = little-endian (NDR)
//   type       u32  shape code (Geometry tag + 1) in the low 29 bits; 0x20000000: an SRID
//                   follows (EWKB); 0x40000000 M and 0x80000000 Z (always refused)
//   SRID       u32  only with 0x20000000, only at the top level
//   body            Point: x f64, y f64
//                   LineString: u32 count, count positions (x f64, y f64)
//                   Polygon: u32 ring count; per ring a u32 count and its positions
//                   MultiPoint / MultiLineString / MultiPolygon: u32 member count, then each
//                   member as a whole WKB Point / LineString / Polygon with its own byte order
//
// A valid geometry, as read_wkb accepts it: every coordinate finite, no empty list, a line of
// at least two positions, a ring of at least four whose last position equals its first.
// Longitude and latitude ranges are not tested. Every count is bounded by the bytes left
// before anything is reserved, so no input makes the reader allocate more than it could fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/geometry/geometry.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr uint32_t kWkbSridFlag = 0x20000000;
inline constexpr uint32_t kWgs84Srid = 4326;

// The input of read_wkb: the bytes and a read position that only moves forward.
struct WkbCursor {
  kernel::Bytes bytes;
  size_t position = 0;

  size_t left() const { return bytes.size() - position; }
};

struct WkbGeometry {
  Geometry geometry;
  std::optional<uint32_t> srid;  // present exactly when the top-level type had the SRID flag
};

// Reads one top-level geometry at the cursor and leaves the cursor after it; bytes after it
// are not looked at. A refusal is the message text of the first problem ("the WKB ends inside
// a geometry", "a Z or M coordinate: ...", "the {} count {} is larger than the {} bytes left
// can hold", ...); the cursor's position is then unspecified.
[[nodiscard]] std::expected<WkbGeometry, std::string> read_wkb(WkbCursor& cursor);

// Appends the WKB form of `geometry`: fields in big-endian order when `big_endian`, else
// little-endian; with `with_srid` the top-level type carries the SRID flag and SRID 4326. A
// ring whose last position differs from its first (or either holds a NaN) is written closed,
// its first position again after its last. Panics when a list would need a count of 2^32 or
// more (a Geometry never holds such a list).
void write_wkb(std::vector<uint8_t>& out, bool big_endian, const Geometry& geometry,
               bool with_srid);

// The bytes of pairs of hexadecimal digits (either case), or "`{}` is not a hex digit" naming
// the first byte that is not one, shown as the character of that code point.
// REQUIRES: text.size() is even.
[[nodiscard]] std::expected<std::vector<uint8_t>, std::string> decode_hex(std::string_view text);

}  // namespace zorvial::engine
