/*
 * Writes edges as two records: a primary that holds the encoded properties and an empty reverse
 * marker. link names its edge type and may create it, while write_edge and write_resolved_edge
 * take ready ids and share write_table_edge. That function stores either a bare tuple with id 0 or
 * an edge with a newly allocated id. Refusals of bad input come before the write step; once that
 * step has begun, a failure poisons the handle.
 */
#include "core/engine/src/index/graph/link.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/edge_records.h"
#include "core/engine/src/index/graph/edge_table_map.h"
#include "core/engine/src/index/graph/endpoint_sets.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/records/row_keys.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// The value under `key` in the writer's view, or none.
Result<std::optional<std::vector<uint8_t>>> read_record(Database& db, const Key& key) {
  auto found = ZV_TRY(handle_lookup(db)(Bytes(key)));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

// A row this transaction allocated and has not deleted again: it exists without a read.
bool kept_new_row(Database& db, EntityId entity) {
  auto it = db.sequence_map().find(entity.collection);
  if (it == db.sequence_map().end()) return false;
  const SequenceMapEntry& taken = it->second;
  // The range is half open: with first 10 and next 13, sequences 10, 11 and 12 are new here and 13
  // is not. A row deleted again no longer counts.
  return entity.sequence >= taken.first && entity.sequence < taken.next &&
         !taken.deleted.contains(entity.sequence);
}

Result<void> check_record_limit(const Database& db, const std::vector<uint8_t>& properties) {
  const auto& header = db.header();
  // Without a stored header or a policy block no limit applies. Otherwise the fixed overhead is
  // added to the encoded properties, and a sum equal to the limit still passes.
  if (!header || !header->policy_block) return {};
  if (properties.size() + kEdgeRecordOverhead > header->policy_block->record_limit)
    return std::unexpected(Error::invalid_input("encoded edge exceeds configured record limit"));
  return {};
}

Result<void> check_identities(const GraphHeader& header, const EdgeKey& edge) {
  // The same ranges as for stored edges in the cascade, but reported as InvalidInput because the
  // ids come from the caller.
  if (edge.edge_type.value == 0 || edge.edge_type.value >= header.edge_type_allocator)
    return std::unexpected(Error::invalid_input("unknown edge type identity"));
  if (edge.context.value >= header.context_allocator)
    return std::unexpected(Error::invalid_input("unknown graph context identity"));
  return {};
}

// Whether the binding's key is exactly its two ends, so its edges carry no id.
bool tuple_road(const EdgeTableBinding& binding) {
  // The first test also guards the uses of `declaration` below. Column order does not matter: a
  // key of destination then source qualifies, while one with a third column does not.
  if (!binding.declaration || binding.key.size() != 2) return false;
  auto listed = [&](const std::string& column) {
    return std::find(binding.key.begin(), binding.key.end(), column) != binding.key.end();
  };
  return listed(binding.declaration->source) && listed(binding.declaration->destination);
}

// The write step of a tuple without id: endpoint decision, the edge's two records, then the
// endpoint keys of a new tuple. `before` runs first inside the step (the names of a link).
template <class Before>
Result<void> write_tuple(Database& db, const EdgeKey& edge, const std::vector<uint8_t>& properties,
                         bool existed, Before&& before) {
  auto step = [&]() -> Result<void> {
    // Settled before the edge's own records are written; the answer says whether this write must
    // also add endpoint keys.
    bool maintained = ZV_TRY(ensure_endpoint_sets(db));
    ZV_TRY(before());
    ZV_TRY(write_edge_records(db, edge, Bytes(properties)));
    // Overwriting a stored tuple replaces its properties and adds no new end, so its endpoint keys
    // are left alone.
    if (maintained && !existed) ZV_TRY(write_endpoint_keys(db, edge));
    return {};
  }();
  // Names or one of the two records may already be written, so the transaction cannot go on from
  // here.
  if (!step) db.set_poisoned();
  return step;
}

Result<uint64_t> next_edge_id(Database& db) {
  // The handle's value comes first because allocate_edge_id advances it without writing the
  // allocator record, so the stored one may lag behind.
  if (db.cached_edge_id()) return *db.cached_edge_id();
  // Ids start at 1, since 0 in a record key means an edge without an id.
  if ((db.feature_word() & feature::kEdgeIdentity) == 0) return uint64_t{1};
  return read_replicated<uint64_t>(handle_lookup(db), edge_id_allocator_key,
                                   decode_edge_id_allocator);
}

}  // namespace

Result<void> check_endpoint_not_dropping(Database& db, EntityId entity) {
  if (entity.collection.value == 0 || entity.sequence == 0)
    return std::unexpected(Error::not_found("graph endpoint"));
  if (db.dropping() == entity.collection)
    return std::unexpected(Error::invalid_input(
        "graph endpoint is in a collection that is DROPPING; no edge may be written onto it"));
  // Placed before the poison test and the read, so a row made in this transaction passes without
  // touching the store.
  if (kept_new_row(db, entity)) return {};
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (!ZV_TRY(read_record(db, entity_key(entity))))
    return std::unexpected(Error::not_found("graph endpoint"));
  return {};
}

