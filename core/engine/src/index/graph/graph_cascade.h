// Removal of edge records on behalf of the row writers: the cascade of every edge incident to
// one row, the retirement of endpoint keys whose end has no edge left, and the removal of one
// known edge. All three read through the writer's own view, so they see the transaction's
// earlier writes.
//
// The cascade works in two phases:
//   collection: both prefixes of the entity (0x71 edges that leave it, 0x72 edges that arrive)
//     are walked and every record is checked against its counterpart and the graph header;
//     the edges go into one ordered set of (EdgeKey, edge id), a self-loop held once, at most
//     kMaxCascadeEdges. Nothing is written: a failure here leaves the store and the handle as
//     they were, so a refused cascade (too many edges) keeps the transaction usable.
//   deletion: for each edge in set order its primary then its reverse record, then the
//     endpoint keys of all of them. A failure from the first delete on poisons the handle
//     (part of the edges may be gone); a writer-check refusal before it does not.
// retire_endpoint_keys and delete_edge_row likewise poison the handle on a failure from their
// first store write on, and never before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::engine {

inline constexpr size_t kMaxCascadeEdges = 256;

// Removes every edge incident to `entity` (both directions, every type and context), at most
// kMaxCascadeEdges; without the graph feature there is nothing to remove. Errors, collection
// phase: read_graph_header's; Failed (poisoned) and Kernel(StorePoisoned) before each pass and
// counterpart read; decode_edge_key's and decode_edge_properties' Corrupt; Corrupt "stored
// edge has unknown type/context identity", "missing/nonempty reverse edge marker", "nonempty
// reverse edge marker", "reverse edge without authoritative primary"; InvalidInput "entity has
// more than 256 incident graph edges". Deletion phase: the writer check's and the deletes'
// errors, Corrupt "incident edge disappeared during cascade", retire_endpoint_keys' errors.
[[nodiscard]] Result<void> cascade_graph_delete(Database& db, EntityId entity);

// The bounded form for callers that must finish whatever the entity's degree (a collection
// drop): collects as cascade_graph_delete does, but stops at kMaxCascadeEdges instead of
// refusing a 257th edge, and removes the edges collected. True when no incident edge is left,
// false when the entity still has edges and the caller must call again. The errors and the
// poison rule are cascade_graph_delete's, without its InvalidInput.
[[nodiscard]] Result<bool> cascade_graph_delete_part(Database& db, EntityId entity);

// One stored edge: its tuple and its edge id (0: none).
using StoredEdge = std::pair<EdgeKey, uint64_t>;

// The one removal of stored edges, shared by unlink and the row-delete cascade so both keep
// the endpoint sets exact: each edge's primary then reverse record, in the given order, then
// retire_endpoint_keys over all of them. Errors: the writer check's and the deletes'; Corrupt
// `vanished` when a record is absent; retire_endpoint_keys' errors. A failure from the first
// delete on poisons the handle.
[[nodiscard]] Result<void> delete_edges(Database& db, std::span<const StoredEdge> edges,
                                        const char* vanished);

// Deletes the endpoint key of every end of `edges` that no longer has an edge of that type,
// context and direction, and drops it from the transaction's endpoint-key set; edge ids play
// no part. One seek per distinct end. Does nothing without the endpoint-set feature (0x4000).
// Errors: the cursor's (Failed, Kernel), the writer check's and the deletes'.
[[nodiscard]] Result<void> retire_endpoint_keys(Database& db, std::span<const EdgeKey> edges);

// Removes one edge's primary and then its reverse record, then retires its endpoint keys when
// asked; true on success. Errors: the writer check's and the deletes'; Corrupt "edge
// disappeared during delete" when either record is absent (the primary stays removed);
// retire_endpoint_keys' errors.
[[nodiscard]] Result<bool> delete_edge_row(Database& db, const EdgeKey& edge, uint64_t edge_id,
                                           bool retire_endpoints);

}  // namespace zorvial::engine
