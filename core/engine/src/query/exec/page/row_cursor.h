// The row fetch of a batch of candidates: each candidate's stored row read in ascending
// sequence order through one fresh forward sweep of a RowCursor, tested against the query's
// residual filters, marked admitted or rejected, and, when the caller asks, kept in the
// candidate up to a byte bound so that the candidate fetch need not read it again.
//
// The row test answers Undecided for the filters only a candidate can settle (traversals,
// text filters, probe-marked equalities); the fetch settles those with the candidate test for
// the same candidate, so a row it marks admitted has passed every filter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/filter/candidate_filter.h"
#include "core/engine/src/query/model/candidate.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/traversal_nodes.h"
#include "core/engine/src/query/reads/row_fetch.h"
#include "core/engine/src/query/sets/membership_set.h"

namespace zorvial::engine {

// Admitted rows kept by one fetch stop once this many bytes are kept; the row that crosses it
// is kept.
inline constexpr uint64_t kRetainedRowBytes = uint64_t{4} << 20;

// One entry of the batch order: a candidate's sequence and its index in the batch.
struct BatchOrder {
  uint64_t sequence = 0;
  uint32_t index = 0;
  bool operator==(const BatchOrder&) const = default;
};

// The filters a fetch tests rows against, with what their tests read: the membership slot
// and (for a traversal filter) the reached rows at each filter position.
struct RowFilters {
  std::span<const QueryFilter> filters;
  std::span<const MembershipState> membership;
  std::span<const std::optional<TraversalNodes>> frontiers;
};

// Reads the row of every candidate of `batch` that holds no stored_row, in ascending sequence
// order (ties by batch index) after rows.reset(), each told the sequence of the read after it
// (RowCursor::read_before: a row far from the next opens no cursor), and sets its row_admitted to
// the filters' answer (absent when no row is stored under the entity). With `retain`, an admitted
// row is copied into stored_row while fewer than kRetainedRowBytes have been kept in this call.
// `order` is scratch, emptied first. Costs per row read: one step and one PrimaryReads (with
// its step), then the row test's and, for an Undecided row, the candidate test's. Errors:
// InvalidInput "query batch overflow" for a batch index of 2^32 or more (nothing read); the
// meter's; the reads'; the row and candidate tests'. The candidates before the failing one
// keep what the fetch wrote into them.
[[nodiscard]] QResult<void> fetch_row(Database& db, RowCursor& rows, const RowFilters& filters,
                                      bool retain, std::vector<Candidate>& batch,
                                      std::vector<BatchOrder>& order, FilterScratch& scratch,
                                      BudgetMeter& meter);

}  // namespace zorvial::engine
