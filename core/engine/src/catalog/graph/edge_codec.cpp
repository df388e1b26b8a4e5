/*
 * Decodes graph edge keys and converts edge properties to and from their stored bytes. Key
 * decoding threads one position through the segments, so the reads must follow the key's order:
 * entity, context, edge type, entity, optional id. Damaged stored bytes come back as Corrupt,
 * while properties that cannot be encoded come back as InvalidInput.
 */
#include "core/engine/src/catalog/graph/edge_codec.h"

#include <optional>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/binary_json.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

Error bad_fields() { return Error::corrupt("graph edge key fields"); }

// The optional id segment after the second entity: absent when the key ends there, else one
// nonzero ord integer ending the key. None for a malformed segment.
std::optional<uint64_t> read_id_segment(Bytes key, size_t position) {
  // Zero stands for an absent segment, which is why a written zero is rejected below: two
  // different keys would otherwise decode to the same edge.
  if (position == key.size()) return uint64_t{0};
  auto id = decode_ord_u64(key, position);
  if (!id || *id == 0 || position != key.size()) return std::nullopt;
  return *id;
}

}  // namespace

Result<DecodedEdgeKey> decode_edge_key(Bytes key, uint8_t tag) {
  if (key.empty() || key[0] != tag) return std::unexpected(Error::corrupt("graph edge key tag"));
  size_t position = 1;
  EntityId first = ZV_TRY(decode_edge_entity(key, position));
  GraphContextId context{ZV_TRY(decode_ord_u64(key, position))};
  EdgeTypeId edge_type{ZV_TRY(decode_ord_u64(key, position))};
  EntityId other = ZV_TRY(decode_edge_entity(key, position));
  if (edge_type.value == 0) return std::unexpected(bad_fields());
  // An id of 0 is written as no segment at all, so one edge has one key.
  auto edge_id = read_id_segment(key, position);
  if (!edge_id) return std::unexpected(bad_fields());
  bool primary = tag == kPrimaryEdgeTag;
  DecodedEdgeKey decoded;
  // The tag decides which end came first: under the reverse tag, a key that lists B and then A
  // yields the edge from A to B, so both records of an edge decode to equal edges.
  decoded.edge = EdgeKey{primary ? first : other, context, edge_type, primary ? other : first};
  decoded.edge_id = *edge_id;
  return decoded;
}

Result<EntityId> decode_edge_entity(Bytes key, size_t& position) {
  uint64_t collection = ZV_TRY(decode_ord_u64(key, position));
  // The key can carry a 64-bit number here, so the conversion refuses one that does not fit a
  // collection id rather than truncating it.
  CollectionId id = ZV_TRY(collection_id_from(collection));
  uint64_t sequence = ZV_TRY(decode_ord_u64(key, position));
  if (id.value == 0 || sequence == 0)
    return std::unexpected(Error::corrupt("graph entity identity"));
  return EntityId{id, sequence};
}

// Applies the same rule as read_id_segment, but passes on the integer reader's own error instead
// of folding it into none. The position is a copy, so the caller's does not move.
Result<uint64_t> decode_edge_id_segment(Bytes key, size_t position) {
  if (position == key.size()) return uint64_t{0};
  uint64_t edge_id = ZV_TRY(decode_ord_u64(key, position));
  if (edge_id == 0 || position != key.size())
    return std::unexpected(Error::corrupt("graph edge id segment"));
  return edge_id;
}

Result<JsonValue> decode_edge_properties(Bytes value) {
  // The emptiness test must stay first, because value[0] is read next.
  if (value.empty() || value[0] != kEdgePropertiesVersion || value.size() > kMaxEdgePropertiesBytes)
    return std::unexpected(Error::corrupt("edge property encoding/size"));
  RecordReader reader(value, 1);
  JsonValue properties = ZV_TRY(corrupt_on_error(decode_json_value(reader, 0)));
  ZV_TRY(corrupt_on_error(reader.expect_end()));
  if (!properties.is_object())
    return std::unexpected(Error::corrupt("edge properties are not an object"));
  return properties;
}

Result<std::vector<uint8_t>> encode_edge_properties(const JsonValue& properties) {
  if (!properties.is_object())
    return std::unexpected(Error::invalid_input("edge properties must be an object"));
  std::vector<uint8_t> out{kEdgePropertiesVersion};
  if (auto encoded = encode_json_value(properties, out, 0); !encoded)
    return std::unexpected(encoded.error().invalid_input());
  if (out.size() > kMaxEdgePropertiesBytes)
    return std::unexpected(Error::invalid_input("encoded edge properties exceed 64 KiB"));
  return out;
}

}  // namespace zorvial::engine
