/*
 * Brings a writer handle back to what the store holds: it clears the in-memory state, rolls the
 * store back, then reads the header and the dropping collection again. The order matters, since
 * the reload must see the store after its rollback.
 */
#include "core/engine/src/catalog/collections/restore.h"

#include "core/engine/src/catalog/collections/catalog_load.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/writer.h"

namespace zorvial::engine {

namespace {

// The transaction-scoped state back to its value at open.
void reset_transaction_state(Database& db) {
  db.cached_sequence().reset();
  db.row_count_deltas().clear();
  db.sequence_map().clear();
  db.descriptor_slot().set(std::nullopt);
  db.layout_cache().clear();
  db.index_cache().borrow_mut()->clear();
  note_catalog_change(db);
  db.endpoint_keys().clear();
  db.set_endpoint_decision(EndpointDecision::Undecided);
  db.cached_edge_id().reset();
  db.set_edge_id_dirty(false);
  db.graph_header_cache().set(std::nullopt);
  db.edge_table_map().clear();
  db.graph_name_cache().clear();
  db.set_pending_writes(false);
  db.set_bulk_depth(0);
  db.set_dropping(std::nullopt);
}

}  // namespace

Result<void> restore_catalog_after_rollback(Database& db) {
  if (db.read_only()) return std::unexpected(Error::read_only());
  reset_transaction_state(db);
  // Raised before the rollback because ZV_TRY may return from the next line, and the flag must
  // then stay set.
  db.set_poisoned();
  ZV_TRY(db.store().rollback());
  db.clear_poisoned();
  auto reload = [&]() -> Result<void> {
    CollectionHeader header = ZV_TRY(check_typed_catalog(db.store()));
    // Both values are copied out here because the header is moved into the handle before the
    // search for the dropping collection uses them.
    bool has_word = header.index.has_value();
    uint64_t features = has_word ? header.index->feature_word : 0;
    db.set_header(std::move(header));
    db.set_dropping(ZV_TRY(find_dropping_collection(db.store(), has_word, features)));
    return {};
  };
  // The lambda gathers the early returns of its steps in one place, so each failed reload raises
  // the flag again.
  if (auto reloaded = reload(); !reloaded) {
    db.set_poisoned();
    return reloaded;
  }
  return {};
}

}  // namespace zorvial::engine
