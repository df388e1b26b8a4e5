/*
 * Ends a transaction: counters cached on the handle are written into it, then the store commits,
 * so that rows and their counts become durable together. flush_allocators checks the writer,
 * clears the per-transaction state and runs the writes and the commit as one unit, whose failure
 * poisons the handle.
 */
#include "core/engine/src/catalog/collections/flush.h"

#include <limits>
#include <map>
#include <utility>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/graph_records.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

Result<void> write_row_counts(Database& db, const std::map<CollectionId, RowCountDelta>& deltas) {
  for (const auto& [collection, entry] : deltas) {
    // An insert and a delete that cancel out leave the record and its revision as they were.
    if (entry.delta == 0) continue;
    uint64_t live_rows = ZV_TRY(live_rows_after(entry));
    // The revision stops at the maximum instead of wrapping to 0: 7 becomes 8, but the largest u64
    // stays.
    uint64_t revision = entry.revision == std::numeric_limits<uint64_t>::max() ? entry.revision
                                                                               : entry.revision + 1;
    PageWalStore* store = ZV_TRY(require_writer(db));
    Key key = collection_key_prefix(kLiveRowCountTag, collection);
    auto value = encode_live_row_count(LiveRowCount{live_rows, revision});
    ZV_TRY(writer_put(*store, Bytes(key.data(), key.size()), Bytes(value.data(), value.size())));
  }
  return {};
}

Result<void> write_edge_id_allocator(Database& db) {
  if (db.edge_id_dirty()) {
    if (!db.cached_edge_id())
      return std::unexpected(Error::corrupt("edge-id allocator marked dirty without a value"));
    auto record = ZV_TRY(encode_edge_id_allocator(*db.cached_edge_id()));
    ZV_TRY(write_replicated(db, edge_id_allocator_key, Bytes(record.data(), record.size())));
    db.set_edge_id_dirty(false);
  }
  // The next transaction reads the allocator from its record again.
  db.cached_edge_id().reset();
  return {};
}

Result<void> write_counters_and_commit(Database& db) {
  ZV_TRY(write_cached_sequence(db));
  // The exchange empties the handle's map before the writes; if one of them fails the deltas are
  // gone, which the poisoned handle covers by allowing only a rollback.
  ZV_TRY(write_row_counts(db, std::exchange(db.row_count_deltas(), {})));
  ZV_TRY(write_edge_id_allocator(db));
  PageWalStore* store = ZV_TRY(require_writer(db));
  ZV_TRY(store->commit());
  return {};
}

}  // namespace

Result<void> flush_allocators(Database& db) {
  ZV_TRY(require_writer(db));
  // Cleared even if the flush then fails; the poisoning below keeps the handle from going on with
  // the emptied state.
  db.set_pending_writes(false);
  db.endpoint_keys().clear();
  db.sequence_map().clear();
  auto flushed = write_counters_and_commit(db);
  if (!flushed) db.set_poisoned();
  return flushed;
}

}  // namespace zorvial::engine
