// This folder: one result page: the page answer and its booking with the resume key (this file);
// page assembly (page_assembly.h); the page rows with their columns and the output size a row
// charges (page_row.h, column_value.h) and their order values (order_value.h,
// scalar_order_value.h); the plan tests of what a page reads of its rows (page_row_needs.h); the
// entity-order sort of winner positions (page_winner_sort.h); the batch row fetch under the row
// filters (row_cursor.h); and the row projection with vector sidecars (row_projection.h). The state
// carried between pages is query/model/page_state.h.
//
// QueryPage: the answer of one page of a prepared query, and finish_page, which books a page
// into the query's page state and forms that answer.
//
// One page: the producer collects winners (and splits them at the page size), page assembly
// turns them into rows, then finish_page records the resume key after the page's last winner
// and the rows returned so far. The page has no byte bound of its own: assembly charges the
// meter's output bytes row by row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/exec/page/page_row.h"
#include "core/engine/src/query/model/driver_plan.h"
#include "core/engine/src/query/model/rank_key.h"

namespace zorvial::engine {

struct PreparedQuery;

// What an approximate vector walk reports of its search, carried into the page.
struct ApproximationReport {
  enum class Algorithm : uint8_t { SymmetricInt8ScanV1, VamanaGraphV1 };
  Algorithm algorithm = Algorithm::SymmetricInt8ScanV1;
  uint64_t ef = 0;        // the shortlist bound
  uint64_t examined = 0;  // entries examined
  uint64_t reranked = 0;  // entries reranked exactly
  bool operator==(const ApproximationReport&) const = default;
};

// "approximation: VamanaGraphV1, ef=64, examined=310, reranked=64\n".
std::string approximation_text(const ApproximationReport& report);

struct QueryPage {
  std::vector<PageRow> rows;  // one per winner of the page, in page order
  std::optional<ApproximationReport> approximation;
  CandidateDriver driver;  // the query's driver summary
  QueryWork work;          // the page meter's counters when the page was finished
  bool done = false;       // no further page will yield rows
};

// Books one page: resume moves to an owned copy of the last of `winners` (no winners: it stays
// as it was, absent included), rows_output grows by the number of rows, and the answer holds
// the rows, `approximation` and `work` as passed, the query's driver summary, and done when the
// row limit is reached or `more` is false. `more` says the caller knows of winners or source
// positions beyond this page. Errors: InvalidInput "query total output overflow" when the
// rows of all pages would pass u64; the page state is unchanged then and the rows released.
[[nodiscard]] Result<QueryPage> finish_page(PreparedQuery& query, std::vector<PageRow> rows,
                                            std::span<const Winner> winners, bool more,
                                            std::optional<ApproximationReport> approximation,
                                            const QueryWork& work);

}  // namespace zorvial::engine
