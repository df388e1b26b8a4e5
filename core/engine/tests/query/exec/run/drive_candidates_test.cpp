// Candidate driving: the page bounds of each member, the empty page once the limit is reached,
// the page size a paging cursor may ask for, pages served from carried winners (and their
// restoration when assembly fails), the membership refusals a page reports, and the GQL
// runtime members' budget, folded work and refusals in their caller's terms, and the seed
// member's batches.
#include "core/engine/src/query/exec/run/drive_candidates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/tests/query/membership_leaf_fixture.h"
#include "core/engine/tests/query/query_fixture.h"
#include "core/engine/tests/support/counting_interrupt.h"

namespace zorvial::engine::testing {
namespace drive_candidates_test {

std::string shown(const QueryError& error) { return error.to_error().display(); }

std::vector<uint64_t> sequences(const QueryPage& page) {
  std::vector<uint64_t> out;
  for (const PageRow& row : page.rows) out.push_back(row.sequence);
  return out;
}

// The ASSERT leaves this helper alone, so a wrong kind is recorded as a failure while the calling
// test goes on.
void expect_refusal(const QueryError& error, BudgetResource resource, uint64_t limit,
                    uint64_t attempted) {
  ASSERT_EQ(error.kind(), QueryError::Kind::BudgetExceeded) << shown(error);
  EXPECT_EQ(error.resource(), resource);
  EXPECT_EQ(error.limit(), limit);
  EXPECT_EQ(error.attempted(), attempted);
}

// Fixture whose queries hold their paging state between calls in query.page. Most tests fill
// page.carried by hand, which lets a page be served without rows in the collection and makes it
// visible what a call consumed.
class DriveCandidatesTest : public QueryFixture {
 protected:
  // A function that returns a value cannot use ASSERT, so a failed preparation is recorded and a
  // default query is returned in its place.
  PreparedQuery prepared(const QuerySpec& s) {
    auto query = prepare(s);
    EXPECT_TRUE(query) << refusal(query);
    return query ? std::move(*query) : PreparedQuery{};
  }
  // An unfiltered query in entity order over the empty collection, whose pages read no row.
  PreparedQuery entity_query(std::optional<uint64_t> limit = std::nullopt) {
    return prepared(spec({}, {OrderSpec::EntityId{}}, limit, DriverRequest::entities()));
  }
  // Carries winners for the rows 1..n in entity order (the next best last).
  void carry(PreparedQuery& query, uint64_t n, bool source_open = false) {
    // Pages take winners from the back, so counting down puts sequence 1 there: n = 3 stores 3, 2,
    // 1 and is served as 1, 2, 3.
    for (uint64_t sequence = n; sequence >= 1; --sequence) {
      Winner winner;
      winner.sequence = sequence;
      winner.collection = places_;
      query.page.carried.push_back(std::move(winner));
    }
    // An open source means that running out of carried winners does not prove the query is
    // finished, so the page that empties them is not marked done.
    query.page.source_open = source_open;
  }
  QResult<QueryPage> select_page(PreparedQuery& query, QueryBudget budget = {},
                                 const Interrupt* interrupt = nullptr) {
    return drive_candidates(query, budget, interrupt, DriveMember::select_run());
  }
};

TEST_F(DriveCandidatesTest, PageBoundsFollowTheLimitTheRowsReturnedAndTheMembersCap) {
  // Entity order over the entity walk delivers its order (not final); a scalar order does not.
  auto delivered = [&](std::optional<uint64_t> limit) { return entity_query(limit); };
  auto final_walk = [&](std::optional<uint64_t> limit) {
    return prepared(spec({}, {OrderSpec::Scalar{b_, 0}}, limit, DriverRequest::entities()));
  };
  struct Case {
    PreparedQuery query;
    uint64_t rows_returned;
    uint64_t cap;
    PageBounds bounds;
  };
  const uint64_t none = kBudgetUnlimited;
  std::vector<Case> cases;
  // The four bounds are, in order, what the limit leaves after the rows returned, that number cut
  // to the cap, the page plus one row but never more than is left, and, for a delivered order, the
  // third number again. Limit 8193 with cap 8192 gives 8193, 8192, 8193, 8193; after 8192 returned
  // rows 1 is left and all four are 1.
  cases.push_back({delivered(std::nullopt), 0, 8192, {none, 8192, 8193, 8193}});
  cases.push_back({delivered(8192), 0, 8192, {8192, 8192, 8192, 8192}});
  cases.push_back({delivered(8193), 0, 8192, {8193, 8192, 8193, 8193}});
  cases.push_back({delivered(8193), 8192, 8192, {1, 1, 1, 1}});
  // More rows returned than the limit allows leaves 0; the unsigned difference 10 - 12 must not
  // wrap.
  cases.push_back({delivered(10), 12, 8192, {0, 0, 0, 0}});
  // An order the walk does not deliver changes the last bound alone, to 116508 or to what is left
  // if that is less: 500 stays 500, while 200000 - 100 = 199900 is cut to 116508.
  cases.push_back({final_walk(std::nullopt), 0, 8192, {none, 8192, 8193, 116508}});
  cases.push_back({final_walk(500), 0, 8192, {500, 500, 500, 500}});
  cases.push_back({final_walk(200000), 100, 1024, {199900, 1024, 1025, 116508}});
  cases.push_back({delivered(std::nullopt), 0, kGqlPageCap, {none, 1, 2, 2}});
  cases.push_back({delivered(5), 4, kGqlPageCap, {1, 1, 1, 1}});
  for (Case& c : cases) {
    // page_bounds reads the count of returned rows from the query's page state, not from an
    // argument.
    c.query.page.rows_output = c.rows_returned;
    EXPECT_EQ(page_bounds(c.query, c.cap), c.bounds)
        << "limit " << c.query.limit.value_or(0) << " returned " << c.rows_returned << " cap "
        << c.cap;
  }
  EXPECT_EQ(DriveMember::select_run().page_cap(), 8192u);
  EXPECT_EQ(DriveMember::plan_explanation().page_cap(), 8192u);
  EXPECT_EQ(DriveMember::sql_compilation().page_cap(), 1024u);
  EXPECT_EQ(DriveMember::gql_runtime().page_cap(), 1u);
  // A paging cursor's cap is the size it was created with; the range of that size is checked when
  // a page is driven, as the paging cursor test below shows.
  EXPECT_EQ(DriveMember::paging_cursor(77).page_cap(), 77u);
}

TEST_F(DriveCandidatesTest, AReachedLimitGivesTheEmptyDonePageWithoutAStep) {
  PreparedQuery query = entity_query(10);
  query.page.rows_output = 10;
  carry(query, 3);
  CountingInterrupt cancelled;
  // The raised interrupt and the expired deadline would each fail a page that took a step, so
  // success here proves that the reached limit is tested before both.
  cancelled.raised = true;
  QueryBudget past;
  past.deadline = MonoClock::now() - std::chrono::seconds(1);
  auto page = select_page(query, past, &cancelled);
  ASSERT_TRUE(page) << shown(page.error());
  EXPECT_TRUE(page->rows.empty());
  EXPECT_TRUE(page->done);
  EXPECT_FALSE(page->approximation);
  EXPECT_EQ(page->driver, query.driver.summary());
  EXPECT_EQ(page->work, QueryWork{});
  EXPECT_EQ(cancelled.polls, 0u);
  // The winners stay where they were, since a page without rows consumes nothing.
  EXPECT_EQ(query.page.carried.size(), 3u);

  // This overload has no separate budget, interrupt or member: limits and interrupt come from the
  // caller's meter, whose counters must also stay at zero here.
  BudgetMeter caller(QueryBudget{}, &cancelled);
  auto gql = drive_candidates(query, caller);
  ASSERT_TRUE(gql) << shown(gql.error());
  EXPECT_TRUE(gql->done);
  EXPECT_EQ(caller.work(), QueryWork{});
}

TEST_F(DriveCandidatesTest, EveryMemberStopsAtTheInterruptAndTheDeadlineItCarries) {
  PreparedQuery query = entity_query();
  // Three winners are ready to be served, so without the interrupt or the deadline these calls
  // would have rows to return.
  carry(query, 3);
  CountingInterrupt cancelled;
  cancelled.raised = true;
  for (DriveMember member : {DriveMember::select_run(), DriveMember::plan_explanation(),
                             DriveMember::sql_compilation(), DriveMember::paging_cursor(5)}) {
    auto page = drive_candidates(query, QueryBudget{}, &cancelled, member);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().kind(), QueryError::Kind::Cancelled);
  }
  QueryBudget past;
  past.deadline = MonoClock::now() - std::chrono::seconds(1);
  for (DriveMember member : {DriveMember::select_run(), DriveMember::plan_explanation(),
                             DriveMember::sql_compilation(), DriveMember::paging_cursor(5)}) {
    // No interrupt is passed, which leaves the deadline as the sole reason to stop.
    auto page = drive_candidates(query, past, nullptr, member);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().resource(), BudgetResource::Deadline) << shown(page.error());
  }
  BudgetMeter interrupted(QueryBudget{}, &cancelled);
  auto gql = drive_candidates(query, interrupted);
  ASSERT_FALSE(gql);
  EXPECT_EQ(gql.error().kind(), QueryError::Kind::Cancelled);
  BudgetMeter late(past);
  gql = drive_candidates(query, late);
  ASSERT_FALSE(gql);
  EXPECT_EQ(gql.error().resource(), BudgetResource::Deadline) << shown(gql.error());
  // After ten stopped calls on the same query its paging state is unchanged, so a caller can go on
  // from the same row.
  EXPECT_EQ(query.page.carried.size(), 3u);
  EXPECT_EQ(query.page.rows_output, 0u);
}

