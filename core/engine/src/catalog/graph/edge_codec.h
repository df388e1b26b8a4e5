// The byte forms of graph edge records that the collection code reads and writes: the edge
// record key and the encoded edge properties.
//
// Keys (built by edge_record_key, catalog/format/catalog_keys.h):
//   71 ord(src coll) ord(src seq) ord(context) ord(edge type) ord(dst coll) ord(dst seq) [ord(id)]
//   72 ord(dst coll) ord(dst seq) ord(context) ord(edge type) ord(src coll) ord(src seq) [ord(id)]
// The 0x71 primary record holds the encoded properties; the 0x72 reverse record is empty.
// Both exist for every edge.
// (1) The edge type is never 0; the context 0 is the base graph context.
// (2) The id segment is present exactly when the edge id is not 0.
// (3) Collection ids fit 32 bits.
//
// Encoded properties: the version byte 1, then one binary JSON object (records/
// binary_json.h) at depth 0; at most 65536 bytes in all, nothing after the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr uint8_t kEdgePropertiesVersion = 1;
inline constexpr size_t kMaxEdgePropertiesBytes = 65536;

struct DecodedEdgeKey {
  EdgeKey edge;
  uint64_t edge_id = 0;  // 0: the key has no id segment
  bool operator==(const DecodedEdgeKey&) const = default;
};

// The edge a record key names, its ends resolved from `tag` (0x71 source first, 0x72
// destination first). Errors (Corrupt), first failure in key order: "graph edge key tag" for an
// empty key or another first byte; decode_edge_entity's for either entity; the integer
// reader's texts for the context and edge type; "graph edge key fields" for an edge type of 0
// or a bad id segment (malformed, 0, or followed by more bytes).
[[nodiscard]] Result<DecodedEdgeKey> decode_edge_key(kernel::Bytes key, uint8_t tag);

// The entity segment of an edge key at `position`: ord(collection), ord(sequence); `position`
// moves past it. Errors (Corrupt): the integer reader's texts; "out of range integral type
// conversion attempted" for a collection above 32 bits; "graph entity identity" for a zero
// collection or sequence.
[[nodiscard]] Result<EntityId> decode_edge_entity(kernel::Bytes key, size_t& position);

// The edge id of the segment that starts at `position`, just after the second entity: 0 when
// the key ends there, else one nonzero ord integer that ends the key. Errors (Corrupt): the
// integer reader's texts; "graph edge id segment" for an id of 0 or bytes after the id.
[[nodiscard]] Result<uint64_t> decode_edge_id_segment(kernel::Bytes key, size_t position);

// The properties a primary record holds. Errors (Corrupt): "edge property encoding/size" for
// an empty value, a version other than 1 or 65537 bytes or more; the binary JSON reader's
// texts; "trailing bytes"; "edge properties are not an object".
[[nodiscard]] Result<JsonValue> decode_edge_properties(kernel::Bytes value);

// The primary record value of `properties` (the empty object is 01 08 00). Errors
// (InvalidInput): "edge properties must be an object"; the JSON encoder's texts; "encoded edge
// properties exceed 64 KiB" when the object's encoding takes 65536 bytes or more.
[[nodiscard]] Result<std::vector<uint8_t>> encode_edge_properties(const JsonValue& properties);

}  // namespace zorvial::engine
