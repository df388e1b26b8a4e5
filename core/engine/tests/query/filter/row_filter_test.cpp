/*
 * Checks admits_row, which judges a stored record from its bytes and may answer that it cannot
 * decide. The helper row_answer fetches or substitutes the record, fills in membership slots and
 * turns the outcome into text. Filters run in order until one rejects or cannot be decided from
 * the row; an undecided row then has to go through admits, the full candidate test, and one test
 * follows that path.
 */
#include "core/engine/src/query/filter/row_filter.h"

#include <gtest/gtest.h>

#include "core/engine/tests/query/filter_fixture.h"

namespace zorvial::engine::testing {
namespace row_filter_test {

class RowFilterTest : public FilterFixture {
 protected:
  // admits_row over `record`, the membership slots Ineligible unless given.
  std::string row_answer(const std::vector<QueryFilter>& filters, EntityId row,
                         std::vector<MembershipState> membership = {},
                         std::optional<uint64_t> satisfied = std::nullopt,
                         std::optional<std::vector<uint8_t>> bytes = std::nullopt) {
    // Slots are matched to filters by position, so a default list is made with the filters at
    // hand. An empty argument therefore means the default and cannot be used to test a list that
    // is too short.
    if (membership.empty()) membership = new_membership_slots(filters);
    // Bytes given by the caller replace the stored record, which lets a test present a malformed
    // one under a real row's sequence.
    const std::vector<uint8_t> stored = bytes ? *bytes : record(row);
    auto answer = admits_row(db(), filters, membership, satisfied, row.sequence,
                             kernel::Bytes(stored.data(), stored.size()), scratch_, meter_);
    if (!answer) return answer.error().to_error().display();
    switch (*answer) {
      case RowAdmission::Rejected:
        return "rejected";
      case RowAdmission::Admitted:
        return "admitted";
      case RowAdmission::Undecided:
        return "undecided";
    }
    // Reached only if the value is none of the three enumerators; the odd text then fails the
    // comparison.
    return "?";
  }

