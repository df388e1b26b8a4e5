/*
 * Converts stored graph edge keys and property values to and from their in-memory form. Key
 * decoding walks ordered integers with a shared position that moves forward, so the order of reads
 * is the key layout. Malformed stored bytes come back as Corrupt, while properties that cannot be
 * encoded come back as InvalidInput because they are the caller's.
 */
#include "engine/index/graph/catalog/edge_codec.h"

#include "engine/store/catalog/catalog_keys.h"
#include "engine/store/dense_v3/binary_json.h"
#include "engine/store/scalar_key/ord_u64.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

Error bad_fields() { return Error::corrupt("graph edge key fields"); }

// The integers of a key after its tag, each malformed one reported as bad fields.
struct KeyFields {
  Bytes key;
  // Starts past byte 0, the tag, which decode_edge_key checks before building this.
  size_t position = 1;

  Result<uint64_t> next() {
    auto value = decode_ord_u64(key, position);
    if (!value) return std::unexpected(bad_fields());
    return *value;
  }
  Result<EntityId> entity() {
    uint64_t collection = ZV_TRY(next());
    uint64_t sequence = ZV_TRY(next());
    // Checked before the narrowing cast: 0x100000000 would otherwise turn into collection 0.
    if (collection > 0xFFFFFFFFu) return std::unexpected(bad_fields());
    return EntityId{CollectionId{static_cast<uint32_t>(collection)}, sequence};
  }
};

}  // namespace

// The key holds the leading entity, context, edge type, other entity and an optional edge id.
// Under the primary tag the leading entity is the source; under another tag it is the destination,
// so the two are swapped back at the end. A key that ends after the second entity decodes with
// edge id 0.
Result<DecodedEdgeKey> decode_edge_key(Bytes key, uint8_t tag) {
  if (key.empty() || key[0] != tag) return std::unexpected(Error::corrupt("graph edge key tag"));
  KeyFields fields{key};
  EntityId first = ZV_TRY(fields.entity());
  GraphContextId context{ZV_TRY(fields.next())};
  EdgeTypeId edge_type{ZV_TRY(fields.next())};
  EntityId other = ZV_TRY(fields.entity());
  if (edge_type.value == 0) return std::unexpected(bad_fields());
  uint64_t edge_id = 0;
  if (fields.position < key.size()) {
    edge_id = ZV_TRY(fields.next());
    // An id of 0 is written as no segment at all, so one edge has one key.
    if (edge_id == 0 || fields.position != key.size()) return std::unexpected(bad_fields());
  }
  bool primary = tag == kPrimaryEdgeTag;
  DecodedEdgeKey decoded;
  decoded.edge = EdgeKey{primary ? first : other, context, edge_type, primary ? other : first};
  decoded.edge_id = edge_id;
  return decoded;
}

// Advances the caller's `position` past both integers, so further fields can be read from there.
// Zero is refused for either half of the identity.
Result<EntityId> decode_edge_entity(Bytes key, size_t& position) {
  uint64_t collection = ZV_TRY(decode_ord_u64(key, position));
  CollectionId id = ZV_TRY(collection_id_from(collection));
  uint64_t sequence = ZV_TRY(decode_ord_u64(key, position));
  if (id.value == 0 || sequence == 0) return std::unexpected(Error::corrupt("graph entity identity"));
  return EntityId{id, sequence};
}

Result<JsonValue> decode_edge_properties(Bytes value) {
  // The size limit counts the version byte, as it does when encoding, so a value that encodes at
  // exactly the limit also decodes.
  if (value.empty() || value[0] != kEdgePropertiesVersion || value.size() > kMaxEdgePropertiesBytes)
    return std::unexpected(Error::corrupt("edge property encoding/size"));
  RecordReader reader(value, 1);
  JsonValue properties = ZV_TRY(corrupt_on_error(decode_json_value(reader, 0)));
  // Bytes left after the JSON value make the whole record corrupt.
  ZV_TRY(corrupt_on_error(reader.expect_end()));
  if (!properties.is_object())
    return std::unexpected(Error::corrupt("edge properties are not an object"));
  return properties;
}

Result<std::vector<uint8_t>> encode_edge_properties(const JsonValue& properties) {
  if (!properties.is_object())
    return std::unexpected(Error::invalid_input("edge properties are not an object"));
  std::vector<uint8_t> out{kEdgePropertiesVersion};
  if (auto encoded = encode_json_value(properties, out, 0); !encoded)
    return std::unexpected(encoded.error().invalid_input());
  if (out.size() > kMaxEdgePropertiesBytes)
    return std::unexpected(Error::invalid_input("encoded edge properties exceed 65536 bytes"));
  return out;
}

}  // namespace zorvial::engine
