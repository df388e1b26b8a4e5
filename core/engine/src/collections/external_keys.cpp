/*
 * Resolves an external key to its row in two point reads: the mapping record gives the entity's
 * sequence number, and the entity key gives the row record, which is then decoded. A key without a
 * mapping yields an empty result, while a mapping that does not lead to a matching row is reported
 * as corruption. external_key_entity is the same lookup with vectors and without sidecars.
 */
#include "engine/collections/external_keys.h"

#include <cstring>

#include "engine/collections/collection_lookup.h"
#include "engine/collections/db_row_handle.h"
#include "engine/collections/tx_cursor.h"
#include "engine/store/dense_v3/row_keys.h"
#include "engine/store/key_ints/ord_u64.h"

namespace zorvial::engine {

using kernel::Bytes;

Key external_key_mapping_key(CollectionId collection, Bytes key) {
  Key out = collection_key_prefix(kExternalKeyTag, collection);
  out.insert(out.end(), key.begin(), key.end());
  return out;
}

namespace {

// A point read in the handle's view with the kernel error as an engine error.
Result<std::optional<std::vector<uint8_t>>> point_read(Database& db, const Key& key) {
  // tx_get has two layers of failure: ZV_TRY passes on the outer error, and the kernel error left
  // in found is converted below.
  auto found = ZV_TRY(tx_get(db, Bytes(key.data(), key.size())));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

}  // namespace

Result<std::optional<ExistingRow>> resolve_external_key(Database& db, CollectionId collection,
                                                        Bytes key, bool collect_sidecars,
                                                        bool with_vectors) {
  ZV_TRY(catalog_entry(db, collection));
  if (db.poisoned()) return std::unexpected(Error::failed());
  auto mapping = ZV_TRY(point_read(db, external_key_mapping_key(collection, key)));
  if (!mapping) return std::optional<ExistingRow>();
  size_t position = 0;
  uint64_t sequence = ZV_TRY(decode_ord_u64(Bytes(mapping->data(), mapping->size()), position));
  // Sequence 0 is refused, and the number must fill the whole value, so trailing bytes also count
  // as corruption.
  if (sequence == 0 || position != mapping->size())
    return std::unexpected(Error::corrupt("external-key mapping"));
  if (db.poisoned()) return std::unexpected(Error::failed());
  EntityId entity{collection, sequence};
  auto record = ZV_TRY(point_read(db, entity_key(entity)));
  if (!record) return std::unexpected(Error::corrupt("external key points to missing entity"));
  ExistingRow row;
  DatabaseRowHandle handle(db);
  DecodedRow decoded =
      ZV_TRY(decode_record_json(handle, entity, Bytes(record->data(), record->size()),
                                collect_sidecars ? &row.sidecars : nullptr, with_vectors));
  // The row carries its own external key, which must equal the one asked for, or the mapping
  // points at the wrong row. Lengths are compared first to keep memcmp within both buffers, and an
  // empty key skips memcmp because its data pointer may be null.
  if (decoded.external_key.size() != key.size() ||
      (!key.empty() && std::memcmp(decoded.external_key.data(), key.data(), key.size()) != 0))
    return std::unexpected(Error::corrupt("external-key identity mismatch"));
  row.external_key = std::move(decoded.external_key);
  row.document = std::move(decoded.document);
  row.entity = entity;
  return std::optional<ExistingRow>(std::move(row));
}

Result<std::optional<DecodedRow>> external_key_entity(Database& db, CollectionId collection,
                                                      Bytes key) {
  auto row = ZV_TRY(resolve_external_key(db, collection, key, false, true));
  if (!row) return std::optional<DecodedRow>();
  return std::optional<DecodedRow>(
      DecodedRow{std::move(row->external_key), std::move(row->document), row->entity});
}

}  // namespace zorvial::engine
