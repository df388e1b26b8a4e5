/*
 * Takes one row out of the writer's open transaction. delete_row resolves the external key, lets
 * the graph cascade remove the incident edges, and passes the row to remove_fetched_row, which
 * deletes the index entries and records before it adjusts the sequence map and live count.
 * RemovalFetch::fetch is a cheaper way to obtain such a row, decoding just the key and the indexed
 * members; its caller must have removed the edges before calling remove_fetched_row.
 */
#include "core/engine/src/writes/row_delete.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/index/graph/graph_cascade.h"
#include "core/engine/src/records/layout_descriptor.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/src/writes/index_maintenance.h"
#include "core/engine/src/writes/stored_record.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

Result<void> delete_key(Database& db, const std::vector<uint8_t>& key) {
  PageWalStore* store = ZV_TRY(require_writer(db));
  ZV_TRY(writer_delete(*store, Bytes(key.data(), key.size())));
  return {};
}

}  // namespace

Result<void> remove_fetched_row(Database& db, const ExistingRow& row) {
  Bytes key = kernel::bytes_of(row.external_key);
  // The steps run inside a lambda so that an early return from any of them reaches the one
  // poisoning check below.
  auto removed = [&]() -> Result<void> {
    // With no new document each family drops the entry it derives from row.document, so that
    // document must hold the stored values of the indexed fields; other members may be missing.
    ZV_TRY(write_row_and_indexes(db, row.entity, &row.document, nullptr, nullptr, {}));
    // An absent sidecar record is no error: writer_delete reports it and goes on.
    for (const RawSidecar& sidecar : row.sidecars)
      ZV_TRY(delete_key(db, vector_sidecar_key(row.entity, sidecar.ordinal)));
    ZV_TRY(delete_key(db, entity_key(row.entity)));
    ZV_TRY(delete_key(db, external_key_mapping_key(row.entity.collection, key)));
    auto entry = db.sequence_map().find(row.entity.collection);
    if (entry != db.sequence_map().end()) note_deleted_sequence(entry->second, row.entity.sequence);
    return decrement_live_row_count(db, row.entity.sequence, row.entity.collection);
  }();
  // Deletes made before the failing step stay in the transaction, so the handle must not go on to
  // commit a half-removed row.
  if (!removed) db.set_poisoned();
  return removed;
}

Result<RemovalFetch::Outcome> RemovalFetch::fetch(Database& db, CollectionId collection,
                                                  EntityId entity, ExistingRow& row) {
  if (entity.collection != collection) return Outcome::NotApplicable;
  // The cached field list is not keyed by collection, so one object must serve one collection. It
  // is filled only after a successful read; a failed read leaves it empty and the next call tries
  // again.
  if (!indexed_fields_) {
    auto indexes = collection_indexes(db, collection);
    if (!indexes) return Outcome::NotApplicable;
    indexed_fields_.emplace();
    for (const IndexDescriptor& d : *indexes)
      if (d.state != IndexState::Dropping) indexed_fields_->push_back(d.field);
  }
  std::optional<std::vector<uint8_t>> stored = ZV_TRY(stored_row_record(db, entity));
  if (!stored) return Outcome::Gone;
  const Bytes record(*stored);
  auto layout_id = record_layout_id(record);
  if (!layout_id) return Outcome::NotApplicable;
  auto loaded = load_layout(db, *layout_id);
  if (!loaded) return Outcome::NotApplicable;
  const LayoutRef& layout = *loaded;
  // The row built below carries no sidecars, so accepting a vector layout here would leave its
  // sidecar records behind.
  if (!validate_layout_fields(layout->fields) ||
      std::any_of(layout->fields.begin(), layout->fields.end(),
                  [](const LayoutField& f) { return f.kind.code == Kind::Vector; }))
    return Outcome::NotApplicable;
  auto spans = locate_record_fields(*layout, record);
  if (!spans) return Outcome::NotApplicable;
  auto key_field = std::find_if(layout->fields.begin(), layout->fields.end(),
                                [](const LayoutField& f) { return f.name == kExternalKeyField; });
  if (key_field == layout->fields.end() || key_field->kind.code != Kind::Text)
    return Outcome::NotApplicable;
  // Spans run parallel to the layout's fields: a key field at position 2 has its bytes at
  // spans->fields[2].
  const RecordSpans::Field& key_span = spans->fields[key_field - layout->fields.begin()];
  if (key_span.state != FieldState::Present) return Outcome::NotApplicable;
  RecordReader key_reader(record.subspan(key_span.begin, key_span.end - key_span.begin));
  auto external_key = key_reader.read_str();
  if (!external_key) return Outcome::NotApplicable;
  JsonObject members;
  for (const std::string& field : *indexed_fields_) {
    // A member already taken, as when two indexes share a field, is not read again.
    if (field == kExternalKeyField || members.contains(field)) continue;
    auto stored = read_declared_field(*layout, record, field);
    if (!stored) return Outcome::NotApplicable;
    // A stored null becomes an explicit null member, while a field with no value stays out of the
    // document, so the indexes can tell the two apart.
    if (stored->kind == FieldRead::Kind::Value)
      members.insert_or_assign(field, std::move(stored->value));
    else if (stored->kind == FieldRead::Kind::Null)
      members.insert_or_assign(field, JsonValue());
  }
  // `row` is assigned only here; with any other outcome the caller's object is unchanged.
  row = ExistingRow{std::string(*external_key), JsonValue(std::move(members)), entity, {}};
  return Outcome::Fetched;
}

// For example, with a limit of 2 and the range [10, 20), deleting 11, 13 and 12 makes the set hold
// three; first becomes 14 and the set is emptied. Deleting 12 again then falls below first and is
// ignored.
void note_deleted_sequence(SequenceMapEntry& entry, uint64_t sequence) {
  if (sequence < entry.first || sequence >= entry.next) return;
  if (!entry.deleted.insert(sequence).second || entry.deleted.size() <= kMaxDeletedSequences)
    return;
  uint64_t largest = *entry.deleted.rbegin();
  // Staying at the maximum avoids a wrap to zero, which would pull every earlier sequence back
  // into the range.
  entry.first = largest == std::numeric_limits<uint64_t>::max() ? largest : largest + 1;
  entry.deleted.clear();
}

Result<bool> delete_row(Database& db, CollectionId collection, Bytes key) {
  ZV_TRY(require_writer(db));
  // Set after the writer check, so a refused handle keeps its flag, but before the lookup, so it
  // is on even when no row has the key.
  db.set_pending_writes(true);
  std::optional<ExistingRow> row = ZV_TRY(resolve_external_key(db, collection, key, true, false));
  if (!row) return false;
  // The cascade collects every incident edge before it removes one, and refuses (e.g. more
  // than 256 edges) with nothing removed; it poisons the writer itself when its removal phase
  // fails. So a cascade error is returned as it is: poisoning here would make a refusal that
  // wrote nothing cost the caller the whole transaction.
  ZV_TRY(cascade_graph_delete(db, row->entity));
  ZV_TRY(remove_fetched_row(db, *row));
  return true;
}

}  // namespace zorvial::engine
