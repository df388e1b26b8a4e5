/*
 * Runs a prepared row query page by page and hands each page to a callback. drive_pages holds the
 * loop and its end conditions, while select_pages and cursor_pages only bind drive_candidates to a
 * budget, an interrupt and a member.
 */
#include "core/engine/src/query/exec/run/select_loop.h"

#include "core/engine/src/query/exec/run/drive_candidates.h"

namespace zorvial::engine {

Result<void> drive_pages(PreparedQuery& prepared, const DrivePage& drive,
                         const EachPage& each_page) {
  // The run must begin before the first drive, and a failure here returns before the callback has
  // seen a page.
  if (auto begun = begin_query_run(prepared); !begun)
    return std::unexpected(begun.error().to_error());
  while (true) {
    auto page = drive(prepared);
    if (!page) return std::unexpected(page.error().to_error());
    // The callback runs before the end test, so the last page is delivered too, even when it holds
    // no rows.
    if (each_page(*page) == PageStep::Stop) return {};
    if (page->done || page->rows.empty()) return {};
  }
}

QueryBudget statement_run_budget(const StatementStop& stop) {
  QueryBudget budget;
  budget.deadline = stop.deadline;
  return budget;
}

Result<void> select_pages(PreparedQuery& prepared, const StatementStop& stop,
                          const EachPage& each_page) {
  return drive_pages(
      prepared,
      [&](PreparedQuery& query) {
        return drive_candidates(query, statement_run_budget(stop), stop.interrupt,
                                DriveMember::select_run());
      },
      each_page);
}

Result<void> cursor_pages(PreparedQuery& prepared, const uint64_t& page_size,
                          const QueryBudget& budget, const Interrupt& interrupt,
                          const EachPage& each_page) {
  return drive_pages(
      prepared,
      [&](PreparedQuery& query) {
        return drive_candidates(query, budget, &interrupt, DriveMember::paging_cursor(page_size));
      },
      each_page);
}

}  // namespace zorvial::engine
