/*
 * Runs filter lists against single candidates and checks both the answer and what it cost. A test
 * stores rows with put or put_doc, wraps an entity id in a candidate and passes it with the
 * filters to admits; answer then turns the result into text, so admissions, rejections and errors
 * compare alike. What the driver already knows travels along as a satisfied position, a carried
 * record, walk data, membership slots or traversal frontiers. The counts from work() and
 * interrupt_.polls add up over the calls of one test, so later expectations are running totals
 * until the test assigns a new meter.
 */
#include "core/engine/src/query/filter/candidate_filter.h"

#include <gtest/gtest.h>

#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/tests/query/filter_fixture.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine::testing {
namespace candidate_filter_test {

class CandidateFilterTest : public FilterFixture {
 protected:
  // Names the field directly instead of going through an index descriptor, so this filter has to
  // be answered from the row.
  QueryFilter json_eq(const std::string& field, JsonValue value) {
    return QueryFilter(QueryFilter::JsonEq{field, std::move(value)});
  }
  // Binds the filter to the index loc_. The point carried by a walk counts for this filter when
  // the walk names the same index.
  QueryFilter point_filter(PointFilter filter) {
    return QueryFilter::point(filter, descriptor(loc_));
  }
};

TEST_F(CandidateFilterTest, AnEmptyListAdmitsWithoutAStepAndTheDriversOwnFilterCostsOne) {
  EntityId row = put("r", 1, 2);
  EXPECT_EQ(answer(admits({}, candidate(row))), "admitted");
  EXPECT_EQ(interrupt_.polls, 0u);

  // Position 0 is declared as already met by the driver. The filter asks for a = 9 while the row
  // holds 1, so admission proves that the condition was not evaluated; the position still costs
  // one poll, which takes the total from 0 to 1.
  Candidate walked = candidate(row);
  walked.satisfied_filter = 0;
  EXPECT_EQ(answer(admits({scalar_eq(a_, 9)}, walked)), "admitted");
  EXPECT_EQ(interrupt_.polls, 1u);
  EXPECT_EQ(work(), QueryWork{});
}

TEST_F(CandidateFilterTest, TwoFiltersThatReadTheRowShareOnePrimaryRead) {
  EntityId row = put("r", 1, 2);
  // The row holds a = 1 and b = 2, and 2.0 matches the stored 2 by value. Neither filter can be
  // settled without the row.
  const std::vector<QueryFilter> filters = {scalar_eq(a_, 1), json_eq("b", JsonValue(2.0))};
  EXPECT_EQ(answer(admits(filters, candidate(row))), "admitted");
  EXPECT_EQ(work().primary_reads, 1u);
  // Decodes count field reads, one for each filter, even though both come from the same fetched
  // record.
  EXPECT_EQ(work().row_decodes, 2u);
  // Two positions, and the read's charge.
  EXPECT_EQ(interrupt_.polls, 3u);
  // The fetched record stays in the slot, which is how the second filter finds it without another
  // read.
  ASSERT_TRUE(row_slot_.has_value());
  EXPECT_EQ(row_slot_->record, record(row));

  // A record the driver carried is taken instead of a read.
  EXPECT_EQ(answer(admits(filters, candidate(row), {}, record(row))), "admitted");
  // Reads stay at 1 because the record was supplied; decoding is still charged, so the count goes
  // from 2 to 4.
  EXPECT_EQ(work().primary_reads, 1u);
  EXPECT_EQ(work().row_decodes, 4u);
}

TEST_F(CandidateFilterTest, TheFirstRejectionEndsTheTest) {
  EntityId row = put("r", 1, 2);
  EXPECT_EQ(answer(admits({json_eq("a", JsonValue(int64_t{5})), json_eq("b", JsonValue(2.0))},
                          candidate(row))),
            "rejected");
  // The row's a is 1, so the first filter fails. The second would pass, and a count of 1 shows
  // that its field was not decoded.
  EXPECT_EQ(work().row_decodes, 1u);
}

TEST_F(CandidateFilterTest, ACandidateWithoutARowIsCorruptNotARejection) {
  put("r", 1, 2);
  // Sequence 999 was not stored. The filter needs the row, and its absence is reported as an error
  // so that a broken index entry is not mistaken for an ordinary non-match.
  EXPECT_EQ(
      answer(admits({json_eq("a", JsonValue(int64_t{1}))}, candidate(EntityId{places_, 999}))),
      "Corrupt(\"query candidate points to a missing entity\")");
}

TEST_F(CandidateFilterTest, APrimaryReadOverTheLimitIsRefused) {
  EntityId row = put("r", 1, 2);
  // The limit must be lowered before the meter is built from it, and the new meter needs the
  // interrupt passed again.
  budget_.primary_reads = 0;
  meter_ = BudgetMeter(budget_, &interrupt_);
  // The raw result is kept here because the error's kind and resource are checked, not its text.
  QResult<bool> refused = admits({json_eq("a", JsonValue(int64_t{1}))}, candidate(row));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::PrimaryReads);
  // The charge is refused before it is counted, so the total stays at the limit of 0.
  EXPECT_EQ(work().primary_reads, 0u);
}

