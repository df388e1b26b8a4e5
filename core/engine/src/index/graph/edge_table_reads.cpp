/*
 * Reads the edges of a declared edge table, either all at one end or those that match a JSON
 * filter. parse_edge_filter resolves the end keys in the filter to entities, picks one named end
 * as anchor, lets read_edges_at_end collect the edges there, and tests the rest of the filter in
 * memory. Results are complete or an error: passing the read limit fails the call instead of
 * cutting the list short.
 */
#include "core/engine/src/index/graph/edge_table_reads.h"

#include <optional>
#include <string_view>
#include <utility>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/adjacency.h"
#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::Bytes;
using kernel::str_cat;

namespace {

// The entity a filter names at one end: absent (not named), none (a key of no row), or it.
struct FilterEnd {
  // Kept apart from `entity` because an end that isn't named restricts nothing, while a named end
  // without entity can match no edge.
  bool named = false;
  std::optional<EntityId> entity;
};

Result<FilterEnd> resolve_filter_end(Database& db, const JsonValue& filter, std::string_view column,
                                     CollectionId collection) {
  const JsonValue* value = filter.find(column);
  if (value == nullptr) return FilterEnd{};
  if (!value->is_string())
    return std::unexpected(Error::invalid_input(
        str_cat("`", column, "` names a row by its TEXT key, not ", to_json_text(*value))));
  // A key that belongs to no row is not an error: the end comes back named, with `entity` empty.
  auto row = ZV_TRY(
      resolve_external_key(db, collection, kernel::bytes_of(value->as_string()), false, false));
  FilterEnd end;
  end.named = true;
  if (row) end.entity = row->entity;
  return end;
}

}  // namespace

// Any direction other than kSourceEnd is read as the destination end. Edges come back in the order
// of the adjacency walk, with their properties decoded.
Result<std::vector<EdgeWithProperties>> read_edges_at_end(Database& db, const BoundEdgeTable& table,
                                                          EntityId entity, uint8_t direction) {
  std::vector<EdgeWithProperties> edges;
  {
    // The block ends the cursor's life before the primary records are read below. The edge type
    // restricts the walk to this table's edges, though other tables may have edges at the same
    // entity.
    AdjacencyCursor cursor = ZV_TRY(
        AdjacencyCursor::open_typed(db, entity, direction == kSourceEnd ? kOutgoing : kIncoming,
                                    GraphContextId{0}, table.edge_type()));
    while (auto record = ZV_TRY(cursor.next())) {
      // Tested before the push, so exactly kMaxEdgeTableRead edges succeed and one more fails.
      if (edges.size() == kMaxEdgeTableRead)
        return std::unexpected(
            Error::invalid_input(str_cat("more than ", kMaxEdgeTableRead, " edges of `", table.name,
                                         "` at one end: the read is complete or it is an error")));
      EdgeView view = ZV_TRY(cursor.current(*record));
      EdgeWithProperties edge;
      edge.edge = view.edge;
      edge.edge_id = view.edge_id;
      edge.far = view.far;
      if (view.properties) edge.properties = ZV_TRY(decode_edge_properties(*view.properties));
      edges.push_back(std::move(edge));
    }
  }
  // Incoming edges keep their properties in their primary records, read once the walk is done.
  if (direction != kSourceEnd) {
    // Each edge costs one more read here, so 500 incoming edges mean 500 primary reads. The edge
    // id is part of the lookup, as edges between the same two rows may differ in nothing else.
    for (EdgeWithProperties& edge : edges) {
      std::vector<uint8_t> value = ZV_TRY(read_primary_edge(db, edge.edge, edge.edge_id));
      edge.properties = ZV_TRY(decode_edge_properties(Bytes(value)));
    }
  }
  return edges;
}

// Evaluates the filter as well as checking it: its members are equalities that must all hold. For
// {"src": "a", "dst": "b", "w": 3} it resolves `a` and `b`, reads the edges at `a`, and keeps
// those that lead to `b` and store 3 under `w`.
Result<std::vector<EdgeWithProperties>> parse_edge_filter(Database& db, const BoundEdgeTable& table,
                                                          const JsonValue& filter) {
  if (!filter.is_object())
    return std::unexpected(Error::invalid_input("an edge filter is an object"));
  // Without this check a misspelled column would be absent from every edge and yield an empty
  // result instead of an error.
  for (const JsonMember& member : filter.as_object())
    if (!table.has_column(member.name))
      return std::unexpected(
          Error::invalid_input(str_cat("`", table.name, "` has no column `", member.name, "`")));
  FilterEnd source =
      ZV_TRY(resolve_filter_end(db, filter, table.source_column, table.source_collection));
  FilterEnd destination = ZV_TRY(
      resolve_filter_end(db, filter, table.destination_column, table.destination_collection));

  // This comes before an anchor is chosen, so the entity is present wherever it is dereferenced
  // below. One unknown key empties the result even if the other end exists.
  if ((source.named && !source.entity) || (destination.named && !destination.entity))
    return std::vector<EdgeWithProperties>{};
  std::vector<EdgeWithProperties> read;
  // With both ends named the source is the anchor, which avoids the primary read per edge that the
  // destination end needs; the loop below then applies the destination.
  if (source.named) {
    read = ZV_TRY(read_edges_at_end(db, table, *source.entity, kSourceEnd));
  } else if (destination.named) {
    read = ZV_TRY(read_edges_at_end(db, table, *destination.entity, kDestinationEnd));
  } else {
    return std::unexpected(Error::invalid_input(
        str_cat("a WHERE on `", table.name, "` must name `", table.source_column, "` or `",
                table.destination_column,
                "`: without an end the read is every edge of the type, and there is no index "
                "over edge properties (docs/core/EDGE_TABLES.md §4.5)")));
  }

  std::vector<EdgeWithProperties> kept;
  for (EdgeWithProperties& edge : read) {
    if (destination.named && edge.edge.destination != *destination.entity) continue;
    if (source.named && edge.edge.source != *source.entity) continue;
    bool passes = true;
    for (const JsonMember& member : filter.as_object()) {
      // Ends were matched as entities above; among the properties they would be missing and fail
      // every edge.
      if (table.is_end(member.name)) continue;
      const JsonValue* stored =
          edge.properties.is_object() ? edge.properties.find(member.name) : nullptr;
      // An absent property doesn't equal JSON null: {"note": null} keeps only edges that store a
      // null. The key lookup differs, as there two absent values are equal.
      passes = stored != nullptr && *stored == member.value;
      if (!passes) break;
    }
    if (!passes) continue;
    if (kept.size() == kMaxEdgeTableRead)
      return std::unexpected(
          Error::invalid_input(str_cat("more than ", kMaxEdgeTableRead, " edges of `", table.name,
                                       "` match: the read is complete or it is an error")));
    kept.push_back(std::move(edge));
  }
  return kept;
}

}  // namespace zorvial::engine
