// The select loop: a compiled row query run page after page through drive_candidates, every
// page row turned into an output row by the plan's projector. Two loops do this:
//   run_select collects every output row of the query and returns them;
//   run_paging_cursor hands each output row to a row sink (the cursor of a query the host
//     reads page by page) and returns only success or an error.
//
// Terms: the row projector, the sink and the output row belong to the language layer above the
// engine, so both loops take them as template parameters: a projector is any value with
// `std::expected<OutputRow, E> project_row(const PageRow&) const`, a sink any value with
// `std::expected<void, E> accept(const OutputRow&)`. E is the callbacks' error type, the
// language layer's error (or the engine's Error itself), and the loops are generic over it: a
// callback's error reaches the loop's caller exactly as the callback returned it, with no
// second error slot to consult, and the engine's own failures (the drive's, the page-size
// refusal) reach E through loop_error<E>. Below the templates the page loop is engine code
// with engine errors (drive_pages, select_pages, cursor_pages).
//
// Invariants:
// (1) Each loop starts one execution of the query (begin_query_run) and then owns nothing
//     between pages: what carries from page to page lives in the PreparedQuery.
// (2) A loop ends after a page that is done or has no rows, or at the first error of a
//     callback; the projector runs once per delivered row and never on a row that no page
//     delivered.
// (3) No partial answer: run_select returns every row of the query or an error.
// (4) Every page polls the statement's interrupt and checks its deadline: a cancel or a
//     statement timeout stops the loop at the next step of the page being driven. run_select's
//     pages run without limits besides the deadline; the cursor's under a fresh copy of the
//     caller's budget (its deadline, an instant, the same for every page).
//
// Both run on the caller's thread and hold the prepared query exclusively; the interrupt is
// the only state another thread touches.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/src/base/error.h"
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

// An engine failure of a loop as the callbacks' error type E: the Error itself when E is
// Error, else E::from_engine_error(error).
template <class E>
E loop_error(const Error& error) {
  if constexpr (std::same_as<E, Error>) {
    return error;
  } else {
    return E::from_engine_error(error);
  }
}

// What a page callback answers: go on, or stop the loop at once (the callback keeps why).
enum class PageStep : uint8_t { Continue, Stop };

// The page loop both loops and the row-query explanation run share: begin_query_run, then
// pages from `drive` until one is done or has no rows or `each_page` answers Stop, each handed
// to `each_page`. Errors: the drive's, as the engine error it reports (QueryError::to_error).
// A Stop is no error here: the callback that answered it holds its own.
using DrivePage = std::function<QResult<QueryPage>(PreparedQuery&)>;
using EachPage = std::function<PageStep(const QueryPage&)>;
[[nodiscard]] Result<void> drive_pages(PreparedQuery& prepared, const DrivePage& drive,
                                       const EachPage& each_page);

// The budget of one page of a statement run with no limits of its own (run_select, the
// explanation run): every limit unlimited, the statement's deadline.
QueryBudget statement_run_budget(const StatementStop& stop);

// The page loop of run_select: pages of the select-run member (at most 8,192 rows each) under
// statement_run_budget, polling the statement's interrupt.
[[nodiscard]] Result<void> select_pages(PreparedQuery& prepared, const StatementStop& stop,
                                        const EachPage& each_page);

// The page loop of run_paging_cursor: before every page `page_size` is read again and `budget`
// copied again; the paging-cursor member polls `interrupt`. Errors: InvalidInput "query page
// size requires 1..8192 rows" for a page size of 0 or above 8,192, before any work.
[[nodiscard]] Result<void> cursor_pages(PreparedQuery& prepared, const uint64_t& page_size,
                                        const QueryBudget& budget, const Interrupt& interrupt,
                                        const EachPage& each_page);

// The output row and the error type of a projector.
template <class Projector>
using ProjectedOf =
    decltype(std::declval<const Projector&>().project_row(std::declval<const PageRow&>()));
template <class Projector>
using OutputRowOf = typename ProjectedOf<Projector>::value_type;
template <class Projector>
using LoopErrorOf = typename ProjectedOf<Projector>::error_type;

// Runs `loop` (select_pages or cursor_pages, bound to all but its page callback) with
// `each_page`, a callback answering std::expected<void, E>: its first error stops the loop and
// is returned unchanged; an engine failure is returned as loop_error<E>.
template <class E, class Loop, class EachPageOf>
[[nodiscard]] std::expected<void, E> run_pages(Loop&& loop, EachPageOf&& each_page) {
  std::optional<E> stopped;
  Result<void> ran = loop([&](const QueryPage& page) {
    auto taken = each_page(page);
    if (taken) return PageStep::Continue;
    stopped.emplace(std::move(taken).error());
    return PageStep::Stop;
  });
  if (stopped) return std::unexpected(std::move(*stopped));
  if (!ran) return std::unexpected(loop_error<E>(ran.error()));
  return {};
}

// Projects every row of `page` in order into `each_output`; stops at the first error of either.
template <class Projector, class EachOutput>
std::expected<void, LoopErrorOf<Projector>> project_page(const Projector& projector,
                                                         const QueryPage& page,
                                                         EachOutput&& each_output) {
  for (const PageRow& row : page.rows) {
    auto output = projector.project_row(row);
    if (!output) return std::unexpected(std::move(output).error());
    auto taken = each_output(std::move(*output));
    if (!taken) return std::unexpected(std::move(taken).error());
  }
  return {};
}

// Every output row of the query, in page order and within a page in page-row order. Errors:
// drive_candidates' as loop_error (Cancelled and the Deadline refusal among them), the
// projector's unchanged.
template <class Projector>
[[nodiscard]] std::expected<std::vector<OutputRowOf<Projector>>, LoopErrorOf<Projector>> run_select(
    const Projector& projector, PreparedQuery& prepared, const StatementStop& stop = {}) {
  using OutputRow = OutputRowOf<Projector>;
  using E = LoopErrorOf<Projector>;
  std::vector<OutputRow> rows;
  auto ran = run_pages<E>(
      [&](const EachPage& each_page) { return select_pages(prepared, stop, each_page); },
      [&](const QueryPage& page) {
        return project_page(projector, page, [&](OutputRow&& row) -> std::expected<void, E> {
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
[[nodiscard]] std::expected<void, LoopErrorOf<Projector>> run_paging_cursor(
    const uint64_t& page_size, const QueryBudget& budget, const Interrupt& interrupt, Sink& sink,
    const Projector& projector, PreparedQuery& prepared) {
  return run_pages<LoopErrorOf<Projector>>(
      [&](const EachPage& each_page) {
        return cursor_pages(prepared, page_size, budget, interrupt, each_page);
      },
      [&](const QueryPage& page) {
        return project_page(projector, page, [&](const auto& row) { return sink.accept(row); });
      });
}

}  // namespace zorvial::engine
