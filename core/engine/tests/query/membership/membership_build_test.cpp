// The membership build of a prepared query: its three passes, what a second page of the same
// execution builds (nothing), the Overflow and budget refusals of each pass, the account the
// boolean filters share, the plan breaches that panic, and the reset that starts an execution
// over a newer snapshot.
#include "core/engine/src/query/membership/membership_build.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/tests/query/membership_leaf_fixture.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {
namespace membership_build_test {

using Form = MembershipSet::Form;
using Tag = MembershipState::Tag;

// Builds the membership sets of prepared queries and checks slot states, members and charges.
// `query` assembles a plan by hand with one slot per filter: Unbuilt marks a set to build,
// Ineligible a filter without one, and a traversal's node predicates carry their own state inside
// the filter. `build` runs the passes with a fresh meter, node predicates first, then boolean
// filters, then the residual scalar and point filters. Building the same query again stands for
// its next page, and reset_membership_sets stands between two executions.
constexpr IndexId kScalar{900};

class MembershipBuildTest : public MembershipLeafTest {
 protected:
  void SetUp() override {
    MembershipLeafTest::SetUp();
    // The same id that scalar_posting writes under, so the filters read the postings the tests put
    // there.
    scalar_.id = kScalar;
    scalar_.collection = things_;
    scalar_.kind = Kind{Kind::Int};
  }
  static std::vector<uint8_t> int_key(int64_t v) {
    JsonValue value(v);
    return *scalar_value_key(Kind{Kind::Int}, &value);
  }
  void scalar_posting(int64_t v, uint64_t sequence) {
    // Writes the index entry alone, without an entity row, since these builds work from the
    // postings.
    raw_put(posting_key(kScalar, int_key(v), sequence));
  }
  // Both ends are included, so a single value is written as between(5, 5). An equality predicate
  // would not do for the node predicates, because it is probed node by node and has no set to
  // build.
  ScalarKeyPredicate between(int64_t lo, int64_t hi) const {
    return ScalarKeyPredicate::range(KeyBound::included(int_key(lo)),
                                     KeyBound::included(int_key(hi)));
  }
  QueryFilter scalar(int64_t lo, int64_t hi) const {
    return QueryFilter::scalar(scalar_, between(lo, hi));
  }
  static QueryFilter boolean(BooleanSet set) {
    return QueryFilter(QueryFilter::Boolean{std::move(set), "set"});
  }
  BooleanSet scalar_leaf(int64_t lo, int64_t hi) const {
    return {BooleanSet::Scalar{scalar_, between(lo, hi)}};
  }
  static BooleanSet ids(Seqs sequences) {
    return {BooleanSet::Ids{std::make_shared<const Seqs>(std::move(sequences))}};
  }
  // A traversal whose one node predicate is the range [lo, hi] over the scalar index.
  QueryFilter traversal(int64_t lo, int64_t hi, uint64_t position) const {
    QueryFilter::Traversal t;
    t.position = position;
    t.node_predicates.push_back(NodePredicate::of(NodePredicate::Scalar{scalar_, between(lo, hi)}));
    return QueryFilter(std::move(t));
  }
  // A query over "things" with the given filters and slots (Unbuilt where `unbuilt` is set).
  PreparedQuery query(std::vector<QueryFilter> filters, std::vector<bool> unbuilt) {
    PreparedQuery q;
    q.context = &db();
    q.collection = things_;
    q.driver = DriverPlan{DriverPlan::Entities{}};
    q.order = QueryOrder{QueryOrder::EntityId{}};
    // The slots are derived from the filters, so this has to come before `filters` is moved into
    // the query.
    q.membership = new_membership_slots(filters);
    for (size_t i = 0; i < unbuilt.size(); ++i)
      if (unbuilt[i]) q.membership[i] = MembershipState::unbuilt();
    q.filters = std::move(filters);
    return q;
  }
  QResult<void> build(PreparedQuery& q, QueryBudget budget = {}) {
    return build_membership_sets(q, fresh_meter(budget));
  }
  static const NodePredicate& node_predicate(const PreparedQuery& q, size_t position) {
    return q.filters[position].as_traversal().node_predicates[0];
  }
  static Seqs members_of(const MembershipState& state) {
    EXPECT_NE(state.set(), nullptr);
    // The EXPECT above records a failure but does not stop, so a state without a set is checked
    // again before it is dereferenced.
    return state.set() ? members(*state.set()) : Seqs{};
  }
  // `attempted` is the total the refused charge would have reached, not the size of that charge.
  static void expect_refusal(const QResult<void>& r, BudgetResource resource, uint64_t limit,
                             uint64_t attempted) {
    ASSERT_FALSE(r.has_value());
    ASSERT_EQ(r.error().kind(), QueryError::Kind::BudgetExceeded);
    EXPECT_EQ(r.error().resource(), resource);
    EXPECT_EQ(r.error().limit(), limit);
    EXPECT_EQ(r.error().attempted(), attempted);
  }

