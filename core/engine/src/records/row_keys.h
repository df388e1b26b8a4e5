// Keys of rows and of their vector sidecars in the store's main tree.
//
//   row:             '@' (0x40) | ord(CollectionId) | ord(sequence)
//   vector sidecar:  0x60 | ord(CollectionId) | ord(sequence) | ord(field ordinal)
// ord(n) is the order-preserving key integer, so a row's sidecars follow one another in
// field order and the rows of a collection in sequence order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr uint8_t kRowKeyTag = 0x40;
inline constexpr uint8_t kVectorSidecarTag = 0x60;

std::vector<uint8_t> entity_key(EntityId entity);
// The row key with its tag replaced by 0x60, then ord(ordinal). Pure.
std::vector<uint8_t> vector_sidecar_key(EntityId entity, uint64_t ordinal);

// The entity of a row key. Errors (Corrupt): "entity key tag", the key integer's texts, "out
// of range integral type conversion attempted" for a collection of 2^32 or more, and "entity
// identity" for trailing bytes or a collection or sequence of 0.
[[nodiscard]] Result<EntityId> decode_entity_key(kernel::Bytes key);

}  // namespace zorvial::engine
