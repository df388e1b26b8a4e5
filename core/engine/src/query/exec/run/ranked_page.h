// A ranked page: every traversal filter walked, the ring search of a Nearest driver handed
// over, and the ranking over the driver's candidates.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/exec/run/drive_candidates.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// The page's direction (RankingInputs::descending): the order's own for Scalar, Score and Edge
// orders, descending for BM25 (best score first), ascending for every other order.
[[nodiscard]] bool ranks_descending(const QueryOrder& order);

// The page under `bounds`. The traversal results and the resume key copy live for the call;
// the ring search moves on only when the page succeeds.
// REQUIRES: the membership sets are built; nothing is carried.
// Errors: the traversal walks'; rank_and_page's.
[[nodiscard]] QResult<QueryPage> run_ranked_page(PreparedQuery& query, const PageBounds& bounds,
                                                 BudgetMeter& meter);

}  // namespace zorvial::engine
