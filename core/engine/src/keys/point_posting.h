// Point postings of a spatial point index: one B-tree entry per row whose indexed field
// holds a point, ordered along the order-16 Hilbert curve.
//
// Key:   't' (0x74) | ord(IndexId) | Hilbert index u32 big-endian | ord(entity sequence)
// Value: longitude f64 LE | latitude f64 LE (16 bytes, raw IEEE 754 bits)
// ord(n) is the order-preserving key integer: 0x80 + m, then the m significant big-endian
// bytes of n.
//
// A valid posting:
// (1) the key starts with the index prefix ('t', ord(IndexId)), then the 4-byte Hilbert
//     index, then a nonzero entity sequence that ends the key;
// (2) the value is exactly 16 bytes and its point passes check_lon_lat;
// (3) the key's Hilbert index is point_hilbert of the value's point (recomputed on decode).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr uint8_t kPointPostingTag = 0x74;

struct PointPosting {
  uint64_t sequence = 0;
  uint32_t hilbert = 0;
  double lon = 0;
  double lat = 0;
};

// A point posting to be written: the key, and the coordinates the value is made from.
struct PointIndexEntry {
  std::vector<uint8_t> key;
  double lon = 0;
  double lat = 0;
};

// 't', ord(index_id): the prefix of every posting of the index.
std::vector<uint8_t> point_posting_prefix(IndexId index_id);
std::vector<uint8_t> point_posting_key(IndexId index_id, uint32_t hilbert, uint64_t entity_seq);
// The posting of a row's point. The coordinates are not tested: the caller has
// (extract_indexed_point).
PointIndexEntry point_index_key(IndexId index_id, uint64_t entity_seq, double lon, double lat);
// The 16-byte posting value.
std::vector<uint8_t> point_posting_value(double lon, double lat);

// Checks and decodes one posting of the index whose key prefix is `prefix`. Errors, all
// Corrupt: "spatial point posting key", the key integer decoder's texts, "spatial point
// posting identity", "spatial point posting length", the check_lon_lat reasons, "spatial
// point posting Hilbert mismatch".
[[nodiscard]] Result<PointPosting> decode_point_posting(kernel::Bytes prefix, kernel::Bytes key,
                                                        kernel::Bytes value);

struct LonLat {
  double lon = 0;
  double lat = 0;
};

// The point of the indexed field of a row (a JSON object): nothing when the row is not an
// object or the member is absent or null. Errors, all InvalidInput: "indexed point must be a
// GeoJSON Point", "indexed point requires two coordinates", "indexed point longitude must be
// numeric", "indexed point latitude must be numeric", the check_lon_lat reasons.
[[nodiscard]] Result<std::optional<LonLat>> extract_indexed_point(const JsonValue& row,
                                                                  std::string_view field_name);

// Accepts a point index descriptor this code can serve: spatial point family, kind point,
// not unique, and version 1 without its own tree or version 2 with one. Otherwise Corrupt
// "spatial point descriptor family/options".
[[nodiscard]] Result<void> check_point_descriptor(const IndexDescriptor& descriptor);

}  // namespace zorvial::engine