  static QueryFilter json_eq(const std::string& field, int64_t value) {
    return QueryFilter(QueryFilter::JsonEq{field, JsonValue(value)});
  }
  static QueryFilter traversal() { return QueryFilter(QueryFilter::Traversal{}); }
  // Resolves the words against the index nick_. If that fails, the failure is recorded and an
  // empty query is used so that a filter can still be returned.
  QueryFilter text(const std::string& words) {
    auto q = resolve_text_query(db(), places_, nick_, words, TextMode::Any);
    EXPECT_TRUE(q) << q.error().display();
    return QueryFilter(QueryFilter::Text{q ? *q : TextQuery{}, MergeSource{}});
  }
  QueryFilter point_filter(PointFilter filter) {
    return QueryFilter::point(filter, descriptor(loc_));
  }
};

TEST_F(RowFilterTest, AnswersAdmittedRejectedOrUndecidedByTheFirstFilterThatDecides) {
  EntityId row = put("r", 1, 2);
  struct Case {
    std::vector<QueryFilter> filters;
    std::string answer;
  };
  // The row holds b = 2. With the traversal first, the test stops as undecided although the next
  // filter would reject; with the two swapped, b = 3 rejects before the traversal is reached. In
  // the last case b = 2 passes, and the text filter stops the test before the second b.
  const Case cases[] = {
      {{}, "admitted"},
      {{json_eq("b", 2), QueryFilter::alias(0)}, "admitted"},
      {{json_eq("b", 3)}, "rejected"},
      {{traversal(), json_eq("b", 3)}, "undecided"},
      {{json_eq("b", 3), traversal()}, "rejected"},
      {{json_eq("b", 2), text("alpha"), json_eq("b", 3)}, "undecided"},
  };
  for (const Case& c : cases) EXPECT_EQ(row_answer(c.filters, row), c.answer);
}

TEST_F(RowFilterTest, UndecidedIsSettledByTheCandidateTestOfTheSameRow) {
  EntityId alpha = put("alpha", 1, 2, 0, 0, "alpha");
  EntityId omega = put("omega", 1, 2, 0, 0, "omega");
  const std::vector<QueryFilter> filters = {text("alpha")};
  // Both rows are undecided, the one with the word and the one without, so undecided must not be
  // read as a likely match. The candidate test of the same record then separates them.
  EXPECT_EQ(row_answer(filters, alpha), "undecided");
  EXPECT_EQ(row_answer(filters, omega), "undecided");
  EXPECT_EQ(answer(admits(filters, candidate(alpha), {}, record(alpha))), "admitted");
  EXPECT_EQ(answer(admits(filters, candidate(omega), {}, record(omega))), "rejected");
}

TEST_F(RowFilterTest, AProbeMarkedEqualityIsUndecidedUnlessItsSlotHoldsASet) {
  EntityId row = put("r", 1, 2);
  const std::vector<QueryFilter> probed = {scalar_eq(a_, 1, true)};
  EXPECT_EQ(row_answer(probed, row), "undecided");
  // A built set answers by the row's sequence, with no need for the probe.
  EXPECT_EQ(
      row_answer(probed, row, {MembershipState::built(MembershipSet::sorted({row.sequence}))}),
      "admitted");
  // The row's a is 1 and would match, so the rejection comes from the empty set. The vector's type
  // is spelled out because empty braces alone would not say what is meant.
  EXPECT_EQ(row_answer(probed, row,
                       {MembershipState::built(MembershipSet::sorted(std::vector<uint64_t>{}))}),
            "rejected");
  // None of the three calls above read the field or probed the index, not even the undecided one.
  EXPECT_EQ(work().row_decodes, 0u);
  EXPECT_EQ(work().scalar_postings, 0u);
  // Without the probe mark the row's field answers.
  EXPECT_EQ(row_answer({scalar_eq(a_, 1)}, row), "admitted");
  EXPECT_EQ(row_answer({scalar_eq(a_, 2)}, row), "rejected");
  EXPECT_EQ(work().row_decodes, 2u);
}

TEST_F(RowFilterTest, TheDriversOwnPositionCostsOneStepAndNothingElse) {
  EntityId row = put("r", 1, 2);
  // Taken after the row is stored, so the difference below belongs to the one call.
  const uint64_t polls = interrupt_.polls;
  // Position 0 is given as satisfied. The row's b is 2, so evaluating the filter for 9 would have
  // rejected it.
  EXPECT_EQ(row_answer({json_eq("b", 9)}, row, {}, 0), "admitted");
  EXPECT_EQ(interrupt_.polls, polls + 1);
  EXPECT_EQ(work(), QueryWork{});
}

TEST_F(RowFilterTest, TheLayoutIsReadEvenWithoutFilters) {
  EntityId row = put("r", 1, 2);
  // A record header of 2^34: layout id 2^32.
  const std::vector<uint8_t> header = {0x80, 0x80, 0x80, 0x80, 0x40};
  // The header holds seven bits a byte, lowest group first: four bytes of 0x80 add nothing, and
  // 0x40 shifted by 28 gives 2^34. The layout id 2^32 is one past the largest 32-bit value, and
  // the conversion fails even though no filter asks for a field.
  EXPECT_EQ(row_answer({}, row, {}, std::nullopt, header),
            "Corrupt(\"out of range integral type conversion attempted\")");
}

TEST_F(RowFilterTest, ARadiusIsCheckedOnlyForARowThatHasAPoint) {
  EntityId placed = put("placed", 1, 2, 10, 20);
  EntityId nowhere = put_doc("nowhere", JsonValue::object({{"a", JsonValue(int64_t{1})}}));
  // A radius of -1 can match nothing, so the two answers below depend on whether the point or the
  // radius is looked at first.
  const std::vector<QueryFilter> negative = {point_filter(PointFilter::radius(-1, 10, 20))};
  EXPECT_EQ(row_answer(negative, nowhere), "rejected");
  EXPECT_EQ(row_answer(negative, placed), "Corrupt(\"radius must be non-negative\")");
  // Both calls are charged, the one that found no point and the one that ended in an error.
  EXPECT_EQ(work().spatial_postings, 2u);
  // At latitude 20 a thousandth of a degree of longitude is about 105 metres, well inside the
  // radius of 1000.
  EXPECT_EQ(row_answer({point_filter(PointFilter::radius(1000, 10.001, 20))}, placed), "admitted");
}

TEST_F(RowFilterTest, BoxEdgesAndTheAntimeridianAdmit) {
  // Longitudes 180 and -180 are the same meridian written in two ways, and a box that wraps from
  // 170 to -170 has to take both.
  EntityId east = put("east", 1, 2, 180, 5);
  EntityId west = put("west", 1, 2, -180, 5);
  EntityId centre = put("centre", 1, 2, 0, 5);
  const std::vector<QueryFilter> crossing = {point_filter(PointFilter::bbox(170, -170, 0, 10))};
  EXPECT_EQ(row_answer(crossing, east), "admitted");
  EXPECT_EQ(row_answer(crossing, west), "admitted");
  EXPECT_EQ(row_answer(crossing, centre), "rejected");
  // The latitude 5 equals the southern edge and passes; moving that edge to 5.5 leaves the row
  // outside.
  EXPECT_EQ(row_answer({point_filter(PointFilter::bbox(-1, 1, 5, 6))}, centre), "admitted");
  EXPECT_EQ(row_answer({point_filter(PointFilter::bbox(-1, 1, 5.5, 6))}, centre), "rejected");
  // The box is the one that just admitted this row. A built set takes precedence over the field,
  // so an empty one rejects.
  EXPECT_EQ(row_answer({point_filter(PointFilter::bbox(-1, 1, 5, 6))}, centre,
                       {MembershipState::built(MembershipSet::sorted(std::vector<uint64_t>{}))}),
            "rejected");
}

TEST_F(RowFilterTest, ABooleanFilterNeedsItsBuiltSet) {
  EntityId row = put("r", 1, 2);
  const std::vector<QueryFilter> boolean = {
      QueryFilter(QueryFilter::Boolean{BooleanSet{BooleanSet::Ids{}}, "set"})};
  // The filter's own id list is empty, so the admission comes from the set in the slot.
  EXPECT_EQ(
      row_answer(boolean, row, {MembershipState::built(MembershipSet::sorted({row.sequence}))}),
      "admitted");
  // An unbuilt slot is an error and not an undecided answer, so the caller must build the set
  // before testing rows.
  EXPECT_EQ(row_answer(boolean, row, {MembershipState::unbuilt()}),
            "Corrupt(\"a boolean filter was tested before its membership set was built\")");
}

}  // namespace row_filter_test
}  // namespace zorvial::engine::testing
