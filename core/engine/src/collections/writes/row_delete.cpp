#include "engine/collections/writes/row_delete.h"

#include <limits>
#include <vector>

#include "engine/collections/external_keys.h"
#include "engine/collections/row_count.h"
#include "engine/collections/writer.h"
#include "engine/collections/writes/index_maintenance.h"
#include "engine/index/graph/graph_cascade.h"
#include "engine/store/dense_v3/row_keys.h"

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
  Bytes key(reinterpret_cast<const uint8_t*>(row.external_key.data()), row.external_key.size());
  auto removed = [&]() -> Result<void> {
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
  if (!removed) db.set_poisoned();
  return removed;
}

void note_deleted_sequence(SequenceMapEntry& entry, uint64_t sequence) {
  if (sequence < entry.first || sequence >= entry.next) return;
  if (!entry.deleted.insert(sequence).second || entry.deleted.size() <= kMaxDeletedSequences)
    return;
  uint64_t largest = *entry.deleted.rbegin();
  entry.first = largest == std::numeric_limits<uint64_t>::max() ? largest : largest + 1;
  entry.deleted.clear();
}

Result<bool> delete_row(Database& db, CollectionId collection, Bytes key) {
  ZV_TRY(require_writer(db));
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