TEST_F(CandidateFilterTest, AProbeMarkedEqualityIsAnsweredByItsPostingUntilARowIsAtHand) {
  EntityId one = put("one", 1, 2);
  EntityId two = put("two", 2, 2);
  // The third argument marks the equality as answerable by probing the index.
  const std::vector<QueryFilter> probed = {scalar_eq(a_, 1, true)};
  EXPECT_EQ(answer(admits(probed, candidate(one))), "admitted");
  EXPECT_EQ(answer(admits(probed, candidate(two))), "rejected");
  // A probe costs one posting whether it hits or misses: one for the match, one for the row with a
  // = 2.
  EXPECT_EQ(work().scalar_postings, 2u);
  EXPECT_EQ(work().primary_reads, 0u);
  EXPECT_EQ(work().row_decodes, 0u);

  // With the record at hand the row's value answers.
  EXPECT_EQ(answer(admits(probed, candidate(one), {}, record(one))), "admitted");
  EXPECT_EQ(work().scalar_postings, 2u);
  EXPECT_EQ(work().row_decodes, 1u);

  // A row fetched by an earlier filter is used too.
  EXPECT_EQ(
      answer(admits({json_eq("b", JsonValue(int64_t{2})), scalar_eq(a_, 1, true)}, candidate(two))),
      "rejected");
  // The filter on b fetches the row, so a = 2 is then read from it and fails against 1. That adds
  // two decodes to the earlier one and leaves the postings at 2.
  EXPECT_EQ(work().scalar_postings, 2u);
  EXPECT_EQ(work().row_decodes, 3u);
}

TEST_F(CandidateFilterTest, ABuiltSetAnswersScalarPointAndBooleanFiltersWithoutReads) {
  EntityId one = put("one", 1, 2);
  EntityId two = put("two", 5, 2);
  // The rows hold a = 1 and a = 5, and the boolean filter's own id list is empty. Evaluated
  // directly, the filter for 7 would reject both rows, so an admission below must come from the
  // slots.
  const std::vector<QueryFilter> filters = {
      scalar_eq(a_, 7), point_filter(PointFilter::bbox(50, 60, 50, 60)),
      QueryFilter(QueryFilter::Boolean{BooleanSet{BooleanSet::Ids{}}, "set"})};
  // Fills three slots with the same set, one for each filter position, since slots are matched to
  // filters by index.
  auto slots = [&](MembershipSet set) {
    return std::vector<MembershipState>(3, MembershipState::built(std::move(set)));
  };
  EXPECT_EQ(answer(admits(filters, candidate(one), slots(MembershipSet::sorted({one.sequence})))),
            "admitted");
  // One byte covers sequences 1 to 8. Sequences start at 1, so sequence s is bit (s - 1) % 8 of
  // byte (s - 1) / 8, counted from the lowest bit; sequence 2 gives byte 0, bit 1, the value 2.
  std::vector<uint8_t> bitmap(1, 0);
  bitmap[(two.sequence - 1) / 8] |= uint8_t(1u << ((two.sequence - 1) % 8));
  EXPECT_EQ(answer(admits(filters, candidate(two), slots(MembershipSet::bitmap(bitmap)))),
            "admitted");
  // The bitmap holds the second row's bit alone, so the first row is turned away.
  EXPECT_EQ(answer(admits(filters, candidate(one), slots(MembershipSet::bitmap(bitmap)))),
            "rejected");
  EXPECT_EQ(work(), QueryWork{});

  // An unbuilt boolean slot is a broken promise of the caller, reported as Corrupt.
  EXPECT_EQ(answer(admits({filters[2]}, candidate(one), {MembershipState::unbuilt()})),
            "Corrupt(\"a boolean filter was tested before its membership set was built\")");
}

