/*
 * Builds byte keys for entities: a tag, then collection and sequence, with an ordinal appended for
 * sidecars.
 */
#include "engine/store/dense_v3/row_keys.h"

#include "engine/store/scalar_key/ord_u64.h"

namespace zorvial::engine {

std::vector<uint8_t> entity_key(EntityId entity) {
  std::vector<uint8_t> key;
  key.push_back(kRowKeyTag);
  push_ord_u64(key, entity.collection.value);
  push_ord_u64(key, entity.sequence);
  return key;
}

std::vector<uint8_t> vector_sidecar_key(EntityId entity, uint64_t ordinal) {
  std::vector<uint8_t> key = entity_key(entity);
  // Byte 0 is the tag entity_key pushed first; the entity part stays as it was.
  key[0] = kVectorSidecarTag;
  push_ord_u64(key, ordinal);
  return key;
}

}  // namespace zorvial::engine