TEST_F(DriveCandidatesTest, APagingCursorAsksForOneTo8192Rows) {
  PreparedQuery query = entity_query();
  // 9000 winners fill the largest page of 8192 and leave 808, from which the one-row page is then
  // served.
  carry(query, 9000);
  CountingInterrupt cancelled;
  cancelled.raised = true;  // the size is refused before any step
  for (uint64_t size : {uint64_t{0}, uint64_t{8193}}) {
    auto page =
        drive_candidates(query, QueryBudget{}, &cancelled, DriveMember::paging_cursor(size));
    ASSERT_FALSE(page);
    // A bad size is an input error, not a budget refusal, and it is reported ahead of the raised
    // interrupt.
    ASSERT_EQ(page.error().kind(), QueryError::Kind::Database);
    EXPECT_EQ(page.error().database().kind(), Error::Kind::InvalidInput);
    EXPECT_EQ(page.error().database().message(), "query page size requires 1..8192 rows");
  }
  EXPECT_EQ(cancelled.polls, 0u);
  for (uint64_t size : {uint64_t{8192}, uint64_t{1}}) {
    auto page = drive_candidates(query, QueryBudget{}, nullptr, DriveMember::paging_cursor(size));
    ASSERT_TRUE(page) << shown(page.error());
    EXPECT_EQ(page->rows.size(), size);
  }
}

