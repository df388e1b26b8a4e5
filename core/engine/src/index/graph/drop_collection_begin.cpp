/*
 * Starts a collection drop by running the refusals, then committing a descriptor and header that
 * say the drop is in flight. begin_drop_collection orders the work: writer state, a drop already
 * running, edge tables that reference the collection, its own declaration and, under RESTRICT, a
 * bounded probe of stored edges. Only then does it flush earlier work and call
 * mark_collection_dropping. The handle's header and dropping mark change before that commit, so a
 * failure there poisons the handle.
 */
#include "core/engine/src/index/graph/drop_collection_begin.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/catalog/graph/edge_lookups.h"
#include "core/engine/src/index/graph/graph_dictionary.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// The first other edge table, in name order, with a REFERENCES column naming `collection`.
Result<std::optional<std::string>> referencing_edge_table(Database& db, CollectionId collection) {
  if ((db.feature_word() & feature::kEdgeTables) == 0) return std::nullopt;
  for (const QualifiedCollectionName& name : ZV_TRY(collection_names(db))) {
    auto id = ZV_TRY(resolve_collection(db, name.schema, name.name));
    // A name that no longer resolves is passed over, and so is the collection itself: a table that
    // references its own rows does not block its own drop.
    if (!id || *id == collection) continue;
    CatalogDescriptor other = ZV_TRY(catalog_entry(db, *id));
    if (!other.binding) continue;
    for (const EdgeTableBinding::Reference& reference : other.binding->references)
      if (reference.collection == collection) return other.name;
  }
  return std::nullopt;
}

Result<void> check_restrict(Database& db, CollectionId collection, const std::string& name) {
  EdgeContextProbe probe = ZV_TRY(probe_edge_contexts(db, collection));
  // Empty means no edges at all, not a probe cut short: the budget is spent only after a context
  // has been recorded.
  if (probe.contexts.empty()) return {};
  std::string names;
  for (GraphContextId context : probe.contexts) {
    if (!names.empty()) names += ", ";
    names += "`" + ZV_TRY(graph_context_name(handle_lookup(db), context)) + "`";
  }
  std::string suffix;
  if (probe.stopped)
    suffix = " (the probe stopped after " + std::to_string(kRestrictProbeSeeks) +
             " seeks per direction; there may be more)";
  return std::unexpected(Error::invalid_input(
      "RESTRICT: `" + name + "` cannot be dropped while graph edges reference its rows; " +
      std::to_string(probe.contexts.size()) + " context(s) hold such edges: " + names + suffix +
      ". Drop the edges, or ask for CASCADE."));
}

}  // namespace

// Hops through the sorted edge keys, seeking once per (entity, context) pair instead of reading
// each edge. The primary tag finds edges that leave the collection's rows and the reverse tag
// those that reach them.
Result<EdgeContextProbe> probe_edge_contexts(Database& db, CollectionId collection) {
  EdgeContextProbe probe;
  if ((db.feature_word() & feature::kGraph) == 0) return probe;
  const GraphHeader header = ZV_TRY(read_graph_header(db));
  // Shared by both directions, so a context met in each is reported once, and the ordered set
  // yields ascending ids.
  std::set<uint64_t> found_contexts;
  for (uint8_t tag : {kPrimaryEdgeTag, kReverseEdgeTag}) {
    const Key prefix = collection_key_prefix(tag, collection);
    Key position = prefix;
    // Reset for each tag, so a busy outgoing side cannot use up the incoming side's seeks; the
    // total is at most 2 * 1024 = 2048.
    size_t budget = kRestrictProbeSeeks;
    while (true) {
      auto found = ZV_TRY(tx_first_key_at(db, position));
      if (!found || !key_has_prefix(*found, prefix)) break;
      DecodedEdgeKey decoded = ZV_TRY(decode_edge_key(Bytes(*found), tag));
      const EdgeKey& edge = decoded.edge;
      // Allocators hold the next unused id: with an edge-type allocator of 3, types 1 and 2 pass
      // while 0 and 3 are corrupt. Context 0 is accepted, being the base graph.
      if (edge.edge_type.value == 0 || edge.edge_type.value >= header.edge_type_allocator ||
          edge.context.value >= header.context_allocator)
        return std::unexpected(Error::corrupt("stored edge has unknown type/context identity"));
      found_contexts.insert(edge.context.value);
      // Skip the rest of this entity's records in this context; the context is below its
      // allocator, so adding one cannot overflow.
      EntityId leading = tag == kPrimaryEdgeTag ? edge.source : edge.destination;
      // For example, an edge of entity 5 in context 0 moves the position to (5, context 1). If the
      // next key found is in context 3, the position becomes (5, context 4), and once entity 5 has
      // no more keys the seek lands on the next entity.
      position =
          edge_prefix_key(tag, leading, GraphContextId{edge.context.value + 1}, std::nullopt);
      // With 1023 pairs the 1024th seek finds nothing and the loop ends normally. With 1024 pairs
      // the budget reaches 0 on the last one and `stopped` is set, though nothing may follow.
      if (--budget == 0) {
        probe.stopped = true;
        break;
      }
    }
  }
  for (uint64_t context : found_contexts) probe.contexts.push_back(GraphContextId{context});
  return probe;
}