// A membership list shorter than the filter list is a broken plan invariant: the test panics
// with the unreachable-code text, for a Scalar, a Point and a Boolean filter alike.
TEST_F(CandidateFilterTest, AMissingMembershipSlotIsAnUnreachablePanic) {
  EntityId one = put("one", 1, 2);
  const std::vector<QueryFilter> second = {
      scalar_eq(a_, 7), point_filter(PointFilter::bbox(50, 60, 50, 60)),
      QueryFilter(QueryFilter::Boolean{BooleanSet{BooleanSet::Ids{}}, "set"})};
  for (const QueryFilter& filter : second) {
    // Position 0 passes, as a is 1, and uses up the single slot given below. The filter under test
    // then sits at position 1, past the end of the list.
    const std::vector<QueryFilter> filters = {json_eq("a", JsonValue(int64_t{1})), filter};
    std::string message;
    // The panic arrives as a C++ exception. If nothing is thrown, message stays empty and the
    // comparison after the block fails.
    try {
      (void)admits(filters, candidate(one), {MembershipState::ineligible()});
    } catch (const kernel::Panic& panic) {
      message = panic.message();
    }
    // The numbers in the text are the filter's position, 1, and the count of slots, 1. The boolean
    // filter has its own wording; the other two share one.
    EXPECT_EQ(message, "internal error: entered unreachable code: " +
                           std::string(filter.kind() == QueryFilter::Kind::Boolean
                                           ? "boolean filter 1 has a membership slot among 1"
                                           : "filter 1 has a membership slot among 1"));
  }
}

TEST_F(CandidateFilterTest, APointCarriedByAWalkOfTheFiltersIndexReadsNoRow) {
  EntityId row = put("r", 1, 2, 10, 20);
  // The box arguments are west, east, south, north, so the stored point at longitude 10, latitude
  // 20 lies inside.
  const std::vector<QueryFilter> box = {point_filter(PointFilter::bbox(9, 11, 19, 21))};
  Candidate walked = candidate(row);
  walked.walk_data = WalkData{WalkData::PointPosting{0, loc_, 10, 20}};
  EXPECT_EQ(answer(admits(box, walked)), "admitted");
  // The row's own point would pass, so this rejection shows that the carried longitude 30 was
  // used. In this form the index comes first in the initializer, unlike in PointPosting.
  walked.walk_data = WalkData{WalkData::NearestPoint{loc_, 0, 30, 20}};
  EXPECT_EQ(answer(admits(box, walked)), "rejected");
  EXPECT_EQ(work(), QueryWork{});

  // The point of another index's walk is not this filter's: the row is read.
  walked.walk_data = WalkData{WalkData::PointPosting{0, IndexId{loc_.value + 100}, 50, 50}};
  // The carried 50, 50 would fail the box; admission comes from the stored 10, 20. Reading it
  // costs a spatial posting, a primary read and a decode, where the two calls above cost nothing.
  EXPECT_EQ(answer(admits(box, walked)), "admitted");
  EXPECT_EQ(work().spatial_postings, 1u);
  EXPECT_EQ(work().primary_reads, 1u);
  EXPECT_EQ(work().row_decodes, 1u);
}

