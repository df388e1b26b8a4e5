// The batch row fetch over the "items" collection of the DML fixture: the batch read in
// ascending sequence order, the rows tested against the residual filters (an undecided row
// settled by the candidate test), admitted rows kept up to the 4 MiB bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/query/exec/page/row_cursor.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/tests/query/dml_fixture.h"
#include "core/engine/tests/support/counting_interrupt.h"

namespace zorvial::engine::testing {
namespace row_fetch_batch_test {

class RowFetch : public DmlFixture {
 protected:
  // Rows k000.. with n = i (row s holds n = s - 1) and a tag of `tag_bytes[i]` bytes.
  void fill_tags(const std::vector<size_t>& tag_bytes) {
    for (size_t i = 0; i < tag_bytes.size(); ++i) {
      JsonValue doc = JsonValue::object(
          {{"n", JsonValue(static_cast<int64_t>(i))}, {"tag", std::string(tag_bytes[i], 'x')}});
      auto put = put_entry(db(), items_, row_key(static_cast<int>(i)), doc);
      ASSERT_TRUE(put) << put.error().display();
    }
    commit();
  }
  IndexDescriptor n_index() { return *read_index_descriptor(db(), n_index_); }
  // n in [low, high], tested on the row.
  QueryFilter n_in(int64_t low, int64_t high) {
    return QueryFilter::scalar(n_index(),
                               ScalarKeyPredicate::range(KeyBound::included(int_key(low)),
                                                         KeyBound::included(int_key(high))));
  }
  // n = v, marked for the posting probe: the row test leaves it undecided.
  QueryFilter n_probed(int64_t v) {
    QueryFilter filter = QueryFilter::scalar(n_index(), ScalarKeyPredicate::eq(int_key(v)));
    filter.as_scalar().probe = true;
    return filter;
  }
  void use(std::vector<QueryFilter> filters,
           std::vector<std::optional<TraversalNodes>> frontiers = {}) {
    filters_ = std::move(filters);
    membership_.assign(filters_.size(), MembershipState::unbuilt());
    frontiers.resize(filters_.size());
    frontiers_ = std::move(frontiers);
  }
  static std::vector<Candidate> batch(std::initializer_list<uint64_t> sequences,
                                      CollectionId collection) {
    std::vector<Candidate> out;
    for (uint64_t s : sequences) {
      Candidate c;
      c.entity = EntityId{collection, s};
      out.push_back(std::move(c));
    }
    return out;
  }
  std::vector<Candidate> batch(std::initializer_list<uint64_t> sequences) {
    return batch(sequences, items_);
  }
  QResult<void> fetch(RowCursor& rows, std::vector<Candidate>& candidates, BudgetMeter& meter,
                      bool retain = false) {
    RowFilters filters{filters_, membership_, frontiers_};
    return fetch_row(db(), rows, filters, retain, candidates, order_, scratch_, meter);
  }
  // Per candidate: 'a' admitted, 'r' rejected, '-' not marked; then '+' when a row is kept.
  static std::string marks(const std::vector<Candidate>& candidates) {
    std::string out;
    for (const Candidate& c : candidates) {
      out += !c.row_admitted ? '-' : *c.row_admitted ? 'a' : 'r';
      if (c.stored_row) out += '+';
    }
    return out;
  }