Result<bool> edge_tuple_exists(Database& db, const EdgeKey& edge) {
  // Answered without a read when either end is a kept new row; write_tuple then treats the tuple
  // as new and writes its endpoint keys.
  if (kept_new_row(db, edge.source) || kept_new_row(db, edge.destination)) return false;
  if (db.poisoned()) return std::unexpected(Error::failed());
  auto primary = ZV_TRY(read_record(db, edge_record_key(kPrimaryEdgeTag, edge, 0)));
  auto reverse = ZV_TRY(read_record(db, edge_record_key(kReverseEdgeTag, edge, 0)));
  // Both records absent means a new tuple and both present an existing one; a single half is
  // corruption and stops the write before it can hide the mismatch.
  if (!primary && !reverse) return false;
  if (!primary || !reverse)
    return std::unexpected(Error::corrupt("graph primary/reverse mismatch"));
  ZV_TRY(decode_edge_properties(Bytes(*primary)));
  if (!reverse->empty()) return std::unexpected(Error::corrupt("nonempty reverse edge marker"));
  return true;
}

Result<void> check_edge_type_unbound(Database& db, EdgeTypeId edge_type) {
  if ((db.feature_word() & feature::kEdgeTables) == 0) return {};
  EdgeTableMap tables = ZV_TRY(scan_edge_table(db));
  auto bound = tables.find(edge_type);
  if (bound == tables.end()) return {};
  // The descriptor is loaded only to name the table in the refusal.
  std::string table = ZV_TRY(load_catalog_descriptor(db, bound->second)).name;
  return std::unexpected(Error::invalid_input(kernel::str_cat(
      "edge type ", edge_type.value, " belongs to edge table `", table,
      "`: its edges carry typed properties and a key, so they are written with INSERT INTO ",
      table)));
}

Result<EdgeKey> link(Database& db, EntityId source, std::string_view edge_type_name,
                     EntityId destination, const JsonValue& properties) {
  ZV_TRY(check_writer_state(db));
  // Set before the input checks, so a link refused by them has still marked the handle.
  db.set_pending_writes(true);
  ZV_TRY(check_graph_name_length(kEdgeTypeName, edge_type_name));
  ZV_TRY(check_endpoint_not_dropping(db, source));
  ZV_TRY(check_endpoint_not_dropping(db, destination));
  std::vector<uint8_t> encoded = ZV_TRY(encode_edge_properties(properties));
  ZV_TRY(check_record_limit(db, encoded));
  // A private copy: a new type changes the counters here, and they reach the store only inside the
  // write step. A refusal in between therefore uses up no id.
  GraphHeader working = ZV_TRY(read_graph_header(db));
  std::optional<GraphName> created;
  std::optional<uint64_t> type_id = ZV_TRY(read_graph_name(db, kEdgeTypeName, edge_type_name));
  if (!type_id) {
    if (working.edge_type_count >= kMaxGraphNames)
      return std::unexpected(Error::invalid_input("graph name dictionary limit is 4096"));
    if (working.edge_type_allocator == UINT64_MAX)
      return std::unexpected(Error::invalid_input("graph type identities exhausted"));
    // The new type takes the allocator's current value: allocator 5 and count 4 give type 5, then
    // allocator 6 and count 5. The test above keeps the increment from wrapping to 0.
    type_id = working.edge_type_allocator;
    ++working.edge_type_allocator;
    ++working.edge_type_count;
    created = GraphName{std::string(edge_type_name), *type_id, kEdgeTypeName};
  }
  // link writes into the base context, id 0, in every case.
  EdgeKey edge{source, GraphContextId{0}, EdgeTypeId{*type_id}, destination};
  ZV_TRY(check_edge_type_unbound(db, edge.edge_type));
  // Read before the write step; afterwards the tuple would be found whether or not it was new.
  bool existed = ZV_TRY(edge_tuple_exists(db, edge));
  // The names run inside the step so that a failure there poisons the handle too. The name is
  // written before the header that counts it.
  ZV_TRY(write_tuple(db, edge, encoded, existed, [&]() -> Result<void> {
    if (!created) return {};
    ZV_TRY(write_graph_name(db, *created));
    return write_graph_header(db, working);
  }));
  return edge;
}