TEST_F(CandidateFilterTest, ARadiusAdmitsItsBoundaryAndANullPointRejectsBeforeTheRadiusCheck) {
  EntityId row = put("r", 1, 2, 10, 20);
  // The radius is computed by the distance function itself from the same centre and point, so the
  // first check sits exactly on the boundary. A radius 0.1 percent shorter then leaves the point
  // outside.
  const double distance = geodesic_distance_m(11, 21, 10, 20);
  EXPECT_EQ(answer(admits({point_filter(PointFilter::radius(distance, 11, 21))}, candidate(row))),
            "admitted");
  EXPECT_EQ(
      answer(admits({point_filter(PointFilter::radius(distance * 0.999, 11, 21))}, candidate(row))),
      "rejected");
  EXPECT_EQ(answer(admits({point_filter(PointFilter::radius(-1, 11, 21))}, candidate(row))),
            "Corrupt(\"radius must be non-negative\")");

  // This row has no point, so the same radius of -1 that is an error for the placed row is not
  // looked at and the answer is a plain rejection.
  EntityId nowhere = put_doc("nowhere", JsonValue::object({{"a", JsonValue(int64_t{1})}}));
  EXPECT_EQ(answer(admits({point_filter(PointFilter::radius(-1, 11, 21))}, candidate(nowhere))),
            "rejected");
}

TEST_F(CandidateFilterTest, ABoxAcrossTheAntimeridianAdmitsBothSides) {
  // West is greater than east, which means the box wraps: longitudes from 170 up and from -170
  // down are inside. Thus 175 and -175 pass and 0 does not.
  const std::vector<QueryFilter> crossing = {point_filter(PointFilter::bbox(170, -170, -10, 10))};
  for (double lon : {175.0, -175.0, 0.0}) {
    // No row is stored in this test. The carried point settles the filter, so the id is not looked
    // up.
    Candidate walked = candidate(EntityId{places_, 1});
    walked.walk_data = WalkData{WalkData::PointPosting{0, loc_, lon, 0}};
    EXPECT_EQ(answer(admits(crossing, walked)), lon == 0 ? "rejected" : "admitted") << lon;
  }
}

TEST_F(CandidateFilterTest, ATraversalFilterAdmitsWhatItsFrontierReached) {
  EntityId one = put("one", 1, 2);
  EntityId two = put("two", 2, 2);
  QueryFilter::Traversal traversal;
  // The position selects the entry of the frontier list that belongs to this filter, here
  // frontiers[1].
  traversal.position = 1;
  const std::vector<QueryFilter> filters = {QueryFilter::alias(0), QueryFilter(traversal)};
  // Without a frontier nothing counts as reached. A list that is absent and an entry that is empty
  // both reject instead of failing.
  EXPECT_EQ(answer(admits(filters, candidate(one))), "rejected");
  std::vector<std::optional<TraversalNodes>> frontiers(2);
  EXPECT_EQ(answer(admits(filters, candidate(one), {}, std::nullopt, frontiers)), "rejected");
  // The second node has the sequence of row two but lies in another collection. Row two must still
  // be rejected, so the whole entity id is compared and not just its sequence.
  frontiers[1] = TraversalNodes{{one, EntityId{CollectionId{places_.value + 1}, two.sequence}}, {}};
  EXPECT_EQ(answer(admits(filters, candidate(one), {}, std::nullopt, frontiers)), "admitted");
  EXPECT_EQ(answer(admits(filters, candidate(two), {}, std::nullopt, frontiers)), "rejected");
  EXPECT_EQ(work(), QueryWork{});
}