TEST_F(DriveCandidatesTest, CarriedWinnersAreServedPageByPageWithoutRanking) {
  PreparedQuery query = entity_query();
  carry(query, 20000);
  std::vector<uint64_t> sizes;
  std::vector<bool> done;
  // Runs on across the calls, so a row repeated or skipped at a page boundary breaks the order as
  // well.
  uint64_t next = 1;
  bool in_order = true;
  for (int call = 0; call < 3; ++call) {
    auto page = select_page(query);
    ASSERT_TRUE(page) << shown(page.error());
    sizes.push_back(page->rows.size());
    done.push_back(page->done);
    for (uint64_t sequence : sequences(*page)) in_order = in_order && sequence == next++;
    // No candidate is charged, because the rows come from the carried winners and not from a new
    // walk.
    EXPECT_EQ(page->work.candidates, 0u);
  }
  // 20000 - 2 * 8192 = 3616 rows are left for the third page.
  EXPECT_EQ(sizes, (std::vector<uint64_t>{8192, 8192, 3616}));
  EXPECT_EQ(done, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(in_order);
  EXPECT_TRUE(query.page.carried.empty());
  EXPECT_EQ(query.page.rows_output, 20000u);
  // The resume position names the last row delivered, not the next one to read.
  ASSERT_TRUE(query.page.resume);
  EXPECT_EQ(query.page.resume->sequence, 20000u);

  // The walk that filled them may have stopped short of its end: the last page is not done.
  PreparedQuery open = entity_query();
  carry(open, 5, true);
  auto page = select_page(open);
  ASSERT_TRUE(page) << shown(page.error());
  EXPECT_EQ(page->rows.size(), 5u);
  EXPECT_FALSE(page->done);
}

TEST_F(DriveCandidatesTest, AFailedAssemblyLeavesTheCarriedWinnersAsTheyWere) {
  PreparedQuery query = entity_query();
  carry(query, 10);
  QueryBudget tight;
  // One byte is too little for a row, so the page fails after it has begun to take winners.
  tight.output_bytes = 1;
  auto failed = drive_candidates(query, tight, nullptr, DriveMember::paging_cursor(4));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().resource(), BudgetResource::OutputBytes) << shown(failed.error());
  ASSERT_EQ(query.page.carried.size(), 10u);
  // Index 0 holds 10 and index 9 holds 1, the order in which carry stored them; putting the page's
  // winners back in served order would show here.
  for (uint64_t i = 0; i < 10; ++i) EXPECT_EQ(query.page.carried[i].sequence, 10 - i);
  EXPECT_EQ(query.page.rows_output, 0u);
  EXPECT_FALSE(query.page.resume);

  // The same page asked for again starts at row 1, so the failure skipped nothing.
  auto retried = drive_candidates(query, QueryBudget{}, nullptr, DriveMember::paging_cursor(4));
  ASSERT_TRUE(retried) << shown(retried.error());
  EXPECT_EQ(sequences(*retried), (std::vector<uint64_t>{1, 2, 3, 4}));
}

