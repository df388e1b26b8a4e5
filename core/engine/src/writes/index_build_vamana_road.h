// The memory road of a Vamana graph build: CREATE INDEX over rows already stored, on a graph
// that holds no node, inserts the rows into a graph held in memory (VamanaBuildGraph) through
// the same per-row step as the row road, in the same sequence order, so it builds the same
// graph record for record, and then writes each record once.
//
// Bound: the graph in memory holds at most 2 x budget_bytes of records (about 1 KB a node of 128
// lanes), checked after each batch of rows_per_unit rows. A build whose rows all fit leaves
// the index Ready; one that passes the bound writes the graph of the rows inserted so far, as
// the row road would have left it, with the cursor after them, and the row road goes on from
// there.
//
// Writes: node records, then adjacency records, in key order, committed in chunks of at most
// a quarter of W (index_build.h) of record bytes; a chunk whose commit fails on a kernel
// ResourceLimit is rolled back and written again at half the size, down to one record. The
// graph header and the descriptor (Ready, or the cursor) go in the last chunk, so until that
// commit the graph reads as empty and the index is Building after 0: a build stopped on the way
// (a crash, a failed chunk) leaves records that no header counts, which the next attempt, or
// the first insert into the empty graph (vamana_insert), deletes.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"

namespace zorvial::engine {

class Database;

// The memory road for `index` (REQUIRES: a Vamana graph index, build_index_step's entry checks
// passed): false without doing anything when the index is not Building after 0 or its header
// counts a node; true once it wrote what it built (the index Ready, or Building after the last
// row it inserted). Errors: the row reads', keep_vamana_node's, the writes' and commits'
// (Failed, Kernel), restore_catalog_after_rollback's; a failure leaves the committed chunks
// and the handle poisoned when uncommitted writes remain.
[[nodiscard]] Result<bool> build_vamana_in_memory(Database& db, IndexId index,
                                                  uint64_t rows_per_unit);

}  // namespace zorvial::engine
