/*
 * Answers from the handle's cached sequence when it belongs to the asked collection, and otherwise
 * hands a main-tree lookup to the shared agreement read.
 */
#include "core/engine/src/query/reads/sequence_span.h"

#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"

namespace zorvial::engine {

std::vector<uint8_t> entity_sequence_key(CollectionId collection, uint8_t copy) {
  return collection_replica_key(kEntitySequenceTag, collection, copy);
}

Result<uint64_t> read_sequence_span_with(const MainTreeLookup& lookup, CollectionId collection) {
  return read_entity_sequence(lookup, collection);
}

Result<uint64_t> read_sequence_span(Database& db, CollectionId collection) {
  // A cached sequence of another collection says nothing about this one, so the collection must
  // match before its next value is used.
  if (const auto& cached = db.cached_sequence(); cached && cached->collection == collection)
    return cached->next;
  return read_entity_sequence([&db](kernel::Bytes key) { return tx_get(db, key); }, collection);
}

}  // namespace zorvial::engine