TEST_F(DriveCandidatesTest, TheGqlMemberRunsOnWhatItsCallerHasLeftAndFoldsItsWorkBack) {
  // The page's output bytes alone, as a plain page reports them.
  PreparedQuery probe = entity_query();
  carry(probe, 1);
  // Measuring the bytes of one row lets the limits below be set to an exact number of rows.
  const uint64_t row_bytes = select_page(probe).value().work.output_bytes;
  ASSERT_GT(row_bytes, 0u);

  QueryBudget limits;
  // Together with the 100 bytes marked as used below, this leaves room for exactly one row.
  limits.output_bytes = 100 + row_bytes;
  limits.candidates = 50;
  BudgetMeter caller(limits);
  // The counters start above zero so that adding the page's work can be told from overwriting it.
  caller.work().output_bytes = 100;
  caller.work().candidates = 7;
  caller.work().membership_bytes = 4096;
  caller.work().rows_written = 3;
  PreparedQuery query = entity_query();
  carry(query, 3);
  auto page = drive_candidates(query, caller);
  ASSERT_TRUE(page) << shown(page.error());
  // This member's page holds one row, so the page is not done while two winners remain.
  EXPECT_EQ(sequences(*page), (std::vector<uint64_t>{1}));
  EXPECT_FALSE(page->done);
  EXPECT_EQ(page->work.output_bytes, row_bytes);
  EXPECT_EQ(caller.work().output_bytes, 100 + row_bytes);
  EXPECT_EQ(caller.work().candidates, 7u);
  EXPECT_EQ(caller.work().membership_bytes, 4096u);  // a peak, not a sum
  EXPECT_EQ(caller.work().rows_written, 3u);

  // Nothing is left: the page's refusal of its remainder (0) is the caller's of its limit.
  auto refused = drive_candidates(query, caller);
  ASSERT_FALSE(refused);
  // The page was given 0 bytes and tried row_bytes. Adding the 100 + row_bytes already used to
  // both numbers yields the caller's own limit and an attempt of 100 + 2 * row_bytes.
  expect_refusal(refused.error(), BudgetResource::OutputBytes, 100 + row_bytes,
                 100 + 2 * row_bytes);
  // A refused page adds nothing to the caller's counters and puts its winner back: three carried
  // less the one served leaves two.
  EXPECT_EQ(caller.work().output_bytes, 100 + row_bytes);
  EXPECT_EQ(query.page.carried.size(), 2u);

  // A caller that has used nothing of the refused resource sees the page's refusal unchanged.
  QueryBudget small;
  small.output_bytes = 1;
  BudgetMeter fresh(small);
  refused = drive_candidates(query, fresh);
  ASSERT_FALSE(refused);
  // With nothing used there is nothing to add, so the limit stays 1 and the attempt is the bytes
  // of one row.
  expect_refusal(refused.error(), BudgetResource::OutputBytes, 1, row_bytes);
}

