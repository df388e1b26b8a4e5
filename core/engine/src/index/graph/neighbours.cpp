/*
 * Gathers the far ends of an entity's edges into one shared vector, then sorts, deduplicates and
 * holds the answer against the caller's limit. neighbours checks the request against the graph
 * header and runs collect_neighbours for each wanted direction over the same vector and edge
 * counter. Duplicates are allowed while collecting, so the vector is a set only after the final
 * sort.
 */
#include "core/engine/src/index/graph/neighbours.h"

#include <algorithm>
#include <limits>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/index/graph/adjacency.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

namespace {

// std::unique drops only adjacent repeats, so the sort has to come first.
void sort_unique(std::vector<EntityId>& entities) {
  std::sort(entities.begin(), entities.end());
  entities.erase(std::unique(entities.begin(), entities.end()), entities.end());
}

// An entity with no edge must still exist: a missing row is NotFound, not an empty answer.
Result<void> require_entity_row(Database& db, EntityId entity) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  auto found = ZV_TRY(tx_get(db, entity_key(entity)));
  // ZV_TRY has passed on tx_get's own error; the kernel's error sits one layer deeper and is
  // converted here, before an absent row is told apart.
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  if (!*found) return std::unexpected(Error::not_found("graph endpoint"));
  return {};
}

}  // namespace

Result<void> collect_neighbours(Database& db, const GraphHeader& header,
                                const NeighbourRequest& request, uint8_t direction,
                                std::vector<EntityId>& out, uint64_t& edges) {
  AdjacencyCursor cursor = ZV_TRY(AdjacencyCursor::open(db, header, request.entity, direction,
                                                        request.context, request.edge_type));
  while (auto record = ZV_TRY(cursor.next())) {
    if (edges == std::numeric_limits<uint64_t>::max())
      return std::unexpected(Error::invalid_input("neighbor edge work overflow"));
    ++edges;
    EdgeView view = ZV_TRY(cursor.current(*record));
    out.push_back(view.far);
    if (out.size() > request.limit) {
      // With limit 2 and far ends A, A, B, the third push makes 3 entries, deduplication leaves 2
      // and the walk goes on; a new C makes 3 that stay, and it stops. The overfull vector is left
      // for neighbours to refuse.
      sort_unique(out);
      if (out.size() > request.limit) break;
    }
  }
  return {};
}

Result<std::vector<EntityId>> neighbours(Database& db, const NeighbourRequest& request) {
  if (request.limit > kMaxNeighbourLimit)
    return std::unexpected(Error::invalid_input("neighbor limit exceeds 256"));
  GraphHeader header = ZV_TRY(read_graph_header(db));
  // Identities run below their allocator: with an edge type allocator of 5, types 1 to 4 pass.
  // Context 0 is valid, type 0 is not.
  if (request.context.value >= header.context_allocator)
    return std::unexpected(Error::invalid_input("unknown graph context identity"));
  if (request.edge_type &&
      (request.edge_type->value == 0 || request.edge_type->value >= header.edge_type_allocator))
    return std::unexpected(Error::invalid_input("unknown edge type identity"));
  std::vector<EntityId> out;
  uint64_t edges = 0;
  if (request.direction != kIncoming)
    ZV_TRY(collect_neighbours(db, header, request, kOutgoing, out, edges));
  if (request.direction != kOutgoing)
    ZV_TRY(collect_neighbours(db, header, request, kIncoming, out, edges));
  sort_unique(out);
  // The extra row lookup is paid only when neither walk met an edge, where an empty answer and an
  // unknown entity would otherwise look alike.
  if (edges == 0) ZV_TRY(require_entity_row(db, request.entity));
  if (out.size() > request.limit)
    return std::unexpected(
        Error::invalid_input("neighbor result exceeds requested complete-result limit"));
  return out;
}

}  // namespace zorvial::engine
