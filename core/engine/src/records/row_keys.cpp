/*
 * Builds and parses the ordered keys under which rows and their vector sidecars are stored, with a
 * sidecar key made from its row's key.
 */
#include "core/engine/src/records/row_keys.h"

#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {

std::vector<uint8_t> entity_key(EntityId entity) {
  std::vector<uint8_t> key;
  // The tag, two integers and a sidecar's ordinal of at most 9 bytes each: one allocation.
  key.reserve(28);
  key.push_back(kRowKeyTag);
  push_ord_u64(key, entity.collection.value);
  push_ord_u64(key, entity.sequence);
  return key;
}

std::vector<uint8_t> vector_sidecar_key(EntityId entity, uint64_t ordinal) {
  std::vector<uint8_t> key = entity_key(entity);
  // Only the tag differs up to this point, so the sidecar keeps the row's collection and sequence
  // bytes.
  key[0] = kVectorSidecarTag;
  push_ord_u64(key, ordinal);
  return key;
}

Result<EntityId> decode_entity_key(kernel::Bytes key) {
  if (key.empty() || key[0] != kRowKeyTag) return std::unexpected(Error::corrupt("entity key tag"));
  size_t at = 1;
  uint64_t collection = ZV_TRY(decode_ord_u64(key, at));
  // Tested before the cast to 32 bits, which would otherwise turn 2^32 + 1 into collection 1.
  if (collection > 0xFFFFFFFFu)
    return std::unexpected(Error::corrupt("out of range integral type conversion attempted"));
  uint64_t sequence = ZV_TRY(decode_ord_u64(key, at));
  if (at != key.size() || collection == 0 || sequence == 0)
    return std::unexpected(Error::corrupt("entity identity"));
  return EntityId{CollectionId{static_cast<uint32_t>(collection)}, sequence};
}

}  // namespace zorvial::engine
