// The approximate vector searches of a ranked page: an ApproximateVector order over its own
// quantized index (unfiltered, or with every filter answered by a built membership set, which
// then tests each entry before it is scored) or over its own Vamana index (unfiltered). The
// index search chooses the rows and reranks them exactly from their stored vectors; the page
// holds at most min(max(keep_bound, 1), ef) rows, ranked by exact distance after the resume
// point.
//
// Charges: the search's own work through its progress hook while it runs, within the
// allowances of search_allowances.h; then, for the rows it reranked, one vector_sidecars each
// and their lanes. A refusal parked by the hook is the page's error, whatever the search
// answered.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/exec/rank/rank_and_page.h"
#include "core/engine/src/query/exec/rank/ranking_callbacks.h"
#include "core/engine/src/query/exec/rank/vector_winners.h"

namespace zorvial::engine {

// The quantized search's winners, through `prefilter` when one is given, with the search's
// report. REQUIRES: the order is ApproximateVector. Errors: Corrupt "quantized vector
// descriptor family/kind", "vector page cursor is not a score"; quantized_search_entry's; the
// meter's BudgetExceeded (vector_sidecars, vector_lanes) and Cancelled.
[[nodiscard]] QResult<VectorWinners> quantized_search_winners(RankingInputs& inputs,
                                                              const MembershipPrefilter* prefilter);

// The Vamana search's winners with its report. REQUIRES: the order is ApproximateVector.
// Errors: Corrupt "vamana graph descriptor family/kind", "vector page cursor is not a score";
// vamana_search_entry's; the meter's as quantized_search_winners'.
[[nodiscard]] QResult<VectorWinners> vamana_search_winners(RankingInputs& inputs);

}  // namespace zorvial::engine
