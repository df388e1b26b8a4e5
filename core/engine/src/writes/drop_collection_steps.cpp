/*
 * Removes a collection in steps, each of which works on one phase and, until the last, writes its
 * progress into the catalog descriptor, so the next call continues from stored state. A step loads
 * the descriptor, dispatches on its phase, and then stays there or moves on: indexes, vector
 * sidecars, rows, external-key mappings, and last the descriptor itself. The final step proves the
 * collection's keyspaces empty before it deletes the name, the replicated records and the
 * in-memory state. An error in any step poisons the database handle.
 */
#include "core/engine/src/writes/drop_collection_steps.h"

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/graph_cascade.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// Up to kDropBatchKeys keys that start with `prefix`, in key order.
Result<std::vector<Key>> collect_prefix_keys(Database& db, const Key& prefix) {
  std::vector<Key> keys;
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
  while (keys.size() < kDropBatchKeys) {
    auto entry = cursor.next();
    if (!entry) return std::unexpected(std::move(entry).error());
    // Keys come in order, so the first one outside the prefix ends the run.
    if (!*entry || !key_has_prefix((*entry)->key, prefix)) break;
    keys.push_back(std::move((*entry)->key));
  }
  // The callers delete only after this, from the collected list, so no cursor is open over the
  // keys being removed.
  cursor.close();
  return keys;
}

// Rewrites the descriptor's drop state and answers the step's result.
Result<DropStepResult> record_progress(Database& db, CatalogDescriptor descriptor, uint64_t count,
                                       DropPhase phase) {
  // Dereferenced unchecked, because run_step has already refused a descriptor without a drop
  // state. `state` refers into the local copy, so the write below stores the new total: 250
  // removed earlier and a count of 100 store 350.
  DropState& state = *descriptor.drop;
  state.entries_removed += count;
  state.phase = phase;
  ZV_TRY(write_catalog_descriptor(db, descriptor));
  return DropStepResult{count, state.entries_removed, phase, false};
}

// Relies on the phases being numbered in the order they run: Rows, 2, leads to
// ExternalKeyMappings, 3, while 4 stays 4.
Result<DropStepResult> advance_drop_phase(Database& db, CatalogDescriptor descriptor,
                                          uint64_t count) {
  auto phase = static_cast<uint8_t>(descriptor.drop->phase);
  auto next = static_cast<DropPhase>(phase < 4 ? phase + 1 : 4);
  return record_progress(db, std::move(descriptor), count, next);
}

// Works on one index per step and leaves the phase only when a step finds none, so a collection
// with two indexes needs at least three steps here. An index that is not gone yet stays in the
// phase and is tried again by the next step.
Result<DropStepResult> drop_indexes_step(Database& db, CatalogDescriptor descriptor) {
  std::vector<IndexDescriptor> indexes = ZV_TRY(collection_indexes(db, descriptor.collection));
  if (indexes.empty()) return advance_drop_phase(db, std::move(descriptor), 0);
  const IndexDescriptor& first = indexes.front();
  // The header's index count before the drop. The step reports 1 only if that number really fell,
  // and 0 if the header has no index part to compare.
  std::optional<uint32_t> count_before;
  if (db.header() && db.header()->index) count_before = db.header()->index->index_count;
  // An index that an earlier step left in Dropping is only continued, not begun again.
  if (first.state != IndexState::Dropping) ZV_TRY(begin_drop_index(db, first.id));
  bool gone = ZV_TRY(finish_drop_index(db, first.id));
  uint64_t count = 0;
  if (gone && count_before && db.header() && db.header()->index &&
      db.header()->index->index_count < *count_before)
    count = 1;
  return record_progress(db, std::move(descriptor), count, DropPhase::Indexes);
}

// Phases 1 and 3: one batch of the keys under `prefix`.
Result<DropStepResult> drop_prefix_batch(Database& db, CatalogDescriptor descriptor,
                                         const Key& prefix) {
  std::vector<Key> keys = ZV_TRY(collect_prefix_keys(db, prefix));
  WriteScope deletes(db);
  for (const Key& key : keys) ZV_TRY(deletes.remove(Bytes(key)));
  // Fewer keys than the cap means the prefix has run out. A full batch proves nothing, so a prefix
  // with exactly kDropBatchKeys keys takes a second step that finds none and advances.
  if (keys.size() < kDropBatchKeys)
    return advance_drop_phase(db, std::move(descriptor), keys.size());
  // Read before the call, since `descriptor` is moved into a parameter there and the order in
  // which arguments are evaluated is not fixed.
  DropPhase phase = descriptor.drop->phase;
  return record_progress(db, std::move(descriptor), keys.size(), phase);
}