TEST_F(DriveCandidatesTest, TheGqlSeedMemberFetchesBatchesOf256UnderTheSameBudgetRules) {
  // The byte counts below are multiples of this one measurement, which relies on the rows of these
  // queries all costing the same.
  PreparedQuery probe = entity_query();
  carry(probe, 1);
  const uint64_t row_bytes = select_page(probe).value().work.output_bytes;
  ASSERT_GT(row_bytes, 0u);

  // Batches of 256 in order, each page's work folded into the caller's counters.
  BudgetMeter caller(QueryBudget{});
  PreparedQuery query = entity_query();
  carry(query, 600);
  std::vector<uint64_t> sizes;
  std::vector<bool> done;
  uint64_t next = 1;
  bool in_order = true;
  for (int call = 0; call < 3; ++call) {
    auto page = drive_seed_candidates(query, caller);
    ASSERT_TRUE(page) << shown(page.error());
    sizes.push_back(page->rows.size());
    done.push_back(page->done);
    for (uint64_t sequence : sequences(*page)) in_order = in_order && sequence == next++;
  }
  // 600 - 2 * 256 = 88 rows remain for the last batch, which is done because carry left the source
  // closed.
  EXPECT_EQ(sizes, (std::vector<uint64_t>{256, 256, 88}));
  EXPECT_EQ(done, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(in_order);
  EXPECT_EQ(caller.work().output_bytes, 600 * row_bytes);

  // A page refused on the caller's remainder reports the caller's limit and its whole attempt.
  QueryBudget limits;
  // Room for 300 rows: the first batch uses 256 and leaves 44, so the second fails on its 45th
  // row. In the caller's terms that is 256 + 45 = 301 rows against 300.
  limits.output_bytes = 300 * row_bytes;
  BudgetMeter bounded(limits);
  PreparedQuery tight = entity_query();
  carry(tight, 600);
  auto first = drive_seed_candidates(tight, bounded);
  ASSERT_TRUE(first) << shown(first.error());
  EXPECT_EQ(first->rows.size(), 256u);
  auto refused = drive_seed_candidates(tight, bounded);
  ASSERT_FALSE(refused);
  expect_refusal(refused.error(), BudgetResource::OutputBytes, 300 * row_bytes, 301 * row_bytes);
  // The 44 rows that did fit in the refused batch are not charged, and all of its winners return:
  // 600 - 256 = 344.
  EXPECT_EQ(bounded.work().output_bytes, 256 * row_bytes);
  EXPECT_EQ(tight.page.carried.size(), 344u);

  // The interrupt reaches the page through the caller's meter.
  CountingInterrupt cancelled;
  cancelled.raised = true;
  BudgetMeter interrupted(QueryBudget{}, &cancelled);
  // Winners are still carried and this meter sets no limits, so the interrupt is what ends the
  // call.
  auto stopped = drive_seed_candidates(tight, interrupted);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), QueryError::Kind::Cancelled);
}