TEST_F(CandidateFilterTest, GeometryAndKeyFiltersReadTheirFields) {
  // A square from 0 to 2 on both axes; the ring repeats its first position at the end, as GeoJSON
  // requires.
  JsonValue square = JsonValue::object(
      {{"type", JsonValue("Polygon")},
       {"coordinates",
        JsonValue::array({JsonValue::array({JsonValue::array({JsonValue(0), JsonValue(0)}),
                                            JsonValue::array({JsonValue(2), JsonValue(0)}),
                                            JsonValue::array({JsonValue(2), JsonValue(2)}),
                                            JsonValue::array({JsonValue(0), JsonValue(2)}),
                                            JsonValue::array({JsonValue(0), JsonValue(0)})})})}});
  // The names k5 and k7 are also the external keys that the key filters below compare. The second
  // row has no area field.
  EntityId row = put_doc("k5", JsonValue::object({{"area", square}}));
  EntityId bare = put_doc("k7", JsonValue::object({{"a", JsonValue(int64_t{1})}}));
  auto intersects = [&](Geometry query) {
    return QueryFilter(QueryFilter::Geometry{
        descriptor(area_),
        GeometryPredicate::of(GeometryPredicate::Kind::Intersects, std::move(query))});
  };
  Geometry inside{Geometry::Point{Position{1, 1}}};
  Geometry outside{Geometry::Point{Position{3, 3}}};
  EXPECT_EQ(answer(admits({intersects(inside)}, candidate(row))), "admitted");
  EXPECT_EQ(answer(admits({intersects(outside)}, candidate(row))), "rejected");
  // A row without a geometry is rejected even though the query point is the one that matched
  // above.
  EXPECT_EQ(answer(admits({intersects(inside)}, candidate(bare))), "rejected");

  // Keys are compared as the bytes of the string, low end included and high end excluded: k5 falls
  // in [k, k6) and k7 does not.
  auto key_range = [](const std::string& low, const std::string& high) {
    return QueryFilter(QueryFilter::Key{
        ScalarKeyPredicate::range(KeyBound::included({low.begin(), low.end()}),
                                  KeyBound::excluded({high.begin(), high.end()}))});
  };
  EXPECT_EQ(answer(admits({key_range("k", "k6")}, candidate(row))), "admitted");
  EXPECT_EQ(answer(admits({key_range("k", "k6")}, candidate(bare))), "rejected");
  // One decode for each of the five calls above, three for geometry and two for keys.
  EXPECT_EQ(work().row_decodes, 5u);
}

TEST_F(CandidateFilterTest, EveryInterruptPolicyGivesTheSameAnswerAndWork) {
  EntityId row = put("r", 1, 2, 10, 20);
  // The order fixes the work: the probe answers a before any row is at hand, b = 2 fetches the
  // row, the point lies in the box, and the last filter rejects because b is not 3.
  const std::vector<QueryFilter> filters = {
      scalar_eq(a_, 1, true), json_eq("b", JsonValue(int64_t{2})),
      point_filter(PointFilter::bbox(9, 11, 19, 21)), scalar_eq(b_, 3)};
  InterruptFlag flag;
  ForwardingInterrupt forwarding(flag);
  const Interrupt* policies[] = {nullptr, &flag, &forwarding};
  std::optional<QueryWork> first;
  for (const Interrupt* policy : policies) {
    // A new meter starts the counts from zero, so the work of the policies can be compared
    // directly. A null policy is accepted too.
    meter_ = BudgetMeter(budget_, policy);
    EXPECT_EQ(answer(admits(filters, candidate(row))), "rejected");
    if (!first) first = work();
    EXPECT_EQ(work(), *first);
  }
  EXPECT_EQ(first->scalar_postings, 1u);
  EXPECT_EQ(first->primary_reads, 1u);
  EXPECT_EQ(first->spatial_postings, 1u);
  // Three fields are decoded from the one row: b, the point, and b again. The probed equality on a
  // needs none.
  EXPECT_EQ(first->row_decodes, 3u);

  // Raising the flag is seen through the forwarding object built on it, and cancellation takes the
  // place of the rejection these filters gave before.
  flag.raise();
  meter_ = BudgetMeter(budget_, &forwarding);
  EXPECT_EQ(answer(admits(filters, candidate(row))), "Cancelled");
}

}  // namespace candidate_filter_test
}  // namespace zorvial::engine::testing
