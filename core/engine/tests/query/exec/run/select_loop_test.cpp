#include "core/engine/src/query/exec/run/select_loop.h"

#include <gtest/gtest.h>

#include "core/engine/tests/query/row_run_fixture.h"
#include "core/engine/tests/support/counting_interrupt.h"

namespace zorvial::engine::testing {
namespace select_loop_test {

constexpr const char* kPageSizeRefusal =
    "engine: InvalidInput(\"query page size requires 1..8192 rows\")";

class SelectLoopTest : public RowRunFixture {
 protected:
  // The row counts of the pages run_select's loop receives.
  std::vector<size_t> select_page_sizes(PreparedQuery& prepared) {
    std::vector<size_t> sizes;
    auto ran = select_pages(prepared, {}, [&](const QueryPage& page) {
      sizes.push_back(page.rows.size());
      return PageStep::Continue;
    });
    EXPECT_TRUE(ran) << ran.error().display();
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
    uint64_t next = 1;
    std::vector<uint64_t> seen;
    auto ran = drive_pages(
        prepared,
        [&](PreparedQuery&) -> QResult<QueryPage> {
          auto [rows, done] = c.pages.at(calls++);
          return page_of(rows, done, next);
        },
        [&](const QueryPage& page) {
          SequenceProjector projector;
          auto projected = project_page(projector, page,
                                        [&](uint64_t sequence) -> std::expected<void, LayerError> {
                                          seen.push_back(sequence);
                                          return {};
                                        });
          return projected ? PageStep::Continue : PageStep::Stop;
        });
    ASSERT_TRUE(ran);
    EXPECT_EQ(calls, c.calls);
    ASSERT_EQ(seen.size(), next - 1);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i + 1);
  }
  // A drive error is the engine error it reports; a page callback's Stop ends the loop at once.
  auto failed = drive_pages(
      prepared,
      [](PreparedQuery&) -> QResult<QueryPage> { return std::unexpected(QueryError::cancelled()); },
      [](const QueryPage&) { return PageStep::Continue; });
  EXPECT_EQ(failed.error().display(), "Cancelled");
  size_t calls = 0;
  uint64_t next = 1;
  auto stopped = drive_pages(
      prepared,
      [&](PreparedQuery&) -> QResult<QueryPage> {
        ++calls;
        return page_of(2, false, next);
      },
      [&](const QueryPage& page) {
        return page.rows[0].sequence == 3 ? PageStep::Stop : PageStep::Continue;
      });
  EXPECT_TRUE(stopped);
  EXPECT_EQ(calls, 2u);
  // Through run_pages, the callback's own error is the answer, and an engine error is carried
  // in the callbacks' error type.
  calls = 0;
  next = 1;
  auto carried = run_pages<LayerError>(
      [&](const EachPage& each_page) {
        return drive_pages(
            prepared,
            [&](PreparedQuery&) -> QResult<QueryPage> {
              ++calls;
              return page_of(2, false, next);
            },
            each_page);
      },
      [&](const QueryPage& page) -> std::expected<void, LayerError> {
        if (page.rows[0].sequence == 3) return std::unexpected(LayerError{"stop"});
        return {};
      });
  EXPECT_EQ(carried.error(), LayerError{"stop"});
  EXPECT_EQ(calls, 2u);
  auto converted = run_pages<LayerError>(
      [&](const EachPage& each_page) {
        return drive_pages(
            prepared,
            [](PreparedQuery&) -> QResult<QueryPage> {
              return std::unexpected(QueryError::cancelled());
            },
            each_page);
      },
      [](const QueryPage&) -> std::expected<void, LayerError> { return {}; });
  EXPECT_EQ(converted.error(), LayerError{"engine: Cancelled"});
}

TEST_F(SelectLoopTest, RunSelectCollectsEveryPageInOrder) {
  fill(20000);
  PreparedQuery prepared = query();
  std::vector<size_t> sizes = select_page_sizes(prepared);
  ASSERT_GE(sizes.size(), 3u);
  EXPECT_EQ(std::vector<size_t>(sizes.begin(), sizes.begin() + 3),
            (std::vector<size_t>{8192, 8192, 3616}));
  EXPECT_LE(sizes.size(), 4u);
  if (sizes.size() == 4) {
    EXPECT_EQ(sizes[3], 0u);
  }

  // The same query runs again from its start: every row once, in page order.
  SequenceProjector projector;
  auto rows = run_select(projector, prepared);
  ASSERT_TRUE(rows) << rows.error().text;
  ASSERT_EQ(rows->size(), 20000u);
  for (size_t i = 0; i < rows->size(); ++i) ASSERT_EQ((*rows)[i], i + 1);
  EXPECT_EQ(projector.calls, 20000u);

  // A projection error on the second page is returned, and no row with it.
  SequenceProjector failing;
  failing.fail_at = 8193;
  auto failed = run_select(failing, prepared);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), LayerError{"row cannot be shown"});
  EXPECT_EQ(failing.calls, 8193u);
}

