// vamana_remove: one node leaves a Vamana graph inside the open write transaction, and the
// graph is repaired around the hole: every former neighbour forgets the node, and each one
// that survives links to its nearest other former neighbour (by link distance,
// vamana_link_distance) when both still have room.
//
// (1) The removed node's own lists are read as loaded and never rewritten; only the former
//     neighbours' adjacency records and the header change, each written once.
// (2) A former neighbour without a node record is skipped: it is neither detached nor linked.
// (3) When the entry point is removed, the new entry is the first former neighbour that has a
//     node record (pruned before pending), else the smallest other node id, and the watermark
//     restarts at the new count; otherwise the watermark only drops to keep watermark <= count.
// (4) The call stops at the first error and undoes nothing; what it wrote stays in the open
//     transaction, whose owner decides its fate.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// The smallest node id of the index other than 0 and `node`, 0 when there is none. Errors:
// Failed (poisoned handle), the walk's Kernel / Unsupported, Corrupt "vamana node key".
[[nodiscard]] Result<uint64_t> find_other_vamana_node(Database& db, IndexId index, uint64_t node);

// Removes node `node`; a node without a node record is left alone and nothing is written.
// Errors: Corrupt "vamana graph descriptor family/kind" before anything is read;
// load_vamana_node's, read_vamana_header's, find_other_vamana_node's and the writes'.
[[nodiscard]] Result<void> vamana_remove(Database& db, const IndexDescriptor& descriptor,
                                         uint64_t node);

}  // namespace zorvial::engine