// Ranked pages over rows r1..r6 (sequences 1..6): a = i, b = 10 - i, at (10 + i / 100, 20).
class RankedDriveTest : public DriveCandidatesTest {
 protected:
  void SetUp() override {
    DriveCandidatesTest::SetUp();
    // The first coordinate moves away from 10 by 0.01 per row, so distance from (10, 20) ranks the
    // rows in sequence order, and queries by entity, by a and by distance can expect the same
    // list.
    for (int64_t i = 1; i <= 6; ++i) put("r" + std::to_string(i), i, 10 - i, 10 + i / 100.0, 20);
    commit();
  }
  // Every page of `query` through a paging cursor of `size` rows, until a page is done.
  std::vector<uint64_t> run(PreparedQuery& query, uint64_t size, QueryBudget budget = {}) {
    // Goes on from the query's current page state and does not reset it, so it can also finish a
    // query whose first pages were read elsewhere. The bound of 100 calls ends the test if no page
    // ever reports done, and a failed page ends the loop with the rows read so far.
    std::vector<uint64_t> rows;
    for (int call = 0; call < 100; ++call) {
      auto page = drive_candidates(query, budget, nullptr, DriveMember::paging_cursor(size));
      EXPECT_TRUE(page) << shown(page.error());
      if (!page) break;
      for (uint64_t sequence : sequences(*page)) rows.push_back(sequence);
      if (page->done) break;
    }
    return rows;
  }
};