TEST_F(SelectLoopTest, LimitZeroAndAnEmptyQueryGiveOnePageAndNoRow) {
  fill(3);
  for (std::optional<uint64_t> limit : {std::optional<uint64_t>(0), std::optional<uint64_t>()}) {
    SCOPED_TRACE(limit.has_value());
    PreparedQuery prepared = limit ? query(limit) : query();
    if (!limit) {
      QuerySpec none;
      none.collection = create("empty", {LayoutField{"n", Kind{Kind::Int}}});
      prepared = std::move(*prepare_query(db(), none));
    }
    EXPECT_EQ(select_page_sizes(prepared), std::vector<size_t>{0});
    SequenceProjector projector;
    auto rows = run_select(projector, prepared);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
    EXPECT_EQ(projector.calls, 0u);
  }
}

TEST_F(SelectLoopTest, CancelAndDeadlineStopALongSelect) {
  fill(9000);
  PreparedQuery prepared = query();
  // Every step of every page polls the statement's interrupt: raised at its n-th poll, the
  // select stops at that poll, also within the last page.
  CountingInterrupt counting;
  SequenceProjector projector;
  ASSERT_TRUE(run_select(projector, prepared, {&counting, std::nullopt}));
  const uint64_t polls = counting.polls;
  ASSERT_GT(polls, 9000u);
  for (uint64_t n : {uint64_t{1}, polls / 2, polls}) {
    SCOPED_TRACE(n);
    CountingInterrupt interrupt(n);
    auto stopped = run_select(projector, prepared, {&interrupt, std::nullopt});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), LayerError::from_engine_error(Error::cancelled()));
    EXPECT_EQ(interrupt.polls, n);
  }
  // A statement deadline already past stops the first page at its first step.
  auto late =
      run_select(projector, prepared, {nullptr, MonoClock::now() - std::chrono::seconds(1)});
  ASSERT_FALSE(late);
  EXPECT_TRUE(
      late.error().text.starts_with("engine: BudgetExceeded { resource: Deadline, limit: 0,"))
      << late.error().text;
}

// Records the rows a cursor hands over; fails at the n-th, and may change the page size.
struct RecordingSink {
  std::expected<void, LayerError> accept(const uint64_t& sequence) {
    rows.push_back(sequence);
    if (rows.size() == fail_at) return std::unexpected(LayerError{"sink is full"});
    if (page_size && rows.size() == change_after) *page_size = next_page_size;
    return {};
  }
  std::vector<uint64_t> rows;
  size_t fail_at = 0;
  uint64_t* page_size = nullptr;
  size_t change_after = 0;
  uint64_t next_page_size = 0;
};

TEST_F(SelectLoopTest, PagingCursorChecksThePageSizeOfEveryPage) {
  fill(10);
  PreparedQuery prepared = query();
  SequenceProjector projector;
  for (uint64_t page_size : {uint64_t{0}, uint64_t{8193}}) {
    CountingInterrupt interrupt;
    RecordingSink sink;
    auto refused =
        run_paging_cursor(page_size, QueryBudget{}, interrupt, sink, projector, prepared);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), LayerError{kPageSizeRefusal});
    EXPECT_EQ(interrupt.polls, 0u);
    EXPECT_TRUE(sink.rows.empty());
  }
  for (uint64_t page_size : {uint64_t{3}, uint64_t{8192}}) {
    NoInterrupt none;
    RecordingSink sink;
    ASSERT_TRUE(run_paging_cursor(page_size, QueryBudget{}, none, sink, projector, prepared));
    EXPECT_EQ(sink.rows, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  }
  // The page size is read again before each page: set to 0 during the first page of 4, the
  // second page is refused.
  uint64_t page_size = 4;
  NoInterrupt none;
  RecordingSink changing;
  changing.page_size = &page_size;
  changing.change_after = 2;
  auto refused = run_paging_cursor(page_size, QueryBudget{}, none, changing, projector, prepared);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), LayerError{kPageSizeRefusal});
  EXPECT_EQ(changing.rows, (std::vector<uint64_t>{1, 2, 3, 4}));
  // A sink error after the first row of a page stops the loop at once.
  projector.calls = 0;
  RecordingSink full;
  full.fail_at = 6;
  auto stopped = run_paging_cursor(uint64_t{5}, QueryBudget{}, none, full, projector, prepared);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), LayerError{"sink is full"});
  EXPECT_EQ(full.rows.size(), 6u);
  EXPECT_EQ(projector.calls, 6u);
}

TEST_F(SelectLoopTest, PagingCursorRunsUnderTheCallersBudgetAndInterrupt) {
  fill(10);
  PreparedQuery prepared = query();
  SequenceProjector projector;
  NoInterrupt none;
  RecordingSink sink;
  // The caller's limits and deadline bind every page.
  QueryBudget tight;
  tight.candidates = 0;
  QueryBudget late;
  late.deadline = MonoClock::now() - std::chrono::seconds(1);
  for (const QueryBudget& budget : {tight, late}) {
    auto refused = run_paging_cursor(uint64_t{4}, budget, none, sink, projector, prepared);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text.starts_with("engine: BudgetExceeded")) << refused.error().text;
  }
  EXPECT_TRUE(sink.rows.empty());
  CountingInterrupt raised(1);
  RecordingSink untouched;
  auto cancelled =
      run_paging_cursor(uint64_t{4}, QueryBudget{}, raised, untouched, projector, prepared);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), LayerError{"engine: Cancelled"});
  EXPECT_TRUE(untouched.rows.empty());
}

}  // namespace select_loop_test
}  // namespace zorvial::engine::testing
