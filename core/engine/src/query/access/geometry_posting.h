// The geometry posting reader: what a walk of a geometry cell index reads of each posting it
// meets, and the box pre-test that spares the walk most row reads.
//
// Key:   '|' (0x7C) | ord(IndexId) | level u8 | Hilbert index u32 BE | ord(entity sequence)
// Value: four f32 LE (lowest lon, highest lon, lowest lat, highest lat of the geometry's box,
//        rounded outward); bytes after the first 16 are not read.
//
// A readable posting:
// (1) the key starts with the index's prefix and holds at least 5 bytes after it;
// (2) its level byte is 0, 8 or 12;
// (3) a nonzero entity sequence follows the Hilbert index and ends the key;
// (4) the value holds at least 16 bytes.
// The writer is the geometry cell covering of the row write path (geometry_index.h).
#pragma once

#include <array>
#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

struct GeometryPosting {
  uint64_t sequence = 0;
  uint32_t hilbert = 0;
  uint8_t level = 0;
  std::array<float, 4> box{};  // value order: lowest lon, highest lon, lowest lat, highest lat
};

// Checks and decodes one posting of the index whose key prefix (geometry_posting_prefix) is
// `prefix`. Errors, all Corrupt: "spatial geometry posting key" (no prefix, or fewer than 5
// bytes after it), "spatial geometry posting level", the key integer decoder's texts,
// "spatial geometry posting identity", "spatial geometry posting value".
[[nodiscard]] Result<GeometryPosting> decode_geometry_posting(kernel::Bytes prefix,
                                                              kernel::Bytes key,
                                                              kernel::Bytes value);

// Whether a posting's box meets a cover's box (both in value order) as closed intervals,
// longitudes compared as plain numbers: a box that crosses the antimeridian was written, and a
// query box is built, spanning all longitudes. A NaN edge meets nothing.
bool posting_box_meets(const std::array<float, 4>& posting, const std::array<float, 4>& query);

}  // namespace zorvial::engine