  IndexDescriptor scalar_;
};

TEST_F(MembershipBuildTest, AQueryWithNothingMarkedReadsNothing) {
  set_span(100);
  PreparedQuery q = query({scalar(1, 2), QueryFilter::point(PointFilter::bbox(0, 1, 0, 1), point_)},
                          {false, false});
  ASSERT_TRUE(build(q));
  EXPECT_EQ(steps_.polls, 0u);
  EXPECT_EQ(meter_->work(), QueryWork{});
  EXPECT_EQ(q.membership[0].tag(), Tag::Ineligible);
}

TEST_F(MembershipBuildTest, EveryPassBuildsItsSetsOnceAndASecondPageBuildsNothing) {
  set_span(100);
  scalar_posting(3, 2);
  scalar_posting(4, 5);
  scalar_posting(9, 7);
  point(3, 10, 10);
  point(8, 50, 50);
  // One filter of each kind. Scalar values 3 and 4 belong to sequences 2 and 5, value 9 to
  // sequence 7, and just the point of sequence 3 lies inside the box.
  PreparedQuery q =
      query({scalar(3, 4), boolean({BooleanSet::Union{{ids({1, 9}), scalar_leaf(9, 9)}}}),
             QueryFilter::point(PointFilter::bbox(0, 20, 0, 20), point_),
             QueryFilter::scalar(scalar_, ScalarKeyPredicate::eq(int_key(3))), traversal(3, 9, 4)},
            {true, true, true, false, false});
  ASSERT_TRUE(build(q)) << "first page";
  EXPECT_EQ(members_of(q.membership[0]), (Seqs{2, 5}));
  // The union merges the listed ids 1 and 9 with sequence 7 from the index, in ascending order.
  EXPECT_EQ(members_of(q.membership[1]), (Seqs{1, 7, 9}));
  EXPECT_EQ(members_of(q.membership[2]), (Seqs{3}));
  EXPECT_EQ(q.membership[3].tag(), Tag::Ineligible);
  // The traversal's own slot stays Ineligible. What is built for it is the set of its node
  // predicate, which covers the values 3 to 9.
  EXPECT_EQ(q.membership[4].tag(), Tag::Ineligible);
  EXPECT_EQ(members_of(node_predicate(q, 4).state), (Seqs{2, 5, 7}));
  // The boolean walk's peak, not the residual sets, which are not charged to the account.
  EXPECT_GT(counter(BudgetResource::MembershipBytes), 0u);
  EXPECT_LT(counter(BudgetResource::MembershipBytes), 100u);
  // The residual filter reads two postings and its end, the boolean leaf one and its end, the node
  // predicate three and its end: 9 in total.
  EXPECT_EQ(counter(BudgetResource::ScalarPostings), 3u + 2u + 4u);  // each pass reads its end
  // Remembers where the members are stored, since a set rebuilt with equal contents would pass a
  // comparison of values.
  const uint64_t* kept = q.membership[0].set()->sequences().data();

  scalar_posting(3, 6);  // not seen within the execution
  ASSERT_TRUE(build(q)) << "second page";
  EXPECT_EQ(steps_.polls, 0u);
  EXPECT_EQ(meter_->work(), QueryWork{});
  // The same address shows that the set was kept and not built again.
  EXPECT_EQ(q.membership[0].set()->sequences().data(), kept);
  EXPECT_EQ(members_of(q.membership[0]), (Seqs{2, 5}));
}

TEST_F(MembershipBuildTest, OnlyResidualSetsAbsorbAPostingsRefusal) {
  set_span(100);
  for (uint64_t s = 1; s <= 5; ++s) scalar_posting(5, s);
  point(3, 10, 10);
  point(4, 11, 11);
  QueryBudget tight;
  // Five postings match and two may be read; for the points, two match and one may be read. Both
  // residual sets must stop early.
  tight.scalar_postings = 2;
  tight.spatial_postings = 1;

  PreparedQuery residual = query(
      {scalar(5, 5), QueryFilter::point(PointFilter::bbox(0, 20, 0, 20), point_)}, {true, true});
  ASSERT_TRUE(build(residual, tight));
  // The refusal is turned into a state: the build succeeds and the slot records that no set could
  // be made.
  EXPECT_EQ(residual.membership[0].tag(), Tag::Overflow);
  EXPECT_EQ(residual.membership[1].tag(), Tag::Overflow);
  // The counter rests at the limit, because the refused read is not added.
  EXPECT_EQ(counter(BudgetResource::ScalarPostings), 2u);
  EXPECT_EQ(counter(BudgetResource::SpatialPostings), 1u);

  // In a boolean filter or a node predicate the refusal ends the build; what an earlier pass
  // built stays, what a later one would build stays Unbuilt.
  PreparedQuery later =
      query({traversal(5, 5, 0), boolean(scalar_leaf(5, 5)), scalar(5, 5)}, {false, true, true});
  QueryBudget seven;
  // The node predicate reads 5 postings and its end, which makes 6. The boolean filter takes the
  // 7th and is refused at the 8th.
  seven.scalar_postings = 7;
  expect_refusal(build(later, seven), BudgetResource::ScalarPostings, 7, 8);
  EXPECT_EQ(members_of(node_predicate(later, 0).state), (Seqs{1, 2, 3, 4, 5}));
  EXPECT_EQ(later.membership[1].tag(), Tag::Unbuilt);
  EXPECT_EQ(later.membership[2].tag(), Tag::Unbuilt);
  // The node set from the failed build is kept and costs nothing now, so the boolean filter has
  // the budget of 2 to itself and fails at the 3rd posting.
  expect_refusal(build(later, tight), BudgetResource::ScalarPostings, 2, 3);
  // A build that failed can simply be run again: it picks up at the slots still Unbuilt.
  ASSERT_TRUE(build(later));
  EXPECT_EQ(members_of(later.membership[1]), (Seqs{1, 2, 3, 4, 5}));

  PreparedQuery node = query({traversal(5, 5, 0)}, {false});
  expect_refusal(build(node, tight), BudgetResource::ScalarPostings, 2, 3);
  EXPECT_EQ(node_predicate(node, 0).state.tag(), Tag::Unbuilt);

  // A refusal of another kind is never absorbed.
  PreparedQuery cancelled = query({scalar(5, 5)}, {true});
  // The meter is made here and not through `build`, so that the cancellation can be raised between
  // making the meter and starting the build.
  BudgetMeter& meter = fresh_meter();
  steps_.raised = true;
  auto stopped = build_membership_sets(cancelled, meter);
  // Lowered before the assertions, so that a failing one cannot leave the flag raised.
  steps_.raised = false;
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), QueryError::Kind::Cancelled);
  // Unbuilt and not Overflow: a cancelled build says nothing about the size of the set, and a
  // later page can still build it.
  EXPECT_EQ(cancelled.membership[0].tag(), Tag::Unbuilt);
}

