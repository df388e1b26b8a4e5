// Ranked page emission: the last phase of a ranked page. The collected winners are put in page
// order, cut at the page size, turned into rows (assemble_page) and booked (finish_page); a
// final walk keeps the winners beyond the page in the query as carried winners, and a
// driver-ordered geometry walk leaves the set of rows it delivered for the next walk.
//
// (1) Nothing of the query's continuation state (resume, rows_output, carried, source_open,
//     the geometry seen set) changes unless the page's assembly succeeded.
// (2) carried holds the winners after the page in reverse rank order (the next best last);
//     source_open says the walk that filled it held keep_bound winners, so more may follow.
// (3) The seen set loses the rows that ranked after the page, so the next walk delivers them.
#pragma once

#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/access/driver_cursor.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/exec/rank/rank_and_page.h"
#include "core/engine/src/query/exec/rank/winners.h"
#include "core/engine/src/query/reads/row_fetch.h"

namespace zorvial::engine {

// Entry A, winners ready (a vector search path filled them): the winners sorted by
// compare_rank under inputs.descending, cut at inputs.take, assembled and booked with
// `approximation`. Errors: assemble_page's, finish_page's.
[[nodiscard]] QResult<QueryPage> emit_ranked_page(RankingInputs& inputs, Winners winners,
                                                  std::optional<ApproximationReport> approximation);

// Entry B, walk finished: as entry A, except that winners a driver delivered in winner order
// (walk_order kWinnerOrder, still a list) keep their order, and a driver-ordered Geometry walk's
// delivered set, less the rows after the page, becomes the query's seen set. The cursor and
// the row reader are released on every exit. Errors: entry A's.
[[nodiscard]] QResult<QueryPage> emit_walked_page(RankingInputs& inputs, DriverCursor cursor,
                                                  RowCursor rows, Winners winners,
                                                  std::optional<ApproximationReport> approximation);

}  // namespace zorvial::engine