// Phase 2. Under Cascade a row's edges go before the row; a row with more edges than one
// cascade holds loses kMaxCascadeEdges of them and ends the step, kept for the next one.
Result<DropStepResult> drop_rows_step(Database& db, CatalogDescriptor descriptor) {
  const CollectionId collection = descriptor.collection;
  std::vector<Key> keys =
      ZV_TRY(collect_prefix_keys(db, collection_key_prefix(kRowKeyTag, collection)));
  const bool cascade = descriptor.drop->mode == DropMode::Cascade;
  WriteScope deletes(db);
  uint64_t deleted = 0;
  for (const Key& key : keys) {
    EntityId entity = ZV_TRY(decode_entity_key(Bytes(key)));
    // False means edges remain. The row is not deleted or counted, and as the first key left under
    // the prefix it is where the next step starts.
    if (cascade && !ZV_TRY(cascade_graph_delete_part(db, entity)))
      return record_progress(db, std::move(descriptor), deleted, DropPhase::Rows);
    ZV_TRY(deletes.remove(Bytes(key)));
    ++deleted;
    // Only an entry already in the map is told of the deletion; none is created for a collection
    // that is going away.
    auto entry = db.sequence_map().find(collection);
    if (entry != db.sequence_map().end()) note_deleted_sequence(entry->second, entity.sequence);
  }
  if (keys.size() < kDropBatchKeys) return advance_drop_phase(db, std::move(descriptor), deleted);
  return record_progress(db, std::move(descriptor), deleted, DropPhase::Rows);
}

struct Keyspace {
  const char* label;
  uint8_t tag;
};
// Keyspaces that must hold no key of the collection when the last step runs. Each label completes
// the error text, and the first one found occupied is the one reported.
constexpr std::array<Keyspace, 7> kFinalKeyspaces{{
    {"index registry", kCollectionIndexTag},
    {"index names", kIndexNameTag},
    {"vector sidecars", kVectorSidecarTag},
    {"rows", kRowKeyTag},
    {"external-key mappings", kExternalKeyTag},
    {"outgoing graph edges", kPrimaryEdgeTag},
    {"incoming graph edges", kReverseEdgeTag},
}};

// No endpoint key of the collection in any (context, edge type, direction) run: two seeks per
// run, at most kMaxEndpointRuns runs.
Result<void> prove_endpoints_empty(Database& db, const CatalogDescriptor& descriptor) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  Key position{kEndpointSetTag};
  // Skips from run to run: one seek finds the next run that exists, a second looks for this
  // collection inside it, and `position` then jumps past the whole run, so the other collections'
  // keys in it are not walked.
  for (size_t runs = 0; runs < kMaxEndpointRuns; ++runs) {
    auto found = ZV_TRY(tx_first_key_at(db, position));
    if (!found || found->empty() || found->front() != kEndpointSetTag) return {};
    EndpointKeyFields run = ZV_TRY(decode_endpoint_key(Bytes(*found)));
    auto own = ZV_TRY(
        tx_first_key_at(db, endpoint_collection_prefix(run.context, run.edge_type, run.direction,
                                                       descriptor.collection)));
    // The seek answers the first key at or after the prefix, which may belong to another
    // collection, hence the prefix test.
    if (own &&
        key_has_prefix(*own, endpoint_collection_prefix(run.context, run.edge_type, run.direction,
                                                        descriptor.collection)))
      return std::unexpected(Error::corrupt("drop of `" + descriptor.name +
                                            "` reached its last step with its graph endpoint-set "
                                            "keyspace not empty"));
    auto next =
        prefix_upper_bound(Bytes(endpoint_run_prefix(run.context, run.edge_type, run.direction)));
    // No upper bound means no key can sort after this run, so the proof is complete.
    if (!next) return {};
    position = std::move(*next);
  }
  // An unfinished proof is an error, so the descriptor is not deleted while endpoint keys may
  // remain.
  return std::unexpected(Error::invalid_input(
      "drop of `" + descriptor.name +
      "` cannot prove its graph endpoint-set keyspace empty: more than " +
      std::to_string(kMaxEndpointRuns) + " distinct (context, edge type, direction) runs"));
}

