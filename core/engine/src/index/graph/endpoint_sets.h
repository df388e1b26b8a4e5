// Endpoint sets: for each (graph context, edge type, direction) the entities that are the
// source (direction 0) or the destination (direction 1) of at least one such edge, one empty
// record per entity (keys: store/catalog/catalog_keys.h, endpoint_key), so the set of one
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
// The handle's decision (Database::endpoint_decision) is made at most once per open or
// rollback: undecided -> maintained / not maintained. Setting the feature belongs to the
// write transaction of the first edge and is undone by its rollback, which also resets the
// decision.
#pragma once

#include "engine/collections/database.h"
#include "engine/lib/error.h"

namespace zorvial::engine {

// Whether this handle's edge writes maintain endpoint sets; called by every edge write before
// it writes. True at once when the header has the endpoint feature; otherwise the handle's
// decision, made on the first call: edges present (a 0x71 or 0x72 key) -> false; none -> the
// feature is admitted in the header (a first-form header becomes second-form) -> true.
// Errors: Failed (poisoned handle), ReadOnly (a read-only handle, before any write), the
// seeks' Kernel / Unsupported; the header read's and write's, after which the handle is
// poisoned.
[[nodiscard]] Result<bool> ensure_endpoint_sets(Database& db);

}  // namespace zorvial::engine
