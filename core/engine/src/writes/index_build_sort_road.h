// The sort road of an index build (build_index_step, index_build.h): scalar, spatial point and
// spatial geometry indexes.
//
// One scan of the rows pushes every entry into the spill sort (spill_sort.h); the merged stream
// reaches the index's tree by one bulk load (first attempt only, into an empty per-index tree,
// cut at the bulk batch limit) and then by ordinary inserts, committed about every
// rows-per-unit entries once the insert batch limit is reached. Entries:
//   scalar           'p' ord(index) scalar-key ord(sequence) -> empty
//   spatial point    the row's point posting -> its two f64 coordinates
//   spatial geometry one cell key per covering cell -> the covering's 16 bytes
//
// Commit sizes from W (index_build.h):
//   pages = max(1, floor(3 * floor(W / 16576) / 4) - 4); bulk batch limit = pages * 3650 bytes;
//   insert batch limit = max(1, floor(pages * fraction * 3650 / 64)) bytes.
//
// Retries: an attempt failing with a kernel ResourceLimit rolls back (the catalog restore),
// halves the fraction (64, 32, ..., 1) and starts over from a fresh scan, never bulk loading
// again; work committed earlier stays and is re-inserted as the same entries.
//
// (1) Nothing is written before the bulk load or the first insert: a failure of the scan or the
//     sort leaves the handle as it was.
// (2) From the bulk load on, every failure poisons the handle: the load writes the pages of
//     what it took even when its source stops at a duplicate or an error, and those pages
//     belong to no tree until the committed descriptor names the root.
//
// Work count: 0 when already Ready, else max(1, ceil(s / rows_per_unit)) with s the last
// sequence scanned.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/records/row_handle.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/spill_sort.h"
#include "core/kernel/src/bulk/bulk_build.h"

namespace zorvial::engine {

class Database;

// The attempt loop of the sort road. REQUIRES: build_index_step's entry checks passed and the
// index's family takes this road. Errors: Failed, ReadOnly; InvalidInput "index is dropping";
// the spill sort's errors; row_scalar_key's; the spatial extractions'; Corrupt "sorted scalar
// key prefix"; Constraint 23505 "duplicate key value violates unique constraint `{index}`: Key
// ({field}) already exists"; the bulk load's and the writes' kernel errors; flush_allocators';
// restore_catalog_after_rollback's.
[[nodiscard]] Result<uint64_t> build_sort_road(Database& db, IndexId index, uint64_t rows_per_unit,
                                               IndexBuildStats* stats);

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

// The record source of the bulk load over the merged sort. It stops the input at the batch
// byte limit (the first entry of a batch is always taken; the one that does not fit is kept as
// pending), and for a unique scalar index at the second of two adjacent equal non-NULL values
// (duplicate set, that entry dropped). It never fails by itself: a merge or decode error is
// kept and ends the input. The build reads error, duplicate, pending and the last unique value
// after the load returns.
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