TEST_F(MembershipBuildTest, SetsTooLargeToHoldOverflowOrRefuseByPass) {
  // 67108865 bits need 8388609 bytes, one more than 8 MiB (8388608). At 8 bytes an entry, the
  // sorted form reaches the same limit at 1048576 members.
  set_span(67108865);  // a bitmap past 8 MiB: at most 1,048,576 sorted entries
  // One posting more than the sorted form can hold, so neither form fits.
  for (uint64_t s = 1; s <= 1048577; ++s) {
    scalar_posting(5, s);
    // Commits in batches of 65536. The last posting falls outside the sixteenth batch and is
    // committed after the loop.
    if (s % 65536 == 0) commit();
  }
  commit();

  PreparedQuery residual = query({scalar(5, 5)}, {true});
  ASSERT_TRUE(build(residual));
  EXPECT_EQ(residual.membership[0].tag(), Tag::Overflow);

  PreparedQuery in_boolean = query({boolean(scalar_leaf(5, 5))}, {true});
  // The attempted figure is the size of the bitmap, one byte past the limit.
  expect_refusal(build(in_boolean), BudgetResource::MembershipBytes, 8388608, 8388609);
  EXPECT_EQ(in_boolean.membership[0].tag(), Tag::Unbuilt);

  PreparedQuery node = query({traversal(5, 5, 0)}, {false});
  expect_refusal(build(node), BudgetResource::ScalarPostings, 1048576, 1048577);
  // The build fails, yet the state is Overflow. After a refusal by the query's own budget the
  // predicate stays Unbuilt instead.
  EXPECT_EQ(node_predicate(node, 0).state.tag(), Tag::Overflow);
}

