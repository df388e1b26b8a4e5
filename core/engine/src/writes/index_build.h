// The build of a registered index over the rows its collection already holds.
//
// A new index is registered Building (cursor 0) and filled by build_index_step, which runs in
// the single writer, commits its own batches and leaves the index Ready. CREATE INDEX is:
// create_index, commit, build_index_step, commit; on a Constraint failure the caller rolls back
// and drops the half-built index (begin_drop_index, then finish_drop_index until it is done).
//
// Roads, by family, each in its own file:
//   sort road (scalar, spatial point, spatial geometry; index_build_sort_road.h): one scan of
//     the rows through the spill sort, a bulk load into an empty per-index tree, then ordinary
//     inserts; a ResourceLimit attempt is retried with half the insert batch.
//   row road (exact vector, quantized vector, vamana graph; index_build_row_road.h): rows in
//     sequence order in build batches (build_batch.h) that move the descriptor's cursor,
//     committed in groups sized from the WAL bytes the previous group wrote; a ResourceLimit
//     group is retried at half its size.
//   memory road (vamana graph over a graph without nodes; index_build_vamana_road.h): the
//     row road's inserts into a graph held in memory within a bound, then each record written
//     once; what passes the bound goes on by the row road.
//   text: the road text_build_road names (index/text/text_packed_build.h). An index without
//     document lengths or norm blocks is filled by the packed build (rows_per_unit is its chunk
//     size, 64 chunks per commit, halved on every ResourceLimit retry down to 1); one that rows
//     written while it was building gave document lengths, but that holds no packed segment,
//     takes the row road, where each row is indexed unless it already is; one holding both is
//     refused: its interrupted packed build cannot be resumed. A ready text index is left alone
//     (result 0).
//
// What the roads share is here: W, the store's wal_bytes allowance taken as at most 16 MiB,
// which sizes the commits of both, and the state check each attempt or batch starts with, and the
// ResourceLimit test of their retries. Every attempt's spill directory is removed when the attempt
// ends, on success and on every failure.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

class Database;

// What one call did, for measurements: attempts made and the spill files written.
struct IndexBuildStats {
  uint64_t attempts = 0;
  uint64_t spill_runs = 0;
  uint64_t spill_bytes = 0;
};

// Builds the index (see above). Errors, in their order: InvalidInput "commit pending writes
// before building an index" before anything is read; flush_allocators' for uncommitted state;
// read_index_descriptor's; text_build_road's
// (the interrupted packed build's InvalidInput); then the road's.
// A failure after the call's first write leaves the handle poisoned, so that its uncommitted
// work (pages of a stopped bulk load among it) is never committed; rolling it back is the
// caller's. Committed batches stay and the index stays Building.
[[nodiscard]] Result<uint64_t> build_index_step(Database& db, IndexId index, uint64_t rows_per_unit,
                                                IndexBuildStats* stats = nullptr);

// Whether build_index_step can go on from what index `index` holds: false only for a Building
// text index whose interrupted packed build published documents (the index must be dropped and
// built afresh). Errors: read_index_descriptor's, the text probes'.
[[nodiscard]] Result<bool> build_resumes(Database& db, IndexId index);

// W: the store's wal_bytes allowance, at most 16 MiB.
uint64_t build_wal_allowance(const Database& db);
// Whether the descriptor an attempt or a batch starts from ends the build: true when Ready,
// false when Building; InvalidInput "index is dropping" when Dropping.
[[nodiscard]] Result<bool> build_is_finished(const IndexDescriptor& d);
// Whether a build attempt failed on a kernel ResourceLimit, the one failure the roads retry.
bool is_resource_limit(const Error& e);

}  // namespace zorvial::engine
