// vamana_insert: one node joins a Vamana graph inside the open write transaction. The greedy
// search (vamana_search) finds its neighbourhood, robust_prune keeps a diverse subset of it,
// the node links to that subset and each member links back; a member whose lists overflow is
// pruned again. When the node count has doubled since the entry point was last chosen (and is
// at least 64), select_vamana_entry moves the entry point to a sampled medoid.
//
// Parameters are fixed: R = 48 edges per prune, L = 100, alpha = 1.2, 96 edges per node in
// all, a pool of 200 collected candidates, entry refresh from 64 nodes on with 64 samples.
// Distances are link distances (vamana_link_distance: Euclidean between unit vectors, so that the
// graph follows the cosine order whatever the norms), stored as binary32; the search, the prune
// and the entry point's medoid all use them.
//
// (1) Edges stay symmetric: a back-edge goes with every edge of the new node, and a node that
//     a re-prune drops forgets the pruning node too.
// (2) Each touched node is read once and each changed adjacency record written once
//     (VamanaWorkingSet); the new node's record is written after all adjacency work, so it is
//     never the chosen entry of its own insert.
// (3) An insert into a graph without nodes first deletes any node or adjacency record the index
//     still holds besides its header: an index build that stopped while writing its graph
//     leaves such records, which no header counts (index_build_vamana_road.h).
// (4) The call stops at the first error and undoes nothing: what it wrote stays in the open
//     transaction, whose owner decides its fate. Inserts charge no query budget.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/index/vector/vamana_search.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The edges kept from `candidates` (sorted by vamana_candidate_before, records checked), at
// most 48: the nearest remaining candidate is kept, and every candidate that the kept one is
// nearer to than 1/alpha of the candidate's own distance is dropped.
std::vector<VamanaEdge> robust_prune(std::vector<VamanaCandidate> candidates, uint64_t dimension);

// The sample of at most 64 spread node ids with the smallest sum of link distances to the other
// samples (ties to the smaller id), or none for an empty node range. Errors: Failed (poisoned
// handle), the walks' Kernel / Unsupported, Corrupt "vamana node key", decode_vamana_node's.
[[nodiscard]] Result<std::optional<uint64_t>> select_vamana_entry(Database& db, IndexId index,
                                                                  uint64_t dimension);

// Adds node `node` (nonzero) with its record. Errors, before anything is read or written:
// Corrupt "vamana graph descriptor family/kind", "vamana node head length" (not dimension + 14
// bytes), decode_vamana_node's; then read_vamana_header's, vamana_search's, Corrupt "vamana
// graph neighbour record is missing", select_vamana_entry's and the writes'.
[[nodiscard]] Result<void> vamana_insert(Database& db, const IndexDescriptor& descriptor,
                                         uint64_t node, std::vector<uint8_t> record);

}  // namespace zorvial::engine
