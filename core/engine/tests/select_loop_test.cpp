/*
 * Drives prepared queries page by page and checks when the loop stops, what it hands on and how it
 * fails. drive_pages gets scripted pages from lambdas, so its stop rule is tested apart from
 * stored rows, while run_select and run_paging_cursor work on rows the fixture writes. Scripted
 * rows are numbered from 1, which makes a lost, repeated or reordered row show up. Counts of
 * interrupt polls and projector calls tell whether work had begun before a run ended.
 */
#include "engine/query/drivers/select_loop.h"

#include <gtest/gtest.h>

#include "counting_interrupt.h"
#include "row_run_fixture.h"

namespace zorvial::engine::testing {
namespace {

constexpr const char* kPageSizeRefusal = "InvalidInput(\"query page size requires 1..8192 rows\")";

class SelectLoopTest : public RowRunFixture {
 protected:
  // The row counts of the pages run_select's loop receives.
  std::vector<size_t> select_page_sizes(PreparedQuery& prepared) {
    std::vector<size_t> sizes;
    // Only row counts are kept, so an empty page still leaves a 0 in the result.
    auto ran = select_pages(prepared, {}, [&](const QueryPage& page) -> QlResult<void> {
      sizes.push_back(page.rows.size());
      return {};
    });
    EXPECT_TRUE(ran) << ran.error().message();
    return sizes;
  }
};

// A page of `rows` rows (sequences counting on from `first`) and its done flag.
QueryPage page_of(uint64_t rows, bool done, uint64_t& first) {
  QueryPage page;
  page.rows.resize(rows);
  for (PageRow& row : page.rows) row.sequence = first++;
  page.done = done;
  return page;
}

TEST_F(SelectLoopTest, PagesAreDrivenUntilOneIsDoneOrEmpty) {
  struct Case {
    std::vector<std::pair<uint64_t, bool>> pages;  // rows, done
    size_t calls;
  };
  // Some scripts run past the expected stop. In {0, false}, {5, true} the empty page ends the
  // drive after 1 call although it is not done; in {8192, true}, {1, true} the done flag does.
  // When the 3616-row page is not done, a fourth, empty page is needed to learn that the rows have
  // ended.
  const Case cases[] = {
      {{{0, true}}, 1},
      {{{0, false}, {5, true}}, 1},
      {{{8192, false}, {8192, false}, {3616, true}}, 3},
      {{{8192, false}, {8192, false}, {3616, false}, {0, true}}, 4},
      {{{8192, true}, {1, true}}, 1},
  };
  PreparedQuery prepared = query();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    size_t calls = 0;
    // Lives across the calls of one case, so numbering runs on over page borders and next - 1 is
    // the number of rows produced.
    uint64_t next = 1;
    std::vector<uint64_t> seen;
    auto ran = drive_pages(
        prepared,
        [&](PreparedQuery&) -> QResult<QueryPage> {
          // at() throws when the loop asks for more pages than the script holds, so an overrun
          // fails the test instead of reading out of bounds.
          auto [rows, done] = c.pages.at(calls++);
          return page_of(rows, done, next);
        },
        [&](const QueryPage& page) {
          SequenceProjector projector;
          return project_page(projector, page, [&](uint64_t sequence) -> QlResult<void> {
            seen.push_back(sequence);
            return {};
          });
        });
    ASSERT_TRUE(ran);
    EXPECT_EQ(calls, c.calls);
    ASSERT_EQ(seen.size(), next - 1);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i + 1);
  }
  // A drive error is carried as an engine error; a page callback's error stops at once.
  auto failed = drive_pages(
      prepared,
      [](PreparedQuery&) -> QResult<QueryPage> { return std::unexpected(QueryError::cancelled()); },
      [](const QueryPage&) -> QlResult<void> { return {}; });
  EXPECT_EQ(failed.error(), QlError::engine("Cancelled"));
  size_t calls = 0;
  uint64_t next = 1;
  auto stopped = drive_pages(
      prepared,
      [&](PreparedQuery&) -> QResult<QueryPage> {
        ++calls;
        return page_of(2, false, next);
      },
      [&](const QueryPage& page) -> QlResult<void> {
        // The pages hold sequences 1 and 2, then 3 and 4, so the error arises on the second page.
        // Neither page is empty or done, which leaves this error as the only reason to stop after
        // 2 calls.
        if (page.rows[0].sequence == 3) return std::unexpected(QlError::parameter("stop"));
        return {};
      });
  EXPECT_EQ(stopped.error(), QlError::parameter("stop"));
  EXPECT_EQ(calls, 2u);
}

