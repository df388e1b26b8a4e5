// The filtered shortlist: an ApproximateVector order over any driver but the order's own
// index search (filters the membership sets do not all answer, or another driver). The
// opened driver's candidates pass the residual filters; each admitted one is scored
// approximately from its int8 entry (a quantized entry, or the node record of a Vamana index,
// whose head has the same layout) into a bounded shortlist of the ef nearest; then every
// shortlisted row is reranked exactly from its stored vector, after its entry is proven to be
// the quantization of that vector, and the rows after the resume point enter the frame's
// winners.
//
// (1) An approximate distance only chooses rows: every winner is ranked by its exact distance.
// (2) At most ef entries are shortlisted, reranked and so returned per page; the shortlist is
//     rebuilt on every page, so the pages of one query return at most ef rows together.
// (3) Every read and every distance is charged before it is made: one candidates per
//     candidate taken; for an admitted one without the entry its walk carried, one
//     vector_locators for the entry read; the dimension in vector_lanes per approximate
//     distance; per reranked row one vector_locators, one vector_sidecars and twice the
//     dimension in vector_lanes.
// (4) An entry that disagrees with its row's stored vector is damage, never answered around.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/access/driver_cursor.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/exec/rank/rank_and_page.h"
#include "core/engine/src/query/exec/rank/winners.h"
#include "core/engine/src/query/reads/row_fetch.h"

namespace zorvial::engine {

// Walks `cursor` to its end, shortlists and reranks as above into `winners` (bounded at
// inputs.winner_reserve), and answers the report {ef, admitted candidates examined, entries
// reranked}. REQUIRES: the order is ApproximateVector. Errors: the cursor's and
// admits_candidate's; Corrupt "query driver crossed collection boundary"; InvalidInput
// "approximate examined count overflow"; vector_index_dimension's; the entry reads' (Failed,
// Kernel); decode_quantized_entry's or decode_vamana_node's; resolve_exact_locator's or
// resolve_vamana_node_locator's; Corrupt "quantized vector approximate scoring"; Corrupt
// "quantized vector locator points to missing sidecar", "quantized shortlist entry
// disappeared", "quantized vector entry differs from authoritative sidecar" (for a Vamana
// index "vamana node locator points to missing sidecar", "vamana shortlist node disappeared",
// "vamana node head differs from authoritative sidecar"); quantize_sidecar's and
// rerank_sidecar_distance's; the meter's Cancelled and BudgetExceeded (candidates,
// vector_locators, vector_sidecars, vector_lanes, the deadline).
[[nodiscard]] QResult<ApproximationReport> shortlist_and_rerank(RankingInputs& inputs,
                                                                DriverCursor& cursor,
                                                                RowCursor& rows, Winners& winners);

}  // namespace zorvial::engine
