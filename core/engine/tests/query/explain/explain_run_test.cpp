/*
 * Runs prepared queries through explain_run_rows and checks the page, row and work counts it adds
 * into an ExplainTotals that the caller owns. The yardstick is an ordinary select_pages run of the
 * same query, whose per-page figures the fixture helper collects. Totals build up across calls and
 * keep what they gathered when a run is stopped, so a test that wants the figures of a single run
 * starts from a fresh ExplainTotals.
 */
#include <gtest/gtest.h>

#include "core/engine/src/query/explain/aggregate_explain.h"
#include "core/engine/src/query/explain/explain_query.h"
#include "core/engine/tests/query/row_run_fixture.h"
#include "core/engine/tests/support/counting_interrupt.h"

namespace zorvial::engine::testing {
namespace explain_run_test {

class ExplainRunTest : public RowRunFixture {
 protected:
  // The work and row count of each page a select of `prepared` runs.
  std::vector<std::pair<QueryWork, size_t>> select_pages_of(PreparedQuery& prepared) {
    // A failed select is reported with EXPECT because ASSERT macros need a function returning
    // void; the pages gathered so far are still returned.
    std::vector<std::pair<QueryWork, size_t>> pages;
    auto ran = select_pages(prepared, {}, [&](const QueryPage& page) {
      pages.emplace_back(page.work, page.rows.size());
      return PageStep::Continue;
    });
    EXPECT_TRUE(ran) << ran.error().display();
    return pages;
  }
};

TEST_F(ExplainRunTest, TotalsAreTheSumOfThePagesWork) {
  fill(9000);
  PreparedQuery prepared = query();
  auto pages = select_pages_of(prepared);
  // With a single page, totals that kept just the last page's work would still match the sum.
  ASSERT_GE(pages.size(), 2u);
  QueryWork summed;
  for (const auto& [work, rows] : pages) {
    summed.add(work);
    EXPECT_EQ(work.groups, 0u);
    EXPECT_EQ(work.membership_bytes, 0u);
  }
  // Nonzero sums keep the equality below from holding between two empty QueryWork values.
  ASSERT_GT(summed.candidates, 0u);
  ASSERT_GT(summed.output_bytes, 0u);

  ExplainTotals totals;
  auto report = explain_run_rows(totals, prepared);
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(totals.work, summed);
  EXPECT_EQ(totals.rows, 9000u);
  EXPECT_EQ(totals.pages, pages.size());
  EXPECT_EQ(explanation_text(report->plan), explanation_text(explain_prepared_query(prepared)));
  EXPECT_FALSE(report->approximation);

  // Each run is a whole execution from the start: a second run adds the same again.
  ASSERT_TRUE(explain_run_rows(totals, prepared));
  EXPECT_EQ(totals.rows, 18000u);
  EXPECT_EQ(totals.pages, 2 * pages.size());
  EXPECT_EQ(totals.work.candidates, 2 * summed.candidates);
}

TEST_F(ExplainRunTest, AnEmptyFirstPageIsOnePageOfNoRows) {
  fill(3);
  // The 0 is the row limit, as the plan check below shows: three rows are stored, yet the run
  // counts one page with no rows and no work.
  PreparedQuery prepared = query(0);
  ExplainTotals totals;
  auto report = explain_run_rows(totals, prepared);
  ASSERT_TRUE(report);
  EXPECT_EQ(totals.pages, 1u);
  EXPECT_EQ(totals.rows, 0u);
  EXPECT_EQ(totals.work, QueryWork{});
  EXPECT_EQ(report->plan.limit, std::optional<uint64_t>(0));
}

TEST_F(ExplainRunTest, CancelAndDeadlineStopALongRun) {
  fill(9000);
  PreparedQuery prepared = query();
  // Built without a poll number, this interrupt lets the run finish and just counts, so its final
  // count is the number of the last poll.
  CountingInterrupt counting;
  ExplainTotals whole;
  ASSERT_TRUE(explain_run_rows(whole, prepared, {&counting, std::nullopt}));
  ASSERT_GE(whole.pages, 2u);
  // Raised at the run's last poll: every page but the last is in the totals, then Cancelled.
  for (uint64_t n : {uint64_t{1}, counting.polls}) {
    SCOPED_TRACE(n);
    CountingInterrupt interrupt(n);
    ExplainTotals totals;
    auto stopped = explain_run_rows(totals, prepared, {&interrupt, std::nullopt});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), Error::Kind::Cancelled);
    // The count stays at n, so nothing polls again once the interrupt has fired.
    EXPECT_EQ(interrupt.polls, n);
    // Poll 1 comes before a page has been added, giving 0; for a run of 3 pages, the last poll
    // would leave 2.
    EXPECT_EQ(totals.pages, n == 1 ? 0 : whole.pages - 1);
  }
  ExplainTotals totals;
  // The deadline has already passed when the run starts, so it must fail before its first page is
  // counted.
  auto late =
      explain_run_rows(totals, prepared, {nullptr, MonoClock::now() - std::chrono::seconds(1)});
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().display().starts_with("BudgetExceeded { resource: Deadline, limit: 0,"))
      << late.error().display();
  EXPECT_EQ(totals.pages, 0u);
}

}  // namespace explain_run_test
}  // namespace zorvial::engine::testing
