// The row road of an index build (build_index_step, index_build.h): exact and quantized vector
// indexes, each row's material from its family's per-row step, and text indexes that rows
// written while they were building left with document lengths, which the packed build cannot
// start from.
//
// Rows are read in sequence order, rows-per-unit at a time after the descriptor's build cursor,
// and each batch is applied by apply_build_batch (build_batch.h), which moves the cursor (or
// leaves the index Ready after the last batch), so an interrupted build resumes after the last
// committed row. Batches are committed in groups: the first group holds 16 batches, and each
// next one is sized from the WAL bytes d the previous group of b batches wrote against a row
// budget of max(1, W / 4) per batch (W as in index_build.h):
// clamp(floor(b * budget / d), 1, min(8 * size, cap)), and 1 when d exceeds b * budget; the
// cap starts at 1024.
//
// Retries: a batch or commit failing with a kernel ResourceLimit while the group size is above
// 1 rolls back (the catalog restore), halves the group size, makes it the new cap, and starts
// the group again from the last committed cursor. At group size 1 the same failure halves the
// rows of a batch instead, for the rest of the call, down to one row: a batch of graph inserts
// can dirty more pages than one commit may log. Only the commit points move; the rows are
// applied in the same order, so the index built is the same. A single row that cannot be
// committed returns the error.
//
// (1) A failed batch poisons the handle before the error is handled: its writes can only be
//     rolled back.
//
// Work count: the number of batches applied, 1 when already Ready.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/engine/src/writes/build_batch.h"

namespace zorvial::engine {

class Database;

// One row-road batch: the material of up to rows_per_unit rows after the cursor, in sequence
// order; `last` when the collection's rows end within it.
struct RowBatch {
  std::vector<BuildRowEntry> entries;
  bool last = false;
  uint64_t last_sequence = 0;
};
// Errors: the row reads' and the family's per-row step's.
[[nodiscard]] Result<RowBatch> read_row_batch(Database& db, const IndexDescriptor& d,
                                              uint64_t rows_per_unit);

// The row road. REQUIRES: build_index_step's entry checks passed and the index is an exact
// or quantized vector index. Errors: Failed, ReadOnly; InvalidInput "index is dropping"; the row
// reads' and the vector extraction's (Corrupt "indexed vector sidecar is missing" among them);
// apply_build_batch's; flush_allocators'; restore_catalog_after_rollback's.
[[nodiscard]] Result<uint64_t> build_row_road(Database& db, IndexId index, uint64_t rows_per_unit);

}  // namespace zorvial::engine