  std::vector<QueryFilter> filters_;
  std::vector<MembershipState> membership_;
  std::vector<std::optional<TraversalNodes>> frontiers_;
  std::vector<BatchOrder> order_;
  FilterScratch scratch_;
};

// A batch in descending order is read in ascending order: a budget of ten reads marks the ten
// lowest sequences. Every read costs two steps and one primary read; without filters the row
// test steps nothing.
TEST_F(RowFetch, ReadsInAscendingSequenceOrder) {
  fill(40);
  use({});
  std::vector<Candidate> candidates;
  for (uint64_t s = 30; s >= 6; --s) candidates.push_back(batch({s})[0]);
  CountingInterrupt polls;
  BudgetMeter meter(QueryBudget{}, &polls);
  RowCursor rows(db());
  ASSERT_TRUE(fetch(rows, candidates, meter));
  EXPECT_EQ(marks(candidates), std::string(25, 'a'));
  EXPECT_EQ(polls.polls, 50u);
  EXPECT_EQ(meter.work().primary_reads, 25u);
  // One forward sweep: every read after the first stepped the cursor.
  EXPECT_TRUE(rows.sequential());
  EXPECT_EQ(rows.anchor(), 30u);
  ASSERT_EQ(order_.size(), 25u);
  EXPECT_EQ(order_.front(), (BatchOrder{6, 24}));
  EXPECT_EQ(order_.back(), (BatchOrder{30, 0}));

  QueryBudget budget;
  budget.primary_reads = 10;
  BudgetMeter short_meter(budget);
  for (Candidate& c : candidates) c.row_admitted.reset();
  auto refused = fetch(rows, candidates, short_meter);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_error().display(),
            "BudgetExceeded { resource: PrimaryReads, limit: 10, attempted: 11 }");
  EXPECT_EQ(marks(candidates), std::string(15, '-') + std::string(10, 'a'));
}

// Rows more than 256 sequences apart are read by point lookups: the sweep opens no cursor, and
// every row is still read and admitted. A pair close together opens one at the first of them.
TEST_F(RowFetch, FarApartRowsOpenNoCursor) {
  fill(900);
  use({});
  BudgetMeter meter{QueryBudget{}};
  RowCursor rows(db());
  std::vector<Candidate> far = batch({900, 2, 300, 600});
  ASSERT_TRUE(fetch(rows, far, meter));
  EXPECT_EQ(marks(far), "aaaa");
  EXPECT_FALSE(rows.cursor_open());
  EXPECT_TRUE(rows.sequential());
  EXPECT_EQ(meter.work().primary_reads, 4u);
  std::vector<Candidate> near = batch({780, 2, 300, 540});
  ASSERT_TRUE(fetch(rows, near, meter));
  EXPECT_EQ(marks(near), "aaaa");
  EXPECT_TRUE(rows.cursor_open());
  EXPECT_EQ(rows.anchor(), 780u);
}

// Small batches (sorted by insertion) order the same way, ties by batch index: both candidates
// of one entity are read and tested.
TEST_F(RowFetch, SmallBatchesAndRepeatedEntities) {
  fill(10);
  use({n_in(0, 4)});
  std::vector<Candidate> candidates = batch({7, 2, 7, 5, 2, 1});
  CountingInterrupt polls;
  BudgetMeter meter(QueryBudget{}, &polls);
  RowCursor rows(db());
  ASSERT_TRUE(fetch(rows, candidates, meter));
  EXPECT_EQ(marks(candidates), "raraaa");
  EXPECT_EQ(order_, (std::vector<BatchOrder>{{1, 5}, {2, 1}, {2, 4}, {5, 3}, {7, 0}, {7, 2}}));
  EXPECT_EQ(meter.work().primary_reads, 6u);
  EXPECT_EQ(polls.polls, 6u * 2 + 6u);  // the reads, then one step per row test
}

// A candidate without a row is not tested and stays unmarked; a candidate already holding its
// row is not read; the filter a candidate's driver satisfied is skipped.
TEST_F(RowFetch, MissingRowsHeldRowsAndTheSatisfiedFilter) {
  fill(10);
  use({n_in(0, 2)});
  std::vector<Candidate> candidates = batch({3, 99, 4, 5, 6});
  candidates[3].stored_row = std::vector<uint8_t>{1, 2, 3};
  candidates[4].satisfied_filter = 0;
  CountingInterrupt polls;
  BudgetMeter meter(QueryBudget{}, &polls);
  RowCursor rows(db());
  ASSERT_TRUE(fetch(rows, candidates, meter));
  EXPECT_EQ(marks(candidates), "a-r-+a");
  // Four reads, three row tests of one filter each.
  EXPECT_EQ(polls.polls, 4u * 2 + 3u);
  EXPECT_EQ(meter.work().primary_reads, 4u);
}

// A batch whose candidates all hold their rows reads nothing and steps nothing, and still
// starts the row cursor's sweep afresh.
TEST_F(RowFetch, NothingToRead) {
  fill(3);
  use({n_in(0, 0)});
  std::vector<Candidate> candidates = batch({1, 2});
  for (Candidate& c : candidates) c.stored_row = std::vector<uint8_t>{};
  CountingInterrupt polls;
  BudgetMeter meter(QueryBudget{}, &polls);
  RowCursor rows(db(), false);
  ASSERT_TRUE(fetch(rows, candidates, meter));
  EXPECT_EQ(polls.polls, 0u);
  EXPECT_EQ(marks(candidates), "-+-+");
  EXPECT_TRUE(rows.sequential());
}

// Rows the row test cannot decide (a probe-marked equality, a traversal) are settled by the
// candidate test for the same candidate: only the rows that pass it are admitted.
TEST_F(RowFetch, UndecidedRowsAreSettledByTheCandidateTest) {
  fill(10);
  use({n_probed(5)});
  std::vector<Candidate> candidates = batch({1, 5, 6, 7, 10});
  BudgetMeter meter{QueryBudget{}};
  RowCursor rows(db());
  ASSERT_TRUE(fetch(rows, candidates, meter, true));
  EXPECT_EQ(marks(candidates), "rra+rr");

  TraversalNodes reached;
  reached.reached = {EntityId{items_, 3}, EntityId{items_, 7}};
  use({n_in(0, 8), QueryFilter(QueryFilter::Traversal{{}, {}, {}, 1})}, {std::nullopt, reached});
  candidates = batch({3, 4, 7, 10});
  ASSERT_TRUE(fetch(rows, candidates, meter));
  EXPECT_EQ(marks(candidates), "arar");
}

// With the retain flag, admitted rows are kept while fewer than 4 MiB are kept in the call:
// the row that reaches the bound is kept, the rows after it are not; rejected rows never are.
TEST_F(RowFetch, KeptRowsStopAt4MiB) {
  // The record of a row with a tag of t bytes (t of 2^21 or more) is t + overhead long.
  fill_tags({1 << 21});
  RowCursor probe(db());
  const uint64_t overhead = (*read_candidate_row(probe, 1, items_))->size() - (1 << 21);
  ASSERT_TRUE(*delete_row(db(), items_, key_bytes(row_key(0))));
  commit();
  const size_t just_below = kRetainedRowBytes - 1 - overhead;
  const size_t at_bound = kRetainedRowBytes - overhead;
  // Rows 2..8 hold n 0..6: n 1's record is one byte short of 4 MiB, n 5's exactly 4 MiB, the
  // others small.
  for (int i = 0; i < 7; ++i) {
    size_t tag = i == 1 ? just_below : i == 5 ? at_bound : 10;
    JsonValue doc = JsonValue::object({{"n", JsonValue(i)}, {"tag", std::string(tag, 'x')}});
    auto put = put_entry(db(), items_, row_key(100 + i), doc);
    ASSERT_TRUE(put) << put.error().display();
    commit();  // one large row per transaction keeps within the store's byte allowance
  }
  use({n_in(1, 100)});
  BudgetMeter meter{QueryBudget{}};
  RowCursor rows(db());
  std::vector<Candidate> candidates = batch({2, 3, 4, 5});
  ASSERT_TRUE(fetch(rows, candidates, meter, true));
  EXPECT_EQ(marks(candidates), "ra+a+a");
  EXPECT_EQ(candidates[1].stored_row->size(), kRetainedRowBytes - 1);
  auto stored = read_candidate_row(rows, 4, items_);
  EXPECT_EQ(candidates[2].stored_row, *stored);

  // A call that has kept exactly 4 MiB keeps no more.
  candidates = batch({7, 8});
  ASSERT_TRUE(fetch(rows, candidates, meter, true));
  EXPECT_EQ(marks(candidates), "a+a");
  EXPECT_EQ(candidates[0].stored_row->size(), kRetainedRowBytes);

  // Without the flag nothing is kept.
  candidates = batch({2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(fetch(rows, candidates, meter, false));
  EXPECT_EQ(marks(candidates), "raaaaaa");
}

}  // namespace row_fetch_batch_test
}  // namespace zorvial::engine::testing