Result<void> mark_collection_dropping(Database& db, const CatalogDescriptor& descriptor) {
  // Both allocators are read only to be written back unchanged with the header.
  auto [next_collection, next_layout] = ZV_TRY(read_collection_header(db));
  CollectionHeader header = db.header().value_or(CollectionHeader{});
  // The feature word lives in the index fields, so a header without them gets default ones before
  // the bit is set.
  if (!header.index) header.index = IndexFields{};
  header.index->feature_word |= feature::kDropInFlight;
  // The write below is handed only the allocators, so the new bit has to be in the handle's header
  // first.
  db.set_header(header);
  ZV_TRY(write_collection_header(db, next_collection, next_layout));
  ZV_TRY(write_catalog_descriptor(db, descriptor));
  db.set_dropping(descriptor.collection);
  return flush_allocators(db);
}

Result<void> begin_drop_collection(Database& db, CollectionId collection, DropMode mode) {
  ZV_TRY(check_writer_state(db));
  if (db.pending_writes())
    return std::unexpected(
        Error::invalid_input("commit pending writes before dropping a collection"));
  // Before the descriptor load, which refuses a DROPPING collection with its own text: a
  // second drop names the one in flight, also when it is this collection.
  if (db.dropping()) {
    Result<CatalogDescriptor> in_flight = load_catalog_descriptor(db, *db.dropping());
    if (!in_flight) return std::unexpected(std::move(in_flight).error());
    return std::unexpected(Error::invalid_input(
        "collection `" + in_flight->name + "` is already DROPPING; DROP TABLE " +
        dropping_table_name(*in_flight) + " CASCADE finishes its drop before another starts"));
  }
  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, collection));
  if (auto table = ZV_TRY(referencing_edge_table(db, collection)))
    return std::unexpected(Error::invalid_input("`" + descriptor.name +
                                                "` cannot be dropped while edge table `" + *table +
                                                "` references it"));
  // An edge table with a binding but no declaration passes this check.
  if (descriptor.binding && descriptor.binding->declaration)
    return std::unexpected(
        Error::invalid_input("`" + descriptor.name +
                             "` is an edge table a property graph declared: dropping one "
                             "is not supported yet; its edges stay under its label"));
  // CASCADE skips the probe, so existing edges do not hold it back.
  if (mode == DropMode::Restrict) ZV_TRY(check_restrict(db, collection, descriptor.name));

  // Work the writer holds but has not committed goes in its own commit first.
  if (db.store().pending() || db.edge_id_dirty()) ZV_TRY(flush_allocators(db));
  // The mode is stored with the drop state, so it stays readable from the descriptor after this
  // call returns.
  descriptor.drop = DropState{0, DropPhase::Indexes, mode};
  auto marked = mark_collection_dropping(db, descriptor);
  // By now the handle may already carry the drop bit and dropping mark without a commit behind
  // them, so it must not go on being used.
  if (!marked) db.set_poisoned();
  return marked;
}

}  // namespace zorvial::engine