Result<DropStepResult> drop_final_step(Database& db, const CatalogDescriptor& descriptor) {
  const CollectionId collection = descriptor.collection;
  // All emptiness checks come before the first delete, so a leftover key stops the step with the
  // descriptor still in place.
  for (const Keyspace& keyspace : kFinalKeyspaces) {
    if (db.poisoned()) return std::unexpected(Error::failed());
    const Key prefix = collection_key_prefix(keyspace.tag, collection);
    auto found = ZV_TRY(tx_first_key_at(db, prefix));
    if (found && key_has_prefix(*found, prefix))
      return std::unexpected(Error::corrupt("drop of `" + descriptor.name +
                                            "` reached its last step with its " + keyspace.label +
                                            " keyspace not empty"));
  }
  // In endpoint keys the collection comes after context, edge type and direction, so one prefix
  // seek cannot answer for them as it does for the keyspaces above.
  if ((db.feature_word() & feature::kEndpointSets) != 0)
    ZV_TRY(prove_endpoints_empty(db, descriptor));

  if (db.cached_sequence() && db.cached_sequence()->collection == collection)
    db.cached_sequence().reset();
  ZV_TRY(require_writer(db));
  WriteScope deletes(db);
  std::optional<std::string_view> schema;
  if (descriptor.schema) schema = *descriptor.schema;
  ZV_TRY(deletes.remove(Bytes(collection_name_key(schema, descriptor.name))));
  db.row_count_deltas().erase(collection);
  if ((db.feature_word() & feature::kLiveRowCounts) != 0)
    ZV_TRY(deletes.remove(Bytes(collection_key_prefix(kLiveRowCountTag, collection))));
  for (uint8_t copy = 0; copy < 3; ++copy) {
    ZV_TRY(deletes.remove(Bytes(collection_replica_key(kCatalogDescriptorTag, collection, copy))));
    ZV_TRY(deletes.remove(Bytes(collection_replica_key(kEntitySequenceTag, collection, copy))));
    ZV_TRY(deletes.remove(Bytes(layout_replica_key(descriptor.layout_id, copy))));
  }
  if ((db.feature_word() & feature::kDropInFlight) != 0) {
    // The next collection and layout ids are read and written back as they are; only the feature
    // bit changes.
    auto [next_collection, next_layout] = ZV_TRY(read_collection_header(db));
    CollectionHeader header = *db.header();
    header.index->feature_word &= ~feature::kDropInFlight;
    db.set_header(header);
    ZV_TRY(write_collection_header(db, next_collection, next_layout));
  }
  // Cached state goes after the deletes have succeeded, so later lookups through this handle do
  // not find the dropped collection in it.
  db.descriptor_slot().set(std::nullopt);
  db.layout_cache().clear();
  note_catalog_change(db);
  db.sequence_map().erase(collection);
  db.set_dropping(std::nullopt);
  // The name key and three copies of each of three records: 1 + 3 * 3 = 10. The live-row-count
  // key, present only with its feature, is not counted. The total is worked out here because the
  // descriptor that stored it has just been deleted.
  constexpr uint64_t kFinalEntries = 10;
  return DropStepResult{kFinalEntries, descriptor.drop->entries_removed + kFinalEntries,
                        DropPhase::Descriptor, true};
}

Result<DropStepResult> run_step(Database& db, CollectionId collection) {
  ZV_TRY(require_writer(db));
  CatalogDescriptor descriptor = ZV_TRY(load_catalog_descriptor(db, collection));
  if (!descriptor.drop)
    return std::unexpected(Error::invalid_input("call begin_drop_collection first"));
  // Set before any phase runs, so it already holds if the step fails after some of its deletes.
  db.set_pending_writes(true);
  switch (descriptor.drop->phase) {
    case DropPhase::Indexes:
      return drop_indexes_step(db, std::move(descriptor));
    case DropPhase::VectorSidecars:
      return drop_prefix_batch(db, std::move(descriptor),
                               collection_key_prefix(kVectorSidecarTag, collection));
    case DropPhase::Rows:
      return drop_rows_step(db, std::move(descriptor));
    case DropPhase::ExternalKeyMappings:
      return drop_prefix_batch(db, std::move(descriptor),
                               collection_key_prefix(kExternalKeyTag, collection));
    case DropPhase::Descriptor:
      return drop_final_step(db, descriptor);
  }
  // Each of the five phases returns from the switch, so only a value outside the enumeration gets
  // here.
  ZV_ASSERT(false, "a decoded drop phase is 0..4");
  return std::unexpected(Error::failed());
}

}  // namespace

Result<DropStepResult> drop_collection_step(Database& db, CollectionId collection) {
  auto step = run_step(db, collection);
  // A step can fail between its deletes and its progress record, so each error poisons the handle,
  // including the refusal of a drop that was never begun.
  if (!step) db.set_poisoned();
  return step;
}

// Flushes after each step, the last one included, and stops at the first error. The answer is the
// total over all steps: 2 indexes that each count 1, 100 rows and the final 10 entries give 112.
Result<uint64_t> drop_collection_and_flush(Database& db, CollectionId collection) {
  while (true) {
    DropStepResult step = ZV_TRY(drop_collection_step(db, collection));
    ZV_TRY(flush_allocators(db));
    if (step.done) return step.total;
  }
}

}  // namespace zorvial::engine
