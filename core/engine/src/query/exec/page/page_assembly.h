// Page assembly: the winners of one page turned into the page's rows, one row per winner in
// page order; a winner is never dropped, and any failure fails the whole page.
//
// A row holds the winner's projected columns, its order value and its entity. Stored rows are
// read only when the projection needs them or the page must check that its winners still
// exist; a winner that carries its row (an earlier stage read it) is never read again. When
// the page is not in entity order its reads are gathered first and made in ascending entity
// order, so that one row cursor sweeps the primary tree forward once. Each row is measured
// (output_size) and charged to the meter's output bytes.
//
// Work per winner: one step with the output charge, one step and one primary read for every
// stored row read, and what the projection charges.
#pragma once

#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/exec/page/page_row.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// The rows of `winners` (in page order) under `query`. The rows the gathering pass reads are
// stored into their winners and stay there on a failure; every winner's row is taken out as
// its page row is built. A winner without a row under a projection that names fields has its
// row read, whatever the plan says its producer supplied.
// Errors: Corrupt "query winner is missing its entity" (a winner's row is gone); the meter's
// Cancelled and BudgetExceeded (primary reads, output bytes, the deadline); output_size's
// InvalidInput "query output size overflow"; and the errors of the row reads, decode_row,
// slot_value_from_key and the projection, unchanged.
// REQUIRES: the query's reading context is set; the winners' rank keys are of the query's
// order (a breach panics).
[[nodiscard]] QResult<std::vector<PageRow>> assemble_page(const PreparedQuery& query,
                                                          std::span<Winner> winners,
                                                          BudgetMeter& meter);

}  // namespace zorvial::engine
