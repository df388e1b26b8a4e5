// The select loop: a compiled row query run page after page through drive_candidates, every
// page row turned into an output row by the plan's projector. Two loops do this:
//   run_select collects every output row of the query and returns them;
//   run_paging_cursor hands each output row to a row sink (the cursor of a query the host
//     reads page by page) and returns only success or an error.
//
// Terms: the row projector and the output row belong to the language layer above the engine,
// so both loops take them as template parameters: a projector is any value with
// `QlResult<OutputRow> project_row(const PageRow&) const`, a sink any value with
// `QlResult<void> accept(const OutputRow&)`.
//
// Invariants:
// (1) Each loop starts one execution of the query (begin_query_run) and then owns nothing
//     between pages: what carries from page to page lives in the PreparedQuery.
// (2) A loop ends after a page that is done or has no rows; the projector runs once per
//     delivered row and never on a row that no page delivered.
// (3) No partial answer: run_select returns every row of the query or an error.
// (4) Every page polls the statement's interrupt and checks its deadline: a cancel or a
//     statement timeout stops the loop at the next step of the page being driven. run_select's
//     pages run without limits besides the deadline; the cursor's under a fresh copy of the
//     caller's budget (its deadline, an instant, the same for every page).
//
// Both run on the caller's thread and hold the prepared query exclusively; the interrupt is
// the only state another thread touches.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/src/base/ql_error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/exec/page/page_row.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// What a statement lends its run: its interrupt (null: none) and its deadline.
struct StatementStop {
  const Interrupt* interrupt = nullptr;
  std::optional<MonoInstant> deadline;
};

// The page loop both loops and the row-query explanation run share: begin_query_run, then
// pages from `drive` until one is done or has no rows, each handed to `each_page`. A drive error
// is converted with QlError::from_engine_error; an `each_page` error is returned unchanged and
// ends the loop at once.
using DrivePage = std::function<QResult<QueryPage>(PreparedQuery&)>;
using EachPage = std::function<QlResult<void>(const QueryPage&)>;
[[nodiscard]] QlResult<void> drive_pages(PreparedQuery& prepared, const DrivePage& drive,
                                         const EachPage& each_page);

// The budget of one page of a statement run with no limits of its own (run_select, the
// explanation run): every limit unlimited, the statement's deadline.
QueryBudget statement_run_budget(const StatementStop& stop);

// The page loop of run_select: pages of the select-run member (at most 8,192 rows each) under
// statement_run_budget, polling the statement's interrupt.
[[nodiscard]] QlResult<void> select_pages(PreparedQuery& prepared, const StatementStop& stop,
                                          const EachPage& each_page);

// The page loop of run_paging_cursor: before every page `page_size` is read again and `budget`
// copied again; the paging-cursor member polls `interrupt`. Errors: InvalidInput "query page
// size requires 1..8192 rows" (as an Engine error) for a page size of 0 or above 8,192,
// before any work.
[[nodiscard]] QlResult<void> cursor_pages(PreparedQuery& prepared, const uint64_t& page_size,
                                          const QueryBudget& budget, const Interrupt& interrupt,
                                          const EachPage& each_page);

// Projects every row of `page` in order into `each_output`; stops at the first error of either.
template <class Projector, class EachOutput>
QlResult<void> project_page(const Projector& projector, const QueryPage& page,
                            EachOutput&& each_output) {
  for (const PageRow& row : page.rows) {
    auto output = projector.project_row(row);
    if (!output) return std::unexpected(std::move(output).error());
    auto taken = each_output(std::move(*output));
    if (!taken) return taken;
  }
  return {};
}

// Every output row of the query, in page order and within a page in page-row order. Errors:
// drive_candidates' through QlError::from_engine_error (Cancelled and the Deadline refusal
// among them), the projector's unchanged.
template <class Projector>
using OutputRowOf = typename decltype(std::declval<const Projector&>().project_row(
    std::declval<const PageRow&>()))::value_type;

template <class Projector>
[[nodiscard]] QlResult<std::vector<OutputRowOf<Projector>>> run_select(
    const Projector& projector, PreparedQuery& prepared, const StatementStop& stop = {}) {
  using OutputRow = OutputRowOf<Projector>;
  std::vector<OutputRow> rows;
  auto ran = select_pages(prepared, stop, [&](const QueryPage& page) {
    return project_page(projector, page, [&](OutputRow&& row) -> QlResult<void> {
      rows.push_back(std::move(row));
      return {};
    });
  });
  if (!ran) return std::unexpected(std::move(ran).error());
  return rows;
}

// Hands every output row to `sink`, which borrows it for the call. Errors: as run_select's,
// the page-size refusal of cursor_pages, and the sink's unchanged (it stops the loop at once).
template <class Projector, class Sink>
[[nodiscard]] QlResult<void> run_paging_cursor(const uint64_t& page_size, const QueryBudget& budget,
                                               const Interrupt& interrupt, Sink& sink,
                                               const Projector& projector,
                                               PreparedQuery& prepared) {
  return cursor_pages(prepared, page_size, budget, interrupt, [&](const QueryPage& page) {
    return project_page(projector, page, [&](const auto& row) { return sink.accept(row); });
  });
}

}  // namespace zorvial::engine
