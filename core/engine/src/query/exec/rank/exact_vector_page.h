// The exact vector page walk: the winners of a page of an unfiltered query ordered by exact
// vector distance over its own exact index. The exact scan finds the nearest rows after the
// resume point; when it runs out before the page's bound and the indexed field may be absent,
// the rows without a vector follow as Missing winners, in entity order. A page that continues
// after a Missing winner scores nothing: it walks only the rows without a vector, from there.
//
// Every distance is the exact distance from the row's stored vector. The scan's work is
// charged while it runs through a SearchBudgetHook (vector_sidecars per scored row), within
// the allowances of exact_scan_allowances; the missing-vector walk charges its own rows.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/exec/rank/rank_and_page.h"
#include "core/engine/src/query/exec/rank/vector_winners.h"

namespace zorvial::engine {

// At most inputs.keep_bound winners: the scanned rows as Distance winners, the rows without a
// vector after them as Missing winners; no approximation report. REQUIRES: the order is
// ExactVector. Errors: Corrupt "exact vector descriptor family/kind", "vector page cursor is
// not a score"; exact_vector_scan's (a parked budget refusal in its place);
// vector_field_may_be_absent's; walk_missing_vectors'.
[[nodiscard]] QResult<VectorWinners> exact_vector_winners(RankingInputs& inputs);

}  // namespace zorvial::engine
