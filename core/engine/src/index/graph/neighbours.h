// neighbours: the complete one-hop answer around one entity: every entity joined to it by an
// edge of one graph context, outgoing, incoming or both, optionally of one edge type, sorted
// by (collection, sequence) and without duplicates.
//
// Refused, never truncated: a limit above 256 is refused before anything is read, and an
// answer with more entities than the limit is refused after at most limit + 1 distinct
// entities per direction were gathered; the caller never sees a partial list. An entity
// reached through parallel edges, several types or both directions appears once; a self-loop
// makes the entity its own neighbour. Properties are never decoded.
//
// Reads only, through the caller's view (the writer's transaction or a snapshot); one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/graph/graph_records.h"

namespace zorvial::engine {

inline constexpr size_t kMaxNeighbourLimit = 256;

struct NeighbourRequest {
  EntityId entity;
  std::optional<EdgeTypeId> edge_type;
  GraphContextId context;
  size_t limit = kMaxNeighbourLimit;  // the largest answer accepted
  uint16_t direction = 2;             // 0 outgoing, 1 incoming, any other value both
};

// The neighbours of request.entity. Errors, in this order: InvalidInput "neighbor limit
// exceeds 256"; read_graph_header's (InvalidInput "graph feature is not enabled", ...);
// InvalidInput "unknown graph context identity", "unknown edge type identity"; the adjacency
// cursor's (Corrupt for a damaged edge, Kernel / Unsupported); InvalidInput "neighbor edge
// work overflow"; when no edge was read at all, Failed (poisoned handle), NotFound "graph
// endpoint" (the entity has no row) or the lookup's Kernel / Unsupported; InvalidInput
// "neighbor result exceeds requested complete-result limit".
[[nodiscard]] Result<std::vector<EntityId>> neighbours(Database& db,
                                                       const NeighbourRequest& request);

// Appends the far entities of one direction (0 or 1) to `out`, counting every edge read in
// `edges`. Once `out` passes the request's limit it is sorted and deduplicated; when it still
// holds more than the limit, the walk stops. Errors: the adjacency cursor's; InvalidInput
// "neighbor edge work overflow" when `edges` would pass the largest u64.
[[nodiscard]] Result<void> collect_neighbours(Database& db, const GraphHeader& header,
                                              const NeighbourRequest& request, uint8_t direction,
                                              std::vector<EntityId>& out, uint64_t& edges);

}  // namespace zorvial::engine
