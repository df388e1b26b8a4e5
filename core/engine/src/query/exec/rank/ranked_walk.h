// The candidate walk of a ranked page: the opened driver's candidates taken one at a time or
// in batches, tested against the query's filters, ranked (candidate_rank_key.h), cut by the
// resume position and kept as winners.
//
// (1) Every candidate taken costs one candidates charge, and its collection must be the
//     query's.
// (2) Only candidates that rank strictly after the query's resume position are kept.
// (3) At most keep_bound winners are kept; once full, a candidate replaces the worst winner
//     only when it ranks strictly before it, so among equal keys the smallest entities stay.
// (4) A driver that delivers the winner order (walk order 1) ends the walk once
//     winner_reserve winners are kept; one that delivers key order (walk order 2) ends it at
//     the first candidate whose key ranks after the worst of winner_reserve kept winners.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/access/driver_cursor.h"
#include "core/engine/src/query/exec/rank/rank_and_page.h"
#include "core/engine/src/query/exec/rank/winners.h"
#include "core/engine/src/query/model/prepared_query.h"
#include "core/engine/src/query/reads/row_fetch.h"

namespace zorvial::engine {

// The most candidates one batch collects before their rows are read together.
inline constexpr uint64_t kRankBatchLimit = 4096;

// How the walk takes and reads its candidates, fixed before the first one.
struct WalkFlags {
  bool projects = false;         // winners keep their decoded rows for the page
  bool batch = false;            // candidates in batches, their rows read by one forward sweep
  bool keep_rows = false;        // the batch keeps admitted rows for the rank keys
  bool rows_first = false;       // a candidate's row is tested before the candidate filters
  bool membership_test = false;  // the boolean filters' sets are tested first
  bool ring_statistics = false;  // the nearest walk counts what the filters test and admit
  bool sequential = false;       // the driver delivers entity order: rows read by a sweep
};

// Whether ranking may take the query's candidates in batches and read their rows a batch at
// a time: never for a driver whose walk delivers the order or entity order, nor when the
// page reads no row anyway, nor under a filter only a candidate can answer (a traversal, a
// text match, a probed scalar equality).
bool fetches_rows_in_batches(const PreparedQuery& query, uint32_t work_shape);

// The walk's flags for `query` under the work_shape flags `work_shape`.
WalkFlags walk_flags(const PreparedQuery& query, uint32_t work_shape);

// Walks `cursor` to its end or to a driver-order stop, keeping the winners in `winners`;
// `rows` reads the rows the walk needs. Errors: the cursor's; the meter's (candidates,
// primary_reads); Corrupt "query driver crossed collection boundary", "query candidate points
// to a missing entity"; the membership tests', the row and candidate filters', fetch_row's,
// candidate_rank_key's and decode_row's.
[[nodiscard]] QResult<void> walk_candidates(RankingInputs& inputs, const WalkFlags& flags,
                                            DriverCursor& cursor, RowCursor& rows,
                                            Winners& winners);

}  // namespace zorvial::engine
