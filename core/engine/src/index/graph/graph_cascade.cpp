/*
 * Removes stored edges as pairs, the primary record and its reverse marker, and then the endpoint
 * keys that lost their last edge. For a row, two prefix walks fill one sorted set shared by both
 * directions, and deletion starts only after the walks have ended without an error. The cascades
 * delete through delete_edges, which calls retire_endpoint_keys last: that step looks for
 * remaining records, so it must run after the edges are gone. delete_edge_row takes the same path
 * for one edge, or skips the endpoint step.
 */
#include "core/engine/src/index/graph/graph_cascade.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/graph_dictionary.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

using CollectedEdges = std::set<std::pair<EdgeKey, uint64_t>>;

// The record under `key` in the writer's view, or none.
Result<std::optional<std::vector<uint8_t>>> read_value(Database& db, const Key& key) {
  // There are two layers of failure: ZV_TRY passes on the outer one, and the inner kernel error is
  // converted below. An absent key is an empty optional, not an error.
  auto found = ZV_TRY(tx_get(db, Bytes(key.data(), key.size())));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

// Whether any key of the main tree starts with `prefix`.
Result<bool> any_under_prefix(Database& db, const Key& prefix) {
  // One entry is enough, because keys that share a prefix are adjacent in key order: if the first
  // entry from the seek lacks the prefix, none has it.
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix.data(), prefix.size())));
  auto entry = cursor.next();
  cursor.close();
  if (!entry) return std::unexpected(std::move(entry).error());
  return *entry && key_has_prefix((*entry)->key, prefix);
}

// Removes a record that must be present, else Corrupt `vanished`.
Result<void> remove_present(WriteScope& deletes, const Key& key, const char* vanished) {
  if (!ZV_TRY(deletes.remove(key))) return std::unexpected(Error::corrupt(vanished));
  return {};
}

// Checks one record of a collection pass against its counterpart and the header.
Result<void> check_incident(Database& db, const GraphHeader& header, uint8_t tag,
                            const DecodedEdgeKey& found, Bytes value) {
  const EdgeKey& edge = found.edge;
  // Allocators hold the next unused id. With a type allocator of 3, types 1 and 2 pass and 3
  // fails; type 0 is never assigned, while context 0 is the base context and passes.
  if (edge.edge_type.value == 0 || edge.edge_type.value >= header.edge_type_allocator ||
      edge.context.value >= header.context_allocator)
    return std::unexpected(Error::corrupt("stored edge has unknown type/context identity"));
  if (tag == kPrimaryEdgeTag) {
    // Decoded only to prove that the properties are readable; the result is dropped.
    ZV_TRY(decode_edge_properties(value));
    auto reverse = ZV_TRY(read_value(db, edge_record_key(kReverseEdgeTag, edge, found.edge_id)));
    // An absent marker and a marker with bytes are both refused, since a valid reverse record
    // exists with an empty value.
    if (!reverse || !reverse->empty())
      return std::unexpected(Error::corrupt("missing/nonempty reverse edge marker"));
  } else {
    if (!value.empty()) return std::unexpected(Error::corrupt("nonempty reverse edge marker"));
    auto primary = ZV_TRY(read_value(db, edge_record_key(kPrimaryEdgeTag, edge, found.edge_id)));
    if (!primary)
      return std::unexpected(Error::corrupt("reverse edge without authoritative primary"));
    ZV_TRY(decode_edge_properties(Bytes(primary->data(), primary->size())));
  }
  return {};
}

// One collection pass over the records under tag ord(collection) ord(sequence). A 257th
// distinct edge fails the pass, or, with `partial`, ends it with true (edges are left).
Result<bool> collect_pass(Database& db, const GraphHeader& header, EntityId entity, uint8_t tag,
                          CollectedEdges& edges, bool partial) {
  // Leaving context and type open makes the prefix cover the entity's edges of all contexts and
  // types in this direction.
  Key prefix = edge_prefix_key(tag, entity, std::nullopt, std::nullopt);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix.data(), prefix.size())));
  while (true) {
    auto entry = ZV_TRY(cursor.next());
    if (!entry || !key_has_prefix(entry->key, prefix)) break;
    DecodedEdgeKey found =
        ZV_TRY(decode_edge_key(Bytes(entry->key.data(), entry->key.size()), tag));
    // Runs before the duplicate and size tests, so a self-loop is checked from both sides and a
    // damaged 257th record reports Corrupt, not the limit.
    ZV_TRY(check_incident(db, header, tag, found, Bytes(entry->value.data(), entry->value.size())));
    std::pair<EdgeKey, uint64_t> item{found.edge, found.edge_id};
    // Must precede the size test: a full set of 256 that includes a self-loop meets that loop
    // again in the reverse pass and must not be refused for it.
    if (edges.contains(item)) continue;
    // The set carries over from the primary pass, so the bound covers both directions together:
    // 200 outgoing edges leave room for 56 incoming, and the 57th trips it.
    if (edges.size() == kMaxCascadeEdges) {
      if (partial) return true;
      return std::unexpected(Error::invalid_input("entity has more than 256 incident graph edges"));
    }
    edges.insert(item);
  }
  return false;
}

