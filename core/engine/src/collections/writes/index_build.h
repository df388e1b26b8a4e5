// The build of a registered index over the rows its collection already holds.
//
// A new index is registered Building (cursor 0) and filled by build_index_step, which runs in
// the single writer, commits its own batches and leaves the index Ready. CREATE INDEX is:
// create_index, commit, build_index_step, commit; on a Constraint failure the caller rolls back
// and drops the half-built index (begin_drop_index, then finish_drop_index until it is done).
//
// Roads, by family:
//   sort road (scalar, spatial point, spatial geometry): one scan of the rows pushes every
//     entry into the spill sort; the merged stream reaches the index's tree by one bulk load
//     (first attempt only, into an empty per-index tree, cut at the bulk batch limit) and then
//     by ordinary inserts, committed about every rows-per-unit entries once the insert batch
//     limit is reached. Entries:
//       scalar           'p' ord(index) scalar-key ord(sequence) -> empty
//       spatial point    the row's point posting -> its two f64 coordinates
//       spatial geometry one cell key per covering cell -> the covering's 16 bytes
//   row road (exact vector): rows in sequence order, rows-per-unit at a time, each batch
//     applied by apply_build_batch, which moves the descriptor's cursor, so an interrupted
//     build resumes after the last committed row. Batches are committed in groups sized from
//     the WAL bytes the previous group wrote against a quarter of the WAL allowance.
//   Text, quantized vector and vamana graph indexes cannot be registered yet: Unsupported.
//
// Commit sizes come from W, the store's wal_bytes allowance taken as at most 16 MiB:
//   pages = max(1, floor(3 * floor(W / 16576) / 4) - 4); bulk batch limit = pages * 3650 bytes;
//   insert batch limit = max(1, floor(pages * fraction * 3650 / 64)) bytes.
//
// Retries: a sort-road attempt failing with a kernel ResourceLimit rolls back (the catalog
// restore), halves the fraction (64, 32, ..., 1) and starts over from a fresh scan, never bulk
// loading again; work committed earlier stays and is re-inserted as the same entries. The row
// road halves its group size instead. Every attempt's spill directory is removed when the
// attempt ends, on success and on every failure.
//
// Work count: sort road 0 when already Ready, else max(1, ceil(s / rows_per_unit)) with s the
// last sequence scanned; row road the number of batches applied, 1 when already Ready.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/collections/sort.h"
#include "engine/lib/error.h"
#include "engine/lib/ids.h"
#include "engine/lib/index_descriptor.h"
#include "engine/store/dense_v3/row_handle.h"
#include "kernel/bulk/bulk_build.h"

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
// read_index_descriptor's; Unsupported for the families not available yet; Failed, ReadOnly;
// InvalidInput "index is dropping"; the spill sort's errors; row_scalar_key's; the spatial
// extractions'; Corrupt "sorted scalar key prefix"; Constraint 23505 "duplicate key value
// violates unique constraint `{index}`: Key ({field}) already exists"; the bulk load's and the
// writes' kernel errors; flush_allocators'; restore_catalog_after_rollback's. A failure after
// the call's first write leaves the handle poisoned, so that its uncommitted work (pages of a
// stopped bulk load among it) is never committed; rolling it back is the caller's. Committed
// batches stay and the index stays Building.
[[nodiscard]] Result<uint64_t> build_index_step(Database& db, IndexId index, uint64_t rows_per_unit,
                                                IndexBuildStats* stats = nullptr);

// The scalar key of one stored row under a scalar index, written into `out` (cleared first):
// the field read from the record under the row's own layout (missing or NULL: the NULL key),
// through the expression when there is one. Errors: the layout-id read's and load_layout's;
// InvalidInput "historical indexed scalar field changed kind"; the record's messages as
// Corrupt; the key encoder's; InvalidInput "the expression index over `{expr}` derives a value
// of {n} UTF-8 bytes from this row, ..." when an expression lengthens a text past the key
// limit.
[[nodiscard]] Result<void> row_scalar_key(RowHandle& handle, const IndexDescriptor& descriptor,
                                          kernel::Bytes record, std::vector<uint8_t>& out);

// The scalar key part of a scalar posting key of `index` (after 'p' ord(index), as far as the
// kind's key decoding reaches). Errors: Corrupt "sorted scalar key prefix" for a key without
// that prefix; the scalar key decoder's Corrupt texts.
[[nodiscard]] Result<kernel::Bytes> scalar_key_suffix(Kind kind, IndexId index, kernel::Bytes key);

// The record source of an index build's bulk load over the merged sort. It stops the input at
// the batch byte limit (the first entry of a batch is always taken; the one that does not fit
// is kept as pending), and for a unique scalar index at the second of two adjacent equal
// non-NULL values (duplicate set, that entry dropped). It never fails by itself: a merge or
// decode error is kept and ends the input. The build reads error, duplicate, pending and the
// last unique value after the load returns.
class BulkEntrySource final : public kernel::BulkSource {
 public:
  // `prefix_length`: the bytes of 'p' ord(index) before the scalar value (unique only).
  BulkEntrySource(SortedRunMerger& merger, uint64_t batch_limit, bool unique, Kind kind,
                  size_t prefix_length);

  std::optional<kernel::BulkEntry> next() override;

  const std::optional<Error>& error() const { return error_; }
  bool duplicate() const { return duplicate_; }
  std::optional<IndexEntry>& pending() { return pending_; }
  const std::optional<ByteVec>& previous() const { return previous_; }

 private:
  SortedRunMerger& merger_;
  uint64_t used_ = 0;
  uint64_t batch_limit_;
  std::optional<IndexEntry> pending_;
  bool unique_;
  Kind kind_;
  size_t prefix_length_;
  std::optional<ByteVec> previous_;
  bool duplicate_ = false;
  std::optional<Error> error_;
  bool ended_ = false;
  IndexEntry current_;  // the entry the last answer's views point into
};

}  // namespace zorvial::engine
