/*
 * Finds a row from its caller-chosen key in two point reads: the key leads to a mapping record,
 * and the sequence in it leads to the row record. Both lookups share mapped_record for this part
 * and check_identity for the last test. In between, one decodes the row into values and the other
 * appends it to a string as JSON text. The key stored in the row is known only after that step, so
 * the comparison comes last.
 */
#include "core/engine/src/catalog/collections/external_keys.h"

#include <cstring>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/db_row_handle.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

using kernel::Bytes;

// The key's bytes run to the end of the record key with no length or escape, so an empty key gives
// the bare collection prefix.
Key external_key_mapping_key(CollectionId collection, Bytes key) {
  Key out = collection_key_prefix(kExternalKeyTag, collection);
  out.insert(out.end(), key.begin(), key.end());
  return out;
}

namespace {

// A point read in the handle's view with the kernel error as an engine error.
Result<std::optional<std::vector<uint8_t>>> point_read(Database& db, const Key& key) {
  auto found = ZV_TRY(tx_get(db, Bytes(key.data(), key.size())));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

// A row's entity and record bytes as the mapping names them.
struct MappedRecord {
  EntityId entity;
  std::vector<uint8_t> record;
};

// The record `key` maps to, through both point reads, checked up to the decode; nothing for an
// unmapped key. Errors: resolve_external_key's before decode_record_json's.
Result<std::optional<MappedRecord>> mapped_record(Database& db, CollectionId collection,
                                                  Bytes key) {
  // Called for its check alone: without it, a key looked up in an unknown collection could pass
  // for merely unmapped.
  ZV_TRY(catalog_entry(db, collection));
  if (db.poisoned()) return std::unexpected(Error::failed());
  auto mapping = ZV_TRY(point_read(db, external_key_mapping_key(collection, key)));
  if (!mapping) return std::optional<MappedRecord>();
  size_t position = 0;
  uint64_t sequence = ZV_TRY(decode_ord_u64(Bytes(mapping->data(), mapping->size()), position));
  // The integer has to fill the whole value: one extra byte leaves position one short of the size,
  // and the mapping is refused.
  if (sequence == 0 || position != mapping->size())
    return std::unexpected(Error::corrupt("external-key mapping"));
  if (db.poisoned()) return std::unexpected(Error::failed());
  EntityId entity{collection, sequence};
  auto record = ZV_TRY(point_read(db, entity_key(entity)));
  // A missing mapping is an ordinary answer, but a mapping without its row breaks the pairing and
  // is corruption.
  if (!record) return std::unexpected(Error::corrupt("external key points to missing entity"));
  return std::optional<MappedRecord>(MappedRecord{entity, std::move(*record)});
}

// Corrupt "external-key identity mismatch" unless the row's stored key is `key`.
Result<void> check_identity(std::string_view stored, Bytes key) {
  // Sizes are compared first so that memcmp stays inside both; an empty key skips it because its
  // data pointer may be null, which memcmp does not allow even for length 0.
  if (stored.size() != key.size() ||
      (!key.empty() && std::memcmp(stored.data(), key.data(), key.size()) != 0))
    return std::unexpected(Error::corrupt("external-key identity mismatch"));
  return {};
}

}  // namespace

Result<std::optional<ExistingRow>> resolve_external_key(Database& db, CollectionId collection,
                                                        Bytes key, bool collect_sidecars,
                                                        bool with_vectors) {
  std::optional<MappedRecord> found = ZV_TRY(mapped_record(db, collection, key));
  if (!found) return std::optional<ExistingRow>();
  ExistingRow row;
  DatabaseRowHandle handle(db);
  // The decoder fills row.sidecars in place, hence row is built before the decode; a null pointer
  // asks for none.
  DecodedRow decoded = ZV_TRY(
      decode_record_json(handle, found->entity, Bytes(found->record.data(), found->record.size()),
                         collect_sidecars ? &row.sidecars : nullptr, with_vectors));
  ZV_TRY(check_identity(decoded.external_key, key));
  row.external_key = std::move(decoded.external_key);
  row.document = std::move(decoded.document);
  row.entity = found->entity;
  return std::optional<ExistingRow>(std::move(row));
}

Result<bool> append_external_key_text(Database& db, CollectionId collection, Bytes key,
                                      RecordTextWriter& writer, std::string_view key_member,
                                      std::string& out) {
  std::optional<MappedRecord> found = ZV_TRY(mapped_record(db, collection, key));
  if (!found) return false;
  DatabaseRowHandle handle(db);
  size_t mark = out.size();
  std::string_view stored = ZV_TRY(writer.append(
      handle, found->entity, Bytes(found->record.data(), found->record.size()), key_member, out));
  // The stored key comes back only after the text is in out, so a mismatch has to cut it off
  // again: grown from 10 bytes to 250, out returns to 10.
  if (auto same = check_identity(stored, key); !same) {
    out.resize(mark);
    return std::unexpected(std::move(same).error());
  }
  return true;
}

Result<std::optional<DecodedRow>> external_key_entity(Database& db, CollectionId collection,
                                                      Bytes key) {
  auto row = ZV_TRY(resolve_external_key(db, collection, key, false, true));
  if (!row) return std::optional<DecodedRow>();
  return std::optional<DecodedRow>(
      DecodedRow{std::move(row->external_key), std::move(row->document), row->entity});
}

}  // namespace zorvial::engine
