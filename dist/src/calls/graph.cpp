/*
 * Carries out edge writes, edge removal and neighbour walks for rows that callers name by
 * collection and key. Each operation first turns those names into EntityIds through one shared
 * resolver, then hands the ids to the engine. The neighbour walk also goes the other way, reading
 * each found id back into a document, key and collection name.
 */
#include "dist/src/calls/graph.h"

#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/index/graph/neighbours.h"
#include "core/engine/src/index/graph/unlink.h"
#include "dist/src/calls/records.h"
#include "dist/src/calls/row_document.h"

namespace zorvial::dist {
namespace {

using engine::Database;
using engine::EntityId;
using engine::JsonObject;
using engine::JsonValue;

}  // namespace

DbResult<EntityId> resolve_public_row(Database& db, RowAddress address) {
  engine::CollectionId collection = ZV_TRY(resolve_public_collection(db, address.collection));
  std::optional<engine::ExistingRow> row = ZV_TRY(
      engine::resolve_external_key(db, collection, kernel::bytes_of(address.key), false, true));
  if (!row) {
    // The error gets its own copies of both strings, because the address holds only views of the
    // caller's text.
    return std::unexpected(
        DbError::no_row(std::string(address.collection), std::string(address.key)));
  }
  return row->entity;
}

DbResult<engine::EdgeKey> link_rows(Database& db, RowAddress from, std::string_view edge_type,
                                    RowAddress to, const JsonValue& properties) {
  // The source is resolved first, so when both ends are missing the error names the source. Both
  // must resolve before the graph feature is admitted.
  EntityId source = ZV_TRY(resolve_public_row(db, from));
  EntityId destination = ZV_TRY(resolve_public_row(db, to));
  ZV_TRY(engine::admit_graph_feature(db));
  return ZV_TRY(engine::link(db, source, edge_type, destination, properties));
}

DbResult<UnlinkOutcome> unlink_rows(Database& db, RowAddress from, std::string_view edge_type,
                                    RowAddress to) {
  if (!ZV_TRY(engine::has_edge(db))) return UnlinkOutcome{};
  EntityId source = ZV_TRY(resolve_public_row(db, from));
  EntityId destination = ZV_TRY(resolve_public_row(db, to));
  // The engine call reports only whether something was removed, so the type id for the outcome is
  // looked up here first.
  std::optional<engine::EdgeTypeId> type = ZV_TRY(engine::lookup_edge_type(db, edge_type));
  if (!type) return UnlinkOutcome{};
  bool removed = ZV_TRY(engine::unlink(db, source, edge_type, destination));
  if (!removed) return UnlinkOutcome{};
  return UnlinkOutcome{true, type};
}

DbResult<void> check_neighbour_limit(size_t limit) {
  // The bound itself passes: with a maximum of 256, a limit of 256 is accepted and 257 is refused.
  if (limit <= engine::kMaxNeighbourLimit) return {};
  return std::unexpected(DbError::refused(
      "zorvial_neighbours with limit " + std::to_string(limit),
      "a neighbour answer is complete or refused, and the bound is " +
          std::to_string(engine::kMaxNeighbourLimit) +
          " edges (docs/core/GRAPH_CONTRACT.md §4.1); a wider walk is GRAPH_TABLE"));
}

DbResult<JsonValue> neighbour_rows(Database& db, RowAddress at,
                                   std::optional<std::string_view> edge_type, uint32_t direction,
                                   size_t limit) {
  ZV_TRY(check_neighbour_limit(limit));
  EntityId entity = ZV_TRY(resolve_public_row(db, at));
  if (!ZV_TRY(engine::has_edge(db))) return JsonValue(engine::JsonArray{});
  engine::NeighbourRequest request;
  request.entity = entity;
  request.context = engine::GraphContextId{0};
  request.limit = limit;
  // Higher bits are dropped before the engine sees the value, so 257 (0x101) becomes 1 and walks
  // incoming edges.
  request.direction = static_cast<uint16_t>(direction & 0xFF);
  if (edge_type) {
    request.edge_type = ZV_TRY(engine::lookup_edge_type(db, *edge_type));
    // An empty edge_type in the request means every type. Without this return, an unknown name
    // would widen the walk to all edges instead of matching none.
    if (!request.edge_type) return JsonValue(engine::JsonArray{});
  }
  std::vector<EntityId> found = ZV_TRY(engine::neighbours(db, request));

  engine::JsonArray answer;
  answer.reserve(found.size());
  // Neighbours come sorted by collection, so one cached name serves each run of them.
  std::optional<engine::CollectionId> named;
  std::string collection_name;
  for (const EntityId& neighbour : found) {
    std::optional<engine::DecodedRow> row = ZV_TRY(engine::read_row_document(db, neighbour));
    // Such a row was still counted by the walk, so the answer can be shorter than `found`.
    if (!row) continue;
    // `named` starts empty, so the first row read loads a name. Neighbours in collections 3, 3, 7
    // cost two layout reads.
    if (named != neighbour.collection) {
      collection_name = ZV_TRY(engine::collection_layout(db, neighbour.collection)).name;
      named = neighbour.collection;
    }
    JsonObject item;
    item.insert_or_assign("collection", JsonValue(collection_name));
    // Only the document is moved out of the row; its external key is still needed for the "key"
    // member below.
    item.insert_or_assign("document",
                          document_with_key(std::move(row->document), row->external_key));
    item.insert_or_assign("key", JsonValue(row->external_key));
    answer.push_back(JsonValue(std::move(item)));
  }
  return JsonValue(std::move(answer));
}

}  // namespace zorvial::dist
