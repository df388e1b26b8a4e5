/*
 * Reads rows either by walking a collection's key range or by fetching one key. In a scan,
 * peek_row finds the next entry and leaves the cursor on it; next and next_text turn it into a
 * document or text and only then step on. The point reads get an owned copy of the record through
 * get_row_record and decode that. Missing rows come back as an empty optional, not as an error.
 */
#include "core/engine/src/catalog/collections/row_read.h"

#include <algorithm>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/db_row_handle.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// The row record of `entity` in the handle's view: Failed when the handle is poisoned,
// Kernel(StorePoisoned), the lookup's kernel error.
Result<std::optional<std::vector<uint8_t>>> get_row_record(Database& db, EntityId entity) {
  std::vector<uint8_t> key = entity_key(entity);
  // The answer has layers: ZV_TRY passes on the outer error, the kernel's error is converted
  // below, and an empty value inside means there is no such row.
  auto found = ZV_TRY(tx_get(db, Bytes(key.data(), key.size())));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

// Whether `entity` lies at or before the resume position; the seek lands on the resume
// position's own key while that row exists.
bool at_or_before(const std::optional<EntityId>& resume, const EntityId& entity) {
  // With a resume sequence of 7, an entry with sequence 7 is skipped and 8 is handed out. If row 7
  // has been deleted, the seek already lands past it and nothing is skipped.
  return resume && entity.collection == resume->collection && entity.sequence <= resume->sequence;
}

}  // namespace

Result<RowScan> open_row_scan(Database& db, CollectionId collection,
                              std::optional<EntityId> resume) {
  // Called for its error alone; the entry itself is not used.
  ZV_TRY(catalog_entry(db, collection));
  Key prefix = collection_key_prefix(kRowKeyTag, collection);
  Key start;
  if (resume) {
    // A start key from another collection could land outside this prefix and end the scan at once,
    // as if there were no rows left.
    if (resume->collection != collection)
      return std::unexpected(Error::invalid_input("cursor belongs to another collection"));
    start = entity_key(*resume);
  } else {
    start = prefix;
  }
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(start.data(), start.size())));
  return RowScan(db, std::move(cursor), std::move(prefix), resume);
}

Result<std::optional<EntityId>> RowScan::settle(Bytes key) {
  // The size test comes first so that std::equal does not read past a short key. Keys are ordered,
  // so the first one without the prefix ends the collection's rows.
  if (key.size() < prefix_.size() || !std::equal(prefix_.begin(), prefix_.end(), key.begin())) {
    finish();
    return std::optional<EntityId>();
  }
  auto entity = decode_entity_key(key);
  if (!entity) {
    finish();
    return std::unexpected(std::move(entity).error());
  }
  return std::optional<EntityId>(*entity);
}

Result<std::optional<RowScan::RowView>> RowScan::peek_row() {
  // Only an entry at or before the resume position leads to another round; the other paths leave
  // the loop.
  while (!finished_) {
    auto entry = cursor_.peek();
    if (!entry) {
      finish();
      return std::unexpected(std::move(entry).error());
    }
    if (!*entry) {
      finish();
      break;
    }
    // When settle gives an error or nothing it has already finished the scan, so neither exit
    // needs to close the cursor.
    std::optional<EntityId> entity = ZV_TRY(settle((*entry)->key));
    if (!entity) break;
    if (at_or_before(resume_, *entity)) {
      cursor_.step();
      continue;
    }
    return std::optional<RowView>(RowView{*entity, (*entry)->value});
  }
  return std::optional<RowView>();
}

Result<std::optional<DecodedRow>> RowScan::next() {
  std::optional<RowView> row = ZV_TRY(peek_row());
  if (!row) return std::optional<DecodedRow>();
  DatabaseRowHandle handle(*db_);
  // The null asks for no raw sidecars, and the true puts vector values into the document.
  auto decoded = decode_record_json(handle, row->entity, row->record, nullptr, true);
  if (!decoded) {
    finish();
    return std::unexpected(std::move(decoded).error());
  }
  // The step waits until decoding is done, because row->record is borrowed from the cursor's
  // current entry.
  cursor_.step();
  return std::optional<DecodedRow>(std::move(*decoded));
}

Result<std::optional<EntityId>> RowScan::next_text(RecordTextWriter& writer,
                                                   std::string_view key_member, std::string& out) {
  std::optional<RowView> row = ZV_TRY(peek_row());
  if (!row) return std::optional<EntityId>();
  DatabaseRowHandle handle(*db_);
  auto written = writer.append(handle, row->entity, row->record, key_member, out);
  if (!written) {
    finish();
    return std::unexpected(std::move(written).error());
  }
  cursor_.step();
  // The entity is held by value in the view, so it is still valid after the step, unlike the
  // record.
  return std::optional<EntityId>(row->entity);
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
  if (entity.collection != collection)
    return std::unexpected(Error::invalid_input("write candidate belongs to another collection"));
  std::optional<std::vector<uint8_t>> record = ZV_TRY(get_row_record(db, entity));
  if (!record) return std::optional<WriteCandidate>();
  WriteCandidate candidate;
  DatabaseRowHandle handle(db);
  // The raw sidecars are requested whatever with_vectors says; that flag governs the document's
  // vector values.
  candidate.row = ZV_TRY(decode_record_json(handle, entity, Bytes(record->data(), record->size()),
                                            &candidate.sidecars, with_vectors));
  return std::optional<WriteCandidate>(std::move(candidate));
}

}  // namespace zorvial::engine
