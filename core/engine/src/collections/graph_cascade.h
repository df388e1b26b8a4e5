// Removal of edge records on behalf of the row writers: the cascade of every edge incident to
// one row, the retirement of endpoint keys whose end has no edge left, and the removal of one
// known edge.
#pragma once

#include <cstdint>
#include <span>

#include "engine/collections/database.h"
#include "engine/lib/error.h"
#include "engine/lib/ids.h"

namespace zorvial::engine {

// Removes every edge incident to `entity` (both directions, every type and context), at most
// 256; nothing is removed when collection fails.
[[nodiscard]] Result<void> cascade_graph_delete(Database& db, EntityId entity);

// Deletes the endpoint key of every end of `edges` that no longer has an edge of that type,
// context and direction.
[[nodiscard]] Result<void> retire_endpoint_keys(Database& db, std::span<const EdgeKey> edges);

// Removes one edge's primary and reverse records, then retires its endpoint keys when asked.
[[nodiscard]] Result<bool> delete_edge_row(Database& db, const EdgeKey& edge, uint64_t edge_id,
                                           bool retire_endpoints);

}  // namespace zorvial::engine
