/*
 * Reads row records and decodes them into documents, either one by entity or in key order through
 * RowScan. open_row_scan seeks a cursor to the collection's prefix or to a resume position, and
 * next() then decodes one row per call until the key leaves the prefix. Point reads return an
 * empty result for an absent row, which keeps that case apart from errors.
 */
#include "engine/collections/row_read.h"

#include <algorithm>
#include <utility>

#include "engine/collections/collection_lookup.h"
#include "engine/collections/db_row_handle.h"
#include "engine/store/dense_v3/row_keys.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// The row record of `entity` in the handle's view: Failed when the handle is poisoned,
// Kernel(StorePoisoned), the lookup's kernel error.
Result<std::optional<std::vector<uint8_t>>> get_row_record(Database& db, EntityId entity) {
  std::vector<uint8_t> key = entity_key(entity);
  auto found = ZV_TRY(tx_get(db, Bytes(key.data(), key.size())));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

}  // namespace

Result<RowScan> open_row_scan(Database& db, CollectionId collection,
                              std::optional<EntityId> resume) {
  ZV_TRY(catalog_entry(db, collection));
  Key prefix = collection_key_prefix(kRowKeyTag, collection);
  Key start;
  if (resume) {
    // An entity of another collection would seek outside this collection's prefix, so it is
    // refused before the key is built.
    if (resume->collection != collection)
      return std::unexpected(Error::invalid_input("cursor belongs to another collection"));
    // Resuming at sequence 7 seeks to row 7, and next() skips it, so the first row returned is the
    // one after; if row 7 is gone, the seek is already past it.
    start = entity_key(*resume);
  } else {
    start = prefix;
  }
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(start.data(), start.size())));
  return RowScan(db, std::move(cursor), std::move(prefix), resume);
}

Result<std::optional<DecodedRow>> RowScan::next() {
  while (!finished_) {
    auto entry = cursor_.next();
    if (!entry) {
      finish();
      return std::unexpected(std::move(entry).error());
    }
    if (!*entry) {
      finish();
      break;
    }
    const kernel::OwnedEntry& row = **entry;
    // The size test comes first because std::equal reads prefix_.size() bytes of the key. A key
    // outside the prefix is the normal end of the scan, not an error.
    if (row.key.size() < prefix_.size() ||
        !std::equal(prefix_.begin(), prefix_.end(), row.key.begin())) {
      finish();
      break;
    }
    auto entity = decode_entity_key(Bytes(row.key.data(), row.key.size()));
    if (!entity) {
      finish();
      return std::unexpected(std::move(entity).error());
    }
    // The seek lands on the resume position's own key while that row exists.
    if (resume_ && entity->collection == resume_->collection &&
        entity->sequence <= resume_->sequence)
      continue;
    DatabaseRowHandle handle(*db_);
    auto decoded = decode_record_json(handle, *entity, Bytes(row.value.data(), row.value.size()),
                                      nullptr, true);
    // A row that fails to decode ends the scan with an error rather than being skipped.
    if (!decoded) {
      finish();
      return std::unexpected(std::move(decoded).error());
    }
    return std::optional<DecodedRow>(std::move(*decoded));
  }
  return std::optional<DecodedRow>();
}

Result<std::optional<DecodedRow>> read_row_document(Database& db, EntityId entity) {
  ZV_TRY(catalog_entry(db, entity.collection));
  std::optional<std::vector<uint8_t>> record = ZV_TRY(get_row_record(db, entity));
  if (!record) return std::optional<DecodedRow>();
  DatabaseRowHandle handle(db);
  DecodedRow row = ZV_TRY(
      decode_record_json(handle, entity, Bytes(record->data(), record->size()), nullptr, true));
  return std::optional<DecodedRow>(std::move(row));
}

Result<std::optional<WriteCandidate>> read_write_candidate(Database& db, CollectionId collection,
                                                           EntityId entity, bool with_vectors) {
  // The entity names its own collection, so a mismatch is caught before the store is read.
  if (entity.collection != collection)
    return std::unexpected(Error::invalid_input("write candidate belongs to another collection"));
  std::optional<std::vector<uint8_t>> record = ZV_TRY(get_row_record(db, entity));
  if (!record) return std::optional<WriteCandidate>();
  WriteCandidate candidate;
  DatabaseRowHandle handle(db);
  // Unlike read_row_document, this also gathers the vector sidecars and passes on the caller's
  // choice about vectors.
  candidate.row = ZV_TRY(decode_record_json(handle, entity, Bytes(record->data(), record->size()),
                                            &candidate.sidecars, with_vectors));
  return std::optional<WriteCandidate>(std::move(candidate));
}

}  // namespace zorvial::engine