TEST_F(SelectLoopTest, LimitZeroGivesOnePageAndNoRowWithoutAStep) {
  fill(3);
  PreparedQuery prepared = query(0);
  // The expected vector has one element of value 0: a single empty page, not an absence of pages.
  EXPECT_EQ(select_page_sizes(prepared), std::vector<size_t>{0});
  CountingInterrupt interrupt;
  SequenceProjector projector;
  auto rows = run_select(projector, prepared, {&interrupt, std::nullopt});
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(projector.calls, 0u);
  EXPECT_EQ(interrupt.polls, 0u);
}

TEST_F(SelectLoopTest, ARaisedInterruptOrAPastDeadlineStopsTheFirstStep) {
  fill(10);
  PreparedQuery prepared = query();
  SequenceProjector projector;
  // No interrupt is given and the deadline has already passed, so the deadline alone can stop this
  // run.
  const StatementStop late{nullptr, MonoClock::now() - std::chrono::seconds(1)};
  CountingInterrupt raised(1);
  auto cancelled = run_select(projector, prepared, {&raised, std::nullopt});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), QlError::from_engine_error(Error::cancelled()));
  EXPECT_EQ(raised.polls, 1u);
  auto timed_out = run_select(projector, prepared, late);
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(
      timed_out.error().message().starts_with("BudgetExceeded { resource: Deadline, limit: 0,"))
      << timed_out.error().message();
  // Both runs share the projector, so this covers the cancelled and the timed-out one.
  EXPECT_EQ(projector.calls, 0u);
}

// Records the rows a cursor hands over.
struct RecordingSink {
  QlResult<void> accept(const uint64_t& sequence) {
    rows.push_back(sequence);
    return {};
  }
  std::vector<uint64_t> rows;
};

TEST_F(SelectLoopTest, PagingCursorRefusesAPageSizeOutsideItsRangeBeforeAnyWork) {
  fill(10);
  PreparedQuery prepared = query();
  SequenceProjector projector;
  // These are the nearest values outside 1..8192 at either end.
  for (uint64_t page_size : {uint64_t{0}, uint64_t{8193}}) {
    CountingInterrupt interrupt;
    RecordingSink sink;
    auto refused =
        run_paging_cursor(page_size, QueryBudget{}, interrupt, sink, projector, prepared);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), QlError::engine(kPageSizeRefusal));
    EXPECT_EQ(interrupt.polls, 0u);
    EXPECT_TRUE(sink.rows.empty());
  }
  // The caller's interrupt and deadline bind its pages.
  CountingInterrupt raised(1);
  QueryBudget late;
  late.deadline = MonoClock::now() - std::chrono::seconds(1);
  // Paired with the past deadline, so that the second failure cannot come from an interrupt.
  NoInterrupt none;
  RecordingSink sink;
  auto cancelled = run_paging_cursor(uint64_t{4}, QueryBudget{}, raised, sink, projector, prepared);
  EXPECT_EQ(cancelled.error(), QlError::engine("Cancelled"));
  auto timed_out = run_paging_cursor(uint64_t{4}, late, none, sink, projector, prepared);
  EXPECT_TRUE(timed_out.error().message().starts_with("BudgetExceeded { resource: Deadline"));
  EXPECT_TRUE(sink.rows.empty());
}

}  // namespace
}  // namespace zorvial::engine::testing