TEST_F(RankedDriveTest, AKeptPlanRunAgainAfterAWriteReturnsEveryRowAgain) {
  PreparedQuery filtered = prepared(spec({range(a_, incl(1), incl(100))}, {OrderSpec::EntityId{}},
                                         std::nullopt, DriverRequest::entities()));
  // The entity walk drives the query, so the range on a is a residual filter with a membership
  // slot, which no page has filled yet.
  ASSERT_EQ(filtered.membership[0].tag(), MembershipState::Tag::Unbuilt);
  // The limit of 20 exceeds the seven rows there will be, so it cannot hide a missing one.
  PreparedQuery nearest = prepared(spec({}, {OrderSpec::Distance{loc_, 10, 20, 0}}, 20));
  ASSERT_TRUE(nearest.nearest);
  ASSERT_TRUE(begin_query_run(filtered));
  ASSERT_TRUE(begin_query_run(nearest));
  EXPECT_EQ(run(filtered, 4), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(run(nearest, 4), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));

  // The new row lies inside the range on a and, at 10.065, just beyond r6 at 10.06, so it comes
  // last in both results.
  put("r7", 7, 3, 10.065, 20);
  commit();
  for (PreparedQuery* query : {&filtered, &nearest}) {
    // Inserted by hand so that the check for an empty set below has something to clear.
    query->page.seen.insert(3);
    ASSERT_TRUE(begin_query_run(*query));
    EXPECT_EQ(query->page.rows_output, 0u);
    EXPECT_FALSE(query->page.resume);
    EXPECT_TRUE(query->page.carried.empty());
    EXPECT_TRUE(query->page.seen.empty());
  }
  // A set built during the first run would not contain row 7, so the slot has to return to unbuilt
  // for the second run to find it.
  EXPECT_EQ(filtered.membership[0].tag(), MembershipState::Tag::Unbuilt);
  EXPECT_EQ(nearest.nearest->examined, 0u);
  EXPECT_EQ(run(filtered, 4), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(run(nearest, 4), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(RankedDriveTest, AResidualRangeOverItsPostingsBudgetIsAnsweredRowByRow) {
  PreparedQuery query = prepared(spec({range(a_, incl(2), incl(4))}, {OrderSpec::EntityId{}},
                                      std::nullopt, DriverRequest::entities()));
  QueryBudget tight;
  // The range matches three postings, for a = 2, 3 and 4, so a budget of one cannot hold the set.
  // The slot becomes Overflow instead of failing the page, and the filter is then tested on each
  // row the walk meets.
  tight.scalar_postings = 1;
  auto page = drive_candidates(query, tight, nullptr, DriveMember::select_run());
  ASSERT_TRUE(page) << shown(page.error());
  EXPECT_EQ(query.membership[0].tag(), MembershipState::Tag::Overflow);
  EXPECT_EQ(sequences(*page), (std::vector<uint64_t>{2, 3, 4}));
  EXPECT_TRUE(page->done);
}

TEST_F(RankedDriveTest, AFailedNearestPageLeavesTheRingWhereTheLastGoodPageDid) {
  PreparedQuery control = prepared(spec({}, {OrderSpec::Distance{loc_, 10, 20, 0}}, 6));
  // The same query read in pages of two without a failure gives the order that the interrupted run
  // must reproduce.
  const std::vector<uint64_t> expected = run(control, 2);
  ASSERT_EQ(expected.size(), 6u);

  PreparedQuery query = prepared(spec({}, {OrderSpec::Distance{loc_, 10, 20, 0}}, 6));
  auto first = drive_candidates(query, QueryBudget{}, nullptr, DriveMember::paging_cursor(2));
  ASSERT_TRUE(first) << shown(first.error());
  ASSERT_TRUE(query.nearest);
  // A copy, because the failing call works on query.nearest itself and the comparison needs the
  // state from before it.
  const RingSearch before = *query.nearest;
  QueryBudget tight;
  tight.output_bytes = 1;
  auto failed = drive_candidates(query, tight, nullptr, DriveMember::paging_cursor(2));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().resource(), BudgetResource::OutputBytes) << shown(failed.error());
  ASSERT_TRUE(query.nearest);
  // Had the search kept the progress of the failed page, the rows it had passed would be missing
  // from the next one.
  EXPECT_EQ(query.nearest->read_position, before.read_position);
  EXPECT_EQ(query.nearest->examined, before.examined);
  EXPECT_EQ(query.nearest->delivery, before.delivery);
  EXPECT_EQ(query.nearest->scanned.size(), before.scanned.size());
  EXPECT_EQ(query.nearest->ring_radius, before.ring_radius);
  std::vector<uint64_t> rows = sequences(*first);
  // The first good page followed by the rest must equal the control, which shows that no row was
  // lost or returned twice.
  for (uint64_t sequence : run(query, 2)) rows.push_back(sequence);
  EXPECT_EQ(rows, expected);
}

// Two traversals beside a Scalar driver: r1 -> r2, r3, r4 and r2, r3 -> r5, so the rows both
// reach are r2 and r3.
TEST_F(RankedDriveTest, EveryRankedPageWalksEveryTraversal) {
  ASSERT_TRUE(admit_graph_feature(db()));
  for (uint64_t to : {2, 3, 4})
    ASSERT_TRUE(
        link(db(), EntityId{places_, 1}, "knows", EntityId{places_, to}, JsonValue::object({})));
  for (uint64_t from : {2, 3})
    ASSERT_TRUE(
        link(db(), EntityId{places_, from}, "knows", EntityId{places_, 5}, JsonValue::object({})));
  commit();
  // Direction 0 follows links from their source and 1 follows them back, so the walk from r1
  // reaches r2, r3, r4 and the walk from r5 reaches r2, r3. With both hop bounds at 1 just the
  // direct neighbours count, and the limits of 100 are far from being met.
  auto traversal = [&](uint64_t start, uint8_t direction) {
    FilterSpec::Traversal walk;
    walk.settings.start = EntityId{places_, start};
    walk.settings.min_hops = 1;
    walk.settings.max_hops = 1;
    walk.settings.max_visited = 100;
    walk.settings.max_edge_work = 100;
    walk.settings.max_results = 100;
    walk.settings.direction = direction;
    return FilterSpec{std::move(walk)};
  };
  // Naming filter 0 as the driver makes the range produce the candidates, all six rows, and leaves
  // both traversals as filters on them.
  PreparedQuery query =
      prepared(spec({range(a_, incl(0), incl(100)), traversal(1, 0), traversal(5, 1)},
                    {OrderSpec::Scalar{a_, 0}}, std::nullopt, DriverRequest::filter(0)));
  ASSERT_EQ(query.driver.kind(), CandidateDriverKind::Scalar);
  std::vector<uint64_t> rows;
  // Pages of one row force several calls, and each of them must charge both walks again: a walk
  // kept from an earlier page would bring the count below 7.
  for (int call = 0; call < 3; ++call) {
    auto page = drive_candidates(query, QueryBudget{}, nullptr, DriveMember::paging_cursor(1));
    ASSERT_TRUE(page) << shown(page.error());
    for (uint64_t sequence : sequences(*page)) rows.push_back(sequence);
    // Each walk charges its start row and the rows it reached: 1 + 3 and 1 + 2.
    EXPECT_EQ(page->work.graph_visited, 7u) << "page " << call;
    if (page->done) break;
  }
  EXPECT_EQ(rows, (std::vector<uint64_t>{2, 3}));
}

// Sets too large to hold, over hand-written postings of 1,048,577 rows in a span whose bitmap
// passes 8 MiB: a page refuses a boolean filter's and a traversal node predicate's.
class DriveMembershipTest : public MembershipLeafTest {
 protected:
  // Builds the query by hand instead of preparing a spec, with the entity walk as driver so that
  // the filter is left to its membership slot.
  PreparedQuery query(QueryFilter filter, bool unbuilt) {
    PreparedQuery q;
    q.context = &db();
    q.collection = things_;
    q.driver = DriverPlan{DriverPlan::Entities{}};
    q.order = QueryOrder{QueryOrder::EntityId{}};
    // The slots are made from the filter before it is moved into the query below; the other order
    // would read a moved-from filter.
    q.membership = new_membership_slots(std::span(&filter, 1));
    if (unbuilt) q.membership[0] = MembershipState::unbuilt();
    q.filters.push_back(std::move(filter));
    return q;
  }
};

TEST_F(DriveMembershipTest, APageRefusesABooleanSetOrANodePredicateSetItCannotHold) {
  // A bitmap of 67108864 bits takes exactly 8388608 bytes, or 8 MiB. One more bit needs another
  // byte, hence the attempt of 8388609 expected below.
  set_span(67108865);
  IndexDescriptor scalar;
  scalar.id = IndexId{900};
  scalar.collection = things_;
  scalar.kind = Kind{Kind::Int};
  JsonValue five(int64_t{5});
  const std::vector<uint8_t> key = *scalar_value_key(Kind{Kind::Int}, &five);
  for (uint64_t s = 1; s <= 1048577; ++s) {
    raw_put(posting_key(scalar.id, key, s));
    // Commits in batches of 65536 rows: sixteen batches cover 1048576, and the commit after the
    // loop takes the one row left.
    if (s % 65536 == 0) commit();
  }
  commit();
  // Both ends include the same key, so the range matches the value 5 alone, which is the key of
  // every posting written above.
  const ScalarKeyPredicate fives =
      ScalarKeyPredicate::range(KeyBound::included(key), KeyBound::included(key));

  PreparedQuery boolean =
      query(QueryFilter(QueryFilter::Boolean{{BooleanSet::Scalar{scalar, fives}}, "set"}), true);
  auto refused = drive_candidates(boolean, QueryBudget{}, nullptr, DriveMember::select_run());
  ASSERT_FALSE(refused);
  // The boolean set is refused for the size of its bitmap, not for its number of postings. The
  // page fails outright here, unlike the plain range filter over its postings budget, which falls
  // back to testing rows.
  expect_refusal(refused.error(), BudgetResource::MembershipBytes, 8388608, 8388609);

  QueryFilter::Traversal walk;
  // The same scalar predicate, now applied to the nodes of a traversal, is held to a count of
  // postings: 1048576 are allowed and the next one is refused.
  walk.node_predicates.push_back(NodePredicate::of(NodePredicate::Scalar{scalar, fives}));
  PreparedQuery node = query(QueryFilter(std::move(walk)), false);
  refused = drive_candidates(node, QueryBudget{}, nullptr, DriveMember::select_run());
  ASSERT_FALSE(refused);
  expect_refusal(refused.error(), BudgetResource::ScalarPostings, 1048576, 1048577);
}

}  // namespace drive_candidates_test
}  // namespace zorvial::engine::testing
