// Endpoint sets: for each (graph context, edge type, direction) the entities that are the
// source (direction 0) or the destination (direction 1) of at least one such edge, one empty
// record per entity (keys: catalog/format/catalog_keys.h, endpoint_key), so the set of one
// collection is one key range in ascending sequence order.
//
// (1) In a file whose collection header carries the endpoint feature (0x4000), an endpoint
//     record exists exactly when at least one edge record of that context and type has that
//     entity at that end; edge writes add both ends' records, edge removals retire an end's
//     record once it has no such edge left.
// (2) The feature is switched on by the first edge write into a file that holds no edge
//     record; a file that already holds edges without it keeps working without endpoint sets,
//     and the listing then walks the edges themselves.
//
// Listing: the entities of one collection at one end of one edge type in the base context,
// ascending by sequence, without duplicates. With the feature it reads one endpoint record per
// entity; without it, it walks the collection's edge records in that direction and seeks past
// each matched entity's remaining edges. Never truncated: at most 1048576 entities, and the
// edge walk reads at most 67108864 keys, whatever the caller's budget says.
//
// The handle's decision (Database::endpoint_decision) is made at most once per open or
// rollback: undecided -> maintained / not maintained. Setting the feature belongs to the
// write transaction of the first edge and is undone by its rollback, which also resets the
// decision.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::engine {

// Whether this handle's edge writes maintain endpoint sets; called by every edge write before
// it writes. True at once when the header has the endpoint feature; otherwise the handle's
// decision, made on the first call: edges present (a 0x71 or 0x72 key) -> false; none -> the
// feature is admitted in the header (a first-form header becomes second-form) -> true.
// Errors: Failed (poisoned handle), ReadOnly (a read-only handle, before any write), the
// seeks' Kernel / Unsupported; the header read's and write's, after which the handle is
// poisoned.
[[nodiscard]] Result<bool> ensure_endpoint_sets(Database& db);

inline constexpr uint64_t kMaxEndpointListing = 1048576;
inline constexpr uint64_t kEndpointScanAllowance = 67108864;

// The entities of `collection` that are the source (direction 0) or the destination
// (direction 1) of an edge of `edge_type` in the base context, under a meter built from
// `budget` and `interrupt` (null: none): one step per key read, graph_visited charged per
// entity, graph_edges per edge key of the edge walk. Errors: InvalidInput "an endpoint listing
// walks one direction" (a direction above 1); read_graph_header's; Failed (poisoned handle);
// Kernel / Unsupported from the walk; Corrupt "endpoint key carries a value", "endpoint key
// fields", the integer reader's texts and the edge key's entity texts for damaged keys;
// Cancelled (the interrupt); BudgetExceeded {graph_visited, limit, attempted} (the budget, or
// 1048576 entities), {graph_edges, limit, attempted} (the budget, or 67108864 scanned keys),
// {deadline, ...}.
[[nodiscard]] Result<std::vector<EntityId>> list_endpoint_entities(
    Database& db, CollectionId collection, EdgeTypeId edge_type, uint8_t direction,
    const QueryBudget& budget, const Interrupt* interrupt);

}  // namespace zorvial::engine