TEST_F(MembershipBuildTest, BooleanFiltersShareOneAccount) {
  set_span(2000000);
  Seqs big(600000);
  // The odd numbers from 1 to 1199999, ascending and within the span of 2000000.
  for (uint64_t i = 0; i < big.size(); ++i) big[i] = 2 * i + 1;
  // 600000 entries at 8 bytes are 4800000 bytes: one such list fits in 8388608, two together need
  // 9600000.
  const uint64_t big_bytes = 8 * big.size();

  PreparedQuery two = query({boolean(ids(big)), boolean(ids(big))}, {true, true});
  expect_refusal(build(two), BudgetResource::MembershipBytes, 8388608, 2 * big_bytes);
  // The first filter's set stays in the account while the second is built. The refused charge is
  // not added to the counter.
  EXPECT_EQ(counter(BudgetResource::MembershipBytes), big_bytes);
  EXPECT_EQ(two.membership[0].tag(), Tag::Sorted);
  EXPECT_EQ(two.membership[1].tag(), Tag::Unbuilt);

  // The counter is the larger peak, not the sum; the next page's account starts empty.
  PreparedQuery small_first = query({boolean(ids({1, 2})), boolean(ids(big))}, {true, true});
  ASSERT_TRUE(build(small_first));
  // The two small ids take 16 bytes, which are still held when the big list is charged.
  EXPECT_EQ(counter(BudgetResource::MembershipBytes), 16u + big_bytes);
  // The first slot is already Sorted and is not charged again, so the second list now fits by
  // itself.
  ASSERT_TRUE(build(two));
  EXPECT_EQ(counter(BudgetResource::MembershipBytes), big_bytes);
}

TEST_F(MembershipBuildTest, PlanBreachesPanic) {
  set_span(100);
  PreparedQuery short_slots = query({scalar(1, 2), scalar(3, 4)}, {false, false});
  // One slot for two filters. A slot must exist for each filter, marked or not.
  short_slots.membership.pop_back();
  EXPECT_THROW((void)build(short_slots), kernel::Panic);
  // A JSON equality is not one of the filters a set is built for, so marking its slot Unbuilt
  // contradicts the plan.
  PreparedQuery json =
      query({QueryFilter(QueryFilter::JsonEq{"v", JsonValue(int64_t{1})})}, {true});
  EXPECT_THROW((void)build(json), kernel::Panic);
}