namespace {

// Without a read: the checks of check_endpoint_not_dropping that a resolved end still needs.
Result<void> check_resolved_endpoint(const Database& db, EntityId entity) {
  if (entity.collection.value == 0 || entity.sequence == 0)
    return std::unexpected(Error::not_found("graph endpoint"));
  if (db.dropping() == entity.collection)
    return std::unexpected(Error::invalid_input(
        "graph endpoint is in a collection that is DROPPING; no edge may be written onto it"));
  return {};
}

// edge_tuple_exists of a tuple whose primary record was just read absent: only a stray reverse
// record is left to find.
Result<bool> resolved_tuple_exists(Database& db, const EdgeKey& edge) {
  // The same shortcut as in edge_tuple_exists, so both paths treat new rows alike.
  if (kept_new_row(db, edge.source) || kept_new_row(db, edge.destination)) return false;
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (ZV_TRY(read_record(db, edge_record_key(kReverseEdgeTag, edge, 0))))
    return std::unexpected(Error::corrupt("graph primary/reverse mismatch"));
  return false;
}

// write_edge's body; `resolved`: the ends and the tuple's primary record were read by the
// caller in this statement (write_resolved_edge).
Result<WrittenEdge> write_table_edge(Database& db, const EdgeTableBinding& binding,
                                     const EdgeKey& edge, const JsonValue& properties,
                                     bool resolved) {
  bool by_tuple = tuple_road(binding);
  ZV_TRY(check_writer_state(db));
  // An edge with an id marks pending writes before its checks; a bare tuple does so only after
  // them, so a refused tuple leaves the flag as it was.
  if (!by_tuple) db.set_pending_writes(true);
  GraphHeader header = ZV_TRY(read_graph_header(db));
  ZV_TRY(check_identities(header, edge));
  // The caller has already read both rows, so only the zero-id and dropping tests remain. A full
  // check would repeat those reads for each edge.
  if (resolved) {
    ZV_TRY(check_resolved_endpoint(db, edge.source));
    ZV_TRY(check_resolved_endpoint(db, edge.destination));
  } else {
    ZV_TRY(check_endpoint_not_dropping(db, edge.source));
    ZV_TRY(check_endpoint_not_dropping(db, edge.destination));
  }
  std::vector<uint8_t> encoded = ZV_TRY(encode_edge_properties(properties));
  ZV_TRY(check_record_limit(db, encoded));
  if (by_tuple) {
    db.set_pending_writes(true);
    bool existed =
        resolved ? ZV_TRY(resolved_tuple_exists(db, edge)) : ZV_TRY(edge_tuple_exists(db, edge));
    ZV_TRY(write_tuple(db, edge, encoded, existed, []() -> Result<void> { return {}; }));
    // Id 0 tells the caller that the edge is identified by its tuple alone.
    return WrittenEdge{edge, 0};
  }
  // No existence test is needed on this path: the fresh id makes a new record even when the same
  // tuple is already stored.
  return allocate_edge_id(db, edge, Bytes(encoded));
}

}  // namespace

Result<WrittenEdge> write_edge(Database& db, const EdgeTableBinding& binding, const EdgeKey& edge,
                               const JsonValue& properties) {
  return write_table_edge(db, binding, edge, properties, false);
}

Result<WrittenEdge> write_resolved_edge(Database& db, const EdgeTableBinding& binding,
                                        const EdgeKey& edge, const JsonValue& properties) {
  // For a binding whose edges carry ids, the caller's reads only spare the two endpoint reads; the
  // primary record matters just for bare tuples.
  return write_table_edge(db, binding, edge, properties, true);
}

Result<WrittenEdge> allocate_edge_id(Database& db, const EdgeKey& edge, Bytes properties) {
  uint64_t next = ZV_TRY(next_edge_id(db));
  // Refused before anything changes, so an exhausted allocator leaves the transaction usable.
  if (next == UINT64_MAX)
    return std::unexpected(Error::invalid_input("graph edge identities exhausted"));
  auto step = [&]() -> Result<WrittenEdge> {
    // The edge takes `next` and the handle keeps the one after it: with 7, this edge is 7 and the
    // next is 8. The dirty flag records that the handle's value has moved on.
    db.cached_edge_id() = next + 1;
    db.set_edge_id_dirty(true);
    if (db.poisoned()) return std::unexpected(Error::failed());
    // The key includes the tuple, so this probe finds a reused id only on the same tuple, not on
    // another edge.
    if (ZV_TRY(read_record(db, edge_record_key(kPrimaryEdgeTag, edge, next))))
      return std::unexpected(
          Error::corrupt("graph edge-id allocator is behind an existing edge id"));
    // The feature is admitted before the first record with a nonzero id is put.
    ZV_TRY(admit_feature(db, feature::kEdgeIdentity));
    bool maintained = ZV_TRY(ensure_endpoint_sets(db));
    WriteScope write(db);
    ZV_TRY(write.finish([&]() -> Result<void> {
      ZV_TRY(write.put(Bytes(edge_record_key(kPrimaryEdgeTag, edge, next)), properties));
      // The marker's value is empty; readers treat any bytes in it as corruption.
      return write.put(Bytes(edge_record_key(kReverseEdgeTag, edge, next)), Bytes());
    }()));
    // There is no "existed" test as in write_tuple, because an edge with a fresh id is always new.
    if (maintained) ZV_TRY(write_endpoint_keys(db, edge));
    return WrittenEdge{edge, next};
  }();
  // The handle's id has already moved and records may be half written, so each failure inside the
  // step poisons.
  if (!step) db.set_poisoned();
  return step;
}

}  // namespace zorvial::engine