// Both collection passes; true when `partial` stopped them with edges left uncollected.
Result<bool> collect_incident(Database& db, EntityId entity, CollectedEdges& edges, bool partial) {
  // Tested before the header read, which would turn a missing graph feature into InvalidInput
  // instead of "nothing to remove".
  if ((db.feature_word() & feature::kGraph) == 0) return false;
  GraphHeader header = ZV_TRY(read_graph_header(db));
  if (ZV_TRY(collect_pass(db, header, entity, kPrimaryEdgeTag, edges, partial))) return true;
  return collect_pass(db, header, entity, kReverseEdgeTag, edges, partial);
}

// The deletion phase: each edge's two records in set order, then their endpoint keys.
Result<void> delete_collected(Database& db, const CollectedEdges& edges) {
  std::vector<StoredEdge> ordered(edges.begin(), edges.end());
  return delete_edges(db, ordered, "incident edge disappeared during cascade");
}

}  // namespace

Result<void> cascade_graph_delete(Database& db, EntityId entity) {
  CollectedEdges edges;
  // The returned flag can be ignored: without `partial`, collection either gathers everything or
  // fails.
  ZV_TRY(collect_incident(db, entity, edges, false));
  return delete_collected(db, edges);
}

Result<bool> cascade_graph_delete_part(Database& db, EntityId entity) {
  CollectedEdges edges;
  // An entity with 600 edges takes three calls, removing 256, 256 and 88 and returning false,
  // false, true. Each call walks from the start again, since the edges of the last one are gone.
  // Exactly 256 edges finish in one call, because only a 257th sets `more`.
  bool more = ZV_TRY(collect_incident(db, entity, edges, true));
  ZV_TRY(delete_collected(db, edges));
  return !more;
}

Result<void> delete_edges(Database& db, std::span<const StoredEdge> edges, const char* vanished) {
  WriteScope deletes(db);
  // The lambda runs at once and finish receives its result, so an early return from ZV_TRY still
  // passes through the scope.
  return deletes.finish([&]() -> Result<void> {
    std::vector<EdgeKey> removed;
    removed.reserve(edges.size());
    for (const auto& [edge, edge_id] : edges) {
      ZV_TRY(remove_present(deletes, edge_record_key(kPrimaryEdgeTag, edge, edge_id), vanished));
      ZV_TRY(remove_present(deletes, edge_record_key(kReverseEdgeTag, edge, edge_id), vanished));
      removed.push_back(edge);
    }
    return retire_endpoint_keys(db, removed);
  }());
}

Result<void> retire_endpoint_keys(Database& db, std::span<const EdgeKey> edges) {
  if ((db.feature_word() & feature::kEndpointSets) == 0) return {};
  WriteScope deletes(db);
  return deletes.finish([&]() -> Result<void> {
    // Ends already examined. Two edges of one type and context from A to B and to C share A's
    // source end, so three ends are looked at, not four.
    std::set<Key> handled;
    for (const EdgeKey& edge : edges) {
      for (uint8_t direction : {kSourceEnd, kDestinationEnd}) {
        const EntityId& end = direction == kSourceEnd ? edge.source : edge.destination;
        Key endpoint = endpoint_key(edge.context, edge.edge_type, direction, end);
        if (!handled.insert(endpoint).second) continue;
        uint8_t tag = direction == kSourceEnd ? kPrimaryEdgeTag : kReverseEdgeTag;
        // A source end is kept alive by primary records and a destination end by reverse records,
        // since each tag's keys begin with that end.
        if (ZV_TRY(any_under_prefix(db, edge_prefix_key(tag, end, edge.context, edge.edge_type))))
          continue;
        // Unlike remove_present, an endpoint key that is already absent is accepted here.
        ZV_TRY(deletes.remove(endpoint));
        // Dropped from the in-memory set only after the store delete succeeded, so the two stay in
        // step.
        db.endpoint_keys().erase(endpoint);
      }
    }
    return {};
  }());
}

Result<bool> delete_edge_row(Database& db, const EdgeKey& edge, uint64_t edge_id,
                             bool retire_endpoints) {
  if (retire_endpoints) {
    StoredEdge one{edge, edge_id};
    ZV_TRY(
        delete_edges(db, std::span<const StoredEdge>(&one, 1), "edge disappeared during delete"));
    return true;
  }
  // Without retirement only the two records go; the endpoint keys stay even if this was the last
  // edge at an end.
  WriteScope deletes(db);
  return deletes.finish([&]() -> Result<bool> {
    constexpr const char* kVanished = "edge disappeared during delete";
    ZV_TRY(remove_present(deletes, edge_record_key(kPrimaryEdgeTag, edge, edge_id), kVanished));
    ZV_TRY(remove_present(deletes, edge_record_key(kReverseEdgeTag, edge, edge_id), kVanished));
    return true;
  }());
}

}  // namespace zorvial::engine