TEST_F(MembershipBuildTest, AResetReturnsEveryBuiltSlotToUnbuilt) {
  set_span(100);
  scalar_posting(3, 2);
  PreparedQuery q = query({scalar(3, 3), traversal(3, 3, 1), boolean(ids({4})),
                           QueryFilter::scalar(scalar_, ScalarKeyPredicate::eq(int_key(3)))},
                          {true, false, true, false});
  ASSERT_TRUE(build(q));
  scalar_posting(3, 9);
  // Without the reset, the posting just written would stay unseen, as on a second page.
  reset_membership_sets(q);
  EXPECT_EQ(q.membership[0].tag(), Tag::Unbuilt);
  // Slots that had no set stay Ineligible: a reset does not mark new work.
  EXPECT_EQ(q.membership[1].tag(), Tag::Ineligible);
  EXPECT_EQ(q.membership[2].tag(), Tag::Unbuilt);
  EXPECT_EQ(q.membership[3].tag(), Tag::Ineligible);
  // This state sits inside the filter and not in `membership`, so the reset has to reach into the
  // traversals too.
  EXPECT_EQ(node_predicate(q, 1).state.tag(), Tag::Unbuilt);
  ASSERT_TRUE(build(q));
  EXPECT_EQ(members_of(q.membership[0]), (Seqs{2, 9}));
  EXPECT_EQ(members_of(node_predicate(q, 1).state), (Seqs{2, 9}));
}

// A prepared query run as its executions would run it: built on the first page, kept through
// the next, reset when the next execution starts after a write.
class PreparedMembershipTest : public QueryFixture {};

TEST_F(PreparedMembershipTest, ANewExecutionSeesAWriteThatTheLastOneDidNot) {
  put("k1", 12, 0, 0, 0, "red");
  put("k2", 30, 0, 0, 0, "blue");
  put("k3", 15, 0, 0, 0, "green");
  commit();
  // The first filter takes `a_` from 10 to 20. The second accepts a row whose nick matches "red"
  // or whose `b_` is 5.
  std::vector<FilterSpec> filters{
      range(a_, incl(10), incl(20)),
      FilterSpec{FilterSpec::Union{
          {FilterSpec::text(nick_, "red", TextMode::Any), range(b_, incl(5), incl(5))}}}};
  auto prepared =
      prepare(spec(filters, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::entities()));
  ASSERT_TRUE(prepared) << refusal(prepared);
  PreparedQuery& q = *prepared;
  ASSERT_EQ(q.membership[0].tag(), Tag::Unbuilt);
  ASSERT_EQ(q.membership[1].tag(), Tag::Unbuilt);

  auto run_page = [&]() {
    // A meter for each page, as the budget is counted anew while the sets stay in the query.
    BudgetMeter meter{QueryBudget{}};
    auto built = build_membership_sets(q, meter);
    EXPECT_TRUE(built) << built.error().to_error().display();
  };
  // Harmless on slots that are still Unbuilt, so an execution can reset without knowing whether it
  // is the first.
  reset_membership_sets(q);
  run_page();
  // Asks the set about each sequence instead of reading its members, so the check does not depend
  // on the form of the set. A missing answer counts as no.
  auto sequences = [](const MembershipState& state) {
    Seqs members;
    for (uint64_t sequence = 1; sequence <= 8; ++sequence)
      if (state.contains(sequence).value_or(false)) members.push_back(sequence);
    return members;
  };
  // The values 12 and 15 lie in the range, 30 does not. In the union just k1 matches, by its nick.
  EXPECT_EQ(sequences(q.membership[0]), (Seqs{1, 3}));
  EXPECT_EQ(sequences(q.membership[1]), (Seqs{1}));

  // Not a "red" row: the prepared text query holds the term statistics of its preparation.
  put("k4", 11, 5, 0, 0, "crimson");
  commit();
  run_page();  // the same execution's next page
  EXPECT_EQ(sequences(q.membership[0]), (Seqs{1, 3}));
  EXPECT_EQ(sequences(q.membership[1]), (Seqs{1}));

  reset_membership_sets(q);  // the next execution
  run_page();
  // k4 enters the range by its value 11, and the union by its `b_` of 5 and not by its nick.
  EXPECT_EQ(sequences(q.membership[0]), (Seqs{1, 3, 4}));
  EXPECT_EQ(sequences(q.membership[1]), (Seqs{1, 4}));
}

}  // namespace membership_build_test
}  // namespace zorvial::engine::testing
