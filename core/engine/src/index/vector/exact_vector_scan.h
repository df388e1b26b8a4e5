// The exact vector scan: the k rows of an exact vector index nearest to a query, nearest first
// in the candidate order, every distance exact_distance's bits.
//
// Two ordered passes, one cursor at a time: the index's locators ('s' ord(index) ord(sequence),
// ascending sequence) into a list of (sequence, field ordinal), then the collection's whole
// sidecar range ('`' ord(collection) ord(sequence) ord(ordinal)) merged with that list in one
// forward walk. A sidecar whose (sequence, ordinal) is not at the list's cursor is another
// vector column or an unindexed row and is passed over; a locator passed by the walk without
// its sidecar is damage.
//
// Progress reports (WalkProgress): kind 0 counts locators examined, kind 1 sidecars scored.
// Reports are batched: one per 256 locators examined (before the 257th, 513th, ...), one per
// 256 sidecar keys visited, one at the end of each pass (also of 0) and one before a cap error,
// so the amounts reported add up to the locators examined and the sidecars scored exactly.
//
// (1) Errors are values and the first one ends the scan with no partial result.
// (2) Sidecars are scored in blocks (exact_distances) in place in their leaf: the sidecar walk
//     (TxCursor::walk_vector_scan) keeps a leaf's values valid until the leaf ends, and a block
//     is scored at every leaf end, before any report and before any error, so the scan reports
//     and fails as if it scored each sidecar when the walk reached it.
// (3) Both passes read through the handle's ScanRangeCache (scan_range_cache.h): a kept range
//     is replayed in place of the walk, the same entries in the same order. On a replay, eight
//     consecutive sidecars of the index's length are scored from the range's lane-major copy,
//     and a block whose sidecars all have finite lanes of that length (so cannot fail) waits
//     past a report rather than being scored before it: no error can come between, and the
//     candidates are read only after the walk.
// (5) A kept range also keeps a note of what its entries give the scan: the locators as runs
//     of consecutive sequences under one value, and the sidecars the merge with one locator
//     list scores, as runs of entries. When the note shows the walk could meet no damage (every
//     key canonical, no sidecar missing, every scored sidecar of finite lanes of the index's
//     length) and every locator value passes its check, the pass takes the walk's steps from
//     the note a run at a time: the same reports at the same counts, the same cap error, the
//     scores from the lane-major copy. Otherwise the range is replayed entry by entry.
// (4) Nothing is written; the scan's own state does not outlive the call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/index/vector/walk_progress.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// The hard limits of one scan: locators examined and sidecars scored. The ranking executors
// pass one more than what the statement's budget has left, so that an exhausted budget ends
// the scan through `progress` before a cap does.
struct ExactScanCaps {
  uint64_t max_locators = UINT64_MAX;
  uint64_t max_sidecars = UINT64_MAX;
};

// The at most k candidates nearest `query` under `metric`, ascending in the candidate order;
// with `bound`, only candidates that lie strictly after it (the continuation of an earlier
// page that ended at `bound`). k = 0 answers nothing at once, whatever the descriptor.
// `query_norm_sq` is the query's squared norm (squared_norm of the widened lanes).
// Errors: Corrupt "exact vector descriptor family/kind"; tx_cursor_seek's (Failed for a
// poisoned handle, Kernel StorePoisoned); Corrupt "exact vector locator key", "exact vector
// sidecar key" (sequence 0 or trailing bytes), "indexed vector sidecar is missing"; Kernel
// ResourceLimit "exact vector max_examined exceeded" when a cap is reached and the pending
// report was accepted; those of decode_ord_u64, check_exact_locator, exact_distance and
// `progress`, unchanged; the walk's kernel errors.
[[nodiscard]] Result<std::vector<VectorCandidate>> exact_vector_scan(
    Database& db, const IndexDescriptor& descriptor, std::span<const float> query,
    VectorMetric metric, double query_norm_sq, uint64_t k, std::optional<VectorCandidate> bound,
    ExactScanCaps caps, WalkProgress& progress);

}  // namespace zorvial::engine
