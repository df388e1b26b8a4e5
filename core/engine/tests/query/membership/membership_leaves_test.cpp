// The spatial point, external-key and nested-walk leaves of a membership build: their sets,
// forms and charges on small hand-written fixtures, and their Corrupt texts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/src/query/membership/external_key_membership.h"
#include "core/engine/src/query/membership/nested_driver_membership.h"
#include "core/engine/src/query/membership/spatial_point_membership.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/tests/query/membership_leaf_fixture.h"

namespace zorvial::engine::testing {
namespace membership_leaves_test {

using Form = MembershipSet::Form;

// Runs the point leaf on the index point_ over postings a test writes by hand. Each call takes a
// fresh meter, so the counters and steps_ show the last call alone.
class SpatialPointLeafTest : public MembershipLeafTest {
 protected:
  QResult<MembershipSet> leaf(const PointFilter& filter, QueryBudget budget = {}) {
    return spatial_point_membership(db(), point_, filter, fresh_meter(budget));
  }
};

TEST_F(SpatialPointLeafTest, BoxesSelectAcrossTheAntimeridianAndOnTheirEdges) {
  // A span of 1000 needs 125 bitmap bytes and allows 15 sequences in a list, so the six points
  // here stay sorted.
  set_span(1000);
  point(1, 175, 0);
  point(2, -175, 0);
  point(3, 0, 0);
  point(4, 180, 5);
  point(5, -180, 5);
  point(6, 10, 10);
  struct Case {
    PointFilter filter;
    Seqs expected;
  };
  // bbox takes west, east, south, north. A west greater than east crosses the antimeridian: 170 to
  // -170 keeps longitudes from 170 up or from -170 down, so 1, 2, 4 and 5 match while 3 and 6 fall
  // outside.
  const Case cases[] = {
      {PointFilter::bbox(170, -170, -10, 10), {1, 2, 4, 5}},
      {PointFilter::bbox(-180, 10, 1, 10), {4, 5, 6}},  // 180 is the meridian of -180
      {PointFilter::bbox(-10, 180, 1, 10), {4, 5, 6}},
      {PointFilter::bbox(0, 10, 0, 10), {3, 6}},  // both on an edge
      {PointFilter::bbox(-180, 180, -90, 90), {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) expect_sorted(leaf(c.filter), c.expected);
}

TEST_F(SpatialPointLeafTest, ARadiusSelectsAPointExactlyAtItsDistance) {
  set_span(1000);
  point(1, 10, 20);
  point(2, 10.5, 20);
  point(3, 12, 20);
  // The computed distance is itself the radius, so point 2 sits on the rim to the last bit. The
  // next smaller double must drop it, which a comparison with a tolerance would not do.
  double edge = geodesic_distance_m(10, 20, 10.5, 20);
  expect_sorted(leaf(PointFilter::radius(edge, 10, 20)), {1, 2});
  expect_sorted(leaf(PointFilter::radius(std::nextafter(edge, 0.0), 10, 20)), {1});
  expect_error(leaf(PointFilter::radius(-1, 0, 0)), Error::Kind::InvalidInput,
               "radius must be non-negative");
  // NaN is not less than zero, so a sign check alone would let it through.
  expect_error(leaf(PointFilter::radius(std::nan(""), 0, 0)), Error::Kind::InvalidInput,
               "radius must be finite");
}

TEST_F(SpatialPointLeafTest, AWholeRangeWalkChargesEveryPostingAndTheEnd) {
  set_span(1000);
  point(1, 1, 1);
  point(2, 50, 50);
  point(3, -60, -30);
  point(4, 1, 1, IndexId{902});  // the next index's posting ends the walk
  // Point 3 lies south of the box, yet its posting counts below: the charge is for what the walk
  // reads, not for what matches.
  expect_sorted(leaf(PointFilter::bbox(-180, 180, 0, 90)), {1, 2});
  EXPECT_EQ(counter(BudgetResource::SpatialPostings), 4u);
  EXPECT_EQ(steps_.polls, 8u);
}

TEST_F(SpatialPointLeafTest, SwitchesToTheBitmapOnTheMatchPastTheSortedLimit) {
  set_span(100);  // 13 bitmap bytes, sorted_limit 1
  point(7, 1, 1);
  expect_sorted(leaf(PointFilter::bbox(0, 2, 0, 2)), {7});
  point(9, 1.5, 1.5);
  auto set = leaf(PointFilter::bbox(0, 2, 0, 2));
  ASSERT_TRUE(set.has_value());
  ASSERT_EQ(set->form(), Form::Bitmap);
  EXPECT_EQ(set->bitmap_bytes().size(), 13u);
  EXPECT_EQ(members(*set), (Seqs{7, 9}));

  // Past the span: kept in a list, refused once in a bitmap.
  point(200, 1.2, 1.2);
  // Sequence 200 has no bit among the 104 of 13 bytes. While 7 and 9 match as well, the set must
  // become a bitmap and the build fails; alone, 200 stays within the list.
  expect_error(leaf(PointFilter::bbox(0, 2, 0, 2)), Error::Kind::Corrupt,
               "membership posting sequence past the collection span");
  // The key holds the point as well as the sequence, so a removal repeats the coordinates used
  // when the posting was written.
  raw_remove(point_index_key(point_.id, 9, 1.5, 1.5).key);
  raw_remove(point_index_key(point_.id, 7, 1, 1).key);
  expect_sorted(leaf(PointFilter::bbox(0, 2, 0, 2)), {200});
}

TEST_F(SpatialPointLeafTest, DamagedPostingsAreCorrupt) {
  set_span(100);
  struct Case {
    std::vector<uint8_t> key, value;
    const char* message;
  };
  std::vector<uint8_t> short_key = point_entry_prefix(point_.id);
  short_key.insert(short_key.end(), {0x00, 0x01});
  // The key is made for (1, 1) and the value below for (-100, 1). Each is well formed by itself;
  // only comparing the two shows the damage.
  std::vector<uint8_t> elsewhere = point_index_key(point_.id, 5, 1, 1).key;
  const Case cases[] = {
      {point_index_key(point_.id, 5, 1, 1).key, {1, 2, 3}, "spatial point posting length"},
      {elsewhere, point_posting_value(-100, 1), "spatial point posting Hilbert mismatch"},
      {short_key, {}, "spatial point posting key"},
  };
  // The box covers the whole world, so no posting is ruled out by its place. Each one is removed
  // again so that the next run meets a single damaged record.
  for (const Case& c : cases) {
    raw_put(c.key, c.value);
    expect_error(leaf(PointFilter::bbox(-180, 180, -90, 90)), Error::Kind::Corrupt, c.message);
    raw_remove(c.key);
  }
}

TEST_F(SpatialPointLeafTest, TheLimitAnOwnTreeWithoutRootAndAPoisonedHandle) {
  set_span(100);
  for (uint64_t s = 1; s <= 5; ++s) point(s, double(s), 1);
  QueryBudget budget;
  // Five postings meet a limit of 3: the fourth charge is refused as 4 against 3, and the counter
  // stays at 3 because a refused charge is not added.
  budget.spatial_postings = 3;
  expect_budget(leaf(PointFilter::bbox(-180, 180, -90, 90), budget),
                BudgetResource::SpatialPostings, 3, 4);
  EXPECT_EQ(counter(BudgetResource::SpatialPostings), 3u);

  // The index now names a tree of its own with root 0. The leaf gives an empty set without a
  // charge, and the five postings written above do not show through.
  point_.tree = PerIndexTree{7, 0};
  expect_sorted(leaf(PointFilter::bbox(-180, 180, -90, 90)), {});
  EXPECT_EQ(counter(BudgetResource::SpatialPostings), 0u);
  point_.tree.reset();

  db().set_poisoned();
  expect_error(leaf(PointFilter::bbox(-180, 180, -90, 90)), Error::Kind::Failed);
  db().clear_poisoned();
}

class ExternalKeyLeafTest : public MembershipLeafTest {
 protected:
  QResult<MembershipSet> leaf(const ScalarKeyPredicate& range, QueryBudget budget = {}) {
    return external_key_membership(db(), things_, range, MembershipSpan::of(span_),
                                   fresh_meter(budget));
  }
  // The iterators do not convert to uint8_t, so the braces choose the range constructor, not a
  // two-element list.
  static std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
  static KeyBound incl(const std::string& s) { return KeyBound::included(bytes(s)); }
  static KeyBound excl(const std::string& s) { return KeyBound::excluded(bytes(s)); }
  uint64_t charged() const { return counter(BudgetResource::KeyPostings); }
};

TEST_F(ExternalKeyLeafTest, RangesAndTheirCharges) {
  set_span(1000);
  mapping("b", 7);
  mapping("c", 3);
  mapping("d", 5);
  raw_put(external_key(CollectionId{things_.value + 1}, "a"), ord_u64(9));

  // An empty predicate is answered without any read.
  expect_sorted(leaf(ScalarKeyPredicate::empty()), {});
  EXPECT_EQ(charged(), 0u);
  EXPECT_EQ(steps_.polls, 0u);

  // The walk reads on to the first record past the key: c matches and d ends it, two charges. For
  // bb the first record met is already c, so one charge is enough.
  expect_sorted(leaf(ScalarKeyPredicate::eq(bytes("c"))), {3});
  EXPECT_EQ(charged(), 2u);
  expect_sorted(leaf(ScalarKeyPredicate::eq(bytes("bb"))), {});
  EXPECT_EQ(charged(), 1u);

  // Met in key order 7, 3, 5: sorted.
  expect_sorted(leaf(ScalarKeyPredicate::unbounded_range()), {3, 5, 7});
  EXPECT_EQ(charged(), 4u);  // three, and the next collection's record
  EXPECT_EQ(steps_.polls, 8u);

  expect_sorted(leaf(ScalarKeyPredicate::range(excl("b"), incl("c"))), {3});
  EXPECT_EQ(charged(), 3u);  // b read and skipped, c, then d ends it

  expect_sorted(leaf(ScalarKeyPredicate::is_null()), {});
  // Built by count, because a literal holding one zero byte would convert to an empty string. This
  // is the record is_missing finds.
  raw_put(external_key(things_, std::string(1, '\0')), ord_u64(11));
  expect_sorted(leaf(ScalarKeyPredicate::is_missing()), {11});
}

TEST_F(ExternalKeyLeafTest, FormsPastTheSortedLimit) {
  set_span(9);  // 2 bitmap bytes, sorted_limit 0
  mapping("a", 1);
  mapping("b", 2);
  mapping("c", 9);
  // With sorted_limit 0 the first match already goes to the bitmap. Sequence s is bit s - 1: 1 and
  // 2 make 0x03, and 9 is the lowest bit of the second byte.
  expect_bitmap(leaf(ScalarKeyPredicate::unbounded_range()), {0x03, 0x01});
  mapping("d", 17);
  expect_error(leaf(ScalarKeyPredicate::unbounded_range()), Error::Kind::Corrupt,
               "membership posting sequence past the collection span");
}

TEST_F(ExternalKeyLeafTest, ASpanWhoseBitmapDoesNotFitOverflowsPastTheList) {
  // 67108865 bits need 8388609 bytes, one more than 8388608, and fits turns false. With no bitmap
  // to switch to, a full list can only become Overflow.
  MembershipSpan wide = MembershipSpan::of(67108865);
  ASSERT_FALSE(wide.fits);
  wide.sorted_limit = 2;  // the rule at a size a test can reach
  mapping("a", 1);
  mapping("b", 2);
  auto kept = external_key_membership(db(), things_, ScalarKeyPredicate::unbounded_range(), wide,
                                      fresh_meter());
  expect_sorted(kept, {1, 2});
  mapping("c", 3);
  mapping("d", 4);
  auto over = external_key_membership(db(), things_, ScalarKeyPredicate::unbounded_range(), wide,
                                      fresh_meter());
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->form(), Form::Overflow);
  EXPECT_EQ(charged(), 3u);  // the third match ended the walk
}

TEST_F(ExternalKeyLeafTest, DamagedMappingsTheLimitAndAPoisonedHandle) {
  set_span(100);
  struct Case {
    std::vector<uint8_t> value;
    const char* message;
  };
  const Case cases[] = {
      {{0x81, 0x00}, "external-key mapping entry"},
      {{0x81, 0x05, 0x00}, "external-key mapping entry"},
      {{0x05}, "integer key tag"},
  };
  for (const Case& c : cases) {
    raw_put(external_key(things_, "k"), c.value);
    expect_error(leaf(ScalarKeyPredicate::unbounded_range()), Error::Kind::Corrupt, c.message);
  }
  // The key k sorts before k1, so a damaged value left here would be met first and hide the budget
  // check below.
  raw_remove(external_key(things_, "k"));

  for (uint64_t s = 1; s <= 3; ++s) mapping("k" + std::to_string(s), s);
  raw_put(external_key(CollectionId{things_.value + 1}, "a"), ord_u64(9));
  QueryBudget budget;
  // The three mappings use up the limit, and the fourth charge is for the neighbouring
  // collection's record that would only end the walk. A limit equal to the number of matches is
  // therefore still exceeded.
  budget.key_postings = 3;
  expect_budget(leaf(ScalarKeyPredicate::unbounded_range(), budget), BudgetResource::KeyPostings, 3,
                4);
  EXPECT_EQ(charged(), 3u);

  db().set_poisoned();
  expect_error(leaf(ScalarKeyPredicate::unbounded_range()), Error::Kind::Failed);
  EXPECT_EQ(charged(), 0u);
  db().clear_poisoned();
}

// A nested walk over a fixed list of sequences, counting its steps.
struct ListedWalk {
  Seqs sequences;
  uint64_t* steps;
  NestedWalkOpener opener() const {
    // The opener and the walks it opens keep a pointer to this ListedWalk, which has to outlive
    // them.
    return [this](Database&, CollectionId, const TextQuery&) -> QResult<NestedWalk> {
      // Copies of the lambda share one position through the pointer, and a lambda that is not
      // mutable can still advance it.
      auto at = std::make_shared<size_t>(0);
      return NestedWalk([this, at](BudgetMeter&) -> QResult<std::optional<uint64_t>> {
        // Counted before the end test, so the call that reports the end counts too: an empty list
        // costs one step.
        ++*steps;
        if (*at == sequences.size()) return std::optional<uint64_t>{};
        return std::optional<uint64_t>{sequences[(*at)++]};
      });
    };
  }
};

class NestedLeafTest : public MembershipLeafTest {
 protected:
  QResult<MembershipSet> leaf(const Seqs& admitted, const MembershipSpan& span) {
    walk_steps_ = 0;
    ListedWalk walk{admitted, &walk_steps_};
    return nested_driver_membership(db(), things_, TextQuery{}, span, fresh_meter(), walk.opener());
  }
  uint64_t walk_steps_ = 0;
};

TEST_F(NestedLeafTest, FormsAtTheSortedLimit) {
  const MembershipSpan span = MembershipSpan::of(1000);  // sorted_limit 15
  expect_sorted(leaf({}, span), {});
  EXPECT_EQ(walk_steps_, 1u);
  EXPECT_EQ(steps_.polls, 0u);  // the leaf itself never steps

  Seqs fifteen, sixteen;
  for (uint64_t s = 1; s <= 16; ++s) (s <= 15 ? fifteen : sixteen).push_back(s * 3);
  expect_sorted(leaf(fifteen, span), fifteen);
  // Sixteen candidates, 3 to 48, one more than the list may hold.
  Seqs all = fifteen;
  all.push_back(48);
  auto bitmap = leaf(all, span);
  ASSERT_TRUE(bitmap.has_value());
  ASSERT_EQ(bitmap->form(), Form::Bitmap);
  EXPECT_EQ(members(*bitmap), all);

  MembershipSpan wide = MembershipSpan::of(67108865);
  wide.sorted_limit = 15;
  auto over = leaf(all, wide);
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->form(), Form::Overflow);
  EXPECT_EQ(walk_steps_, 16u);  // not stepped after the sixteenth candidate

  expect_bitmap(leaf({1, 2, 9}, MembershipSpan::of(9)), {0x03, 0x01});
  // A span of 0 leaves neither list nor bitmap room, so even sequence 1 is refused.
  expect_error(leaf({1}, MembershipSpan::of(0)), Error::Kind::Corrupt,
               "membership posting sequence past the collection span");
}

TEST_F(NestedLeafTest, OpenAndWalkErrorsComeBackUnchanged) {
  uint64_t steps = 0;
  NestedWalkOpener refused = [](Database&, CollectionId, const TextQuery&) -> QResult<NestedWalk> {
    return std::unexpected(QueryError(Error::corrupt("open refused")));
  };
  expect_error(nested_driver_membership(db(), things_, TextQuery{}, MembershipSpan::of(10),
                                        fresh_meter(), refused),
               Error::Kind::Corrupt, "open refused");
  NestedWalkOpener cancelled = [&](Database&, CollectionId,
                                   const TextQuery&) -> QResult<NestedWalk> {
    return NestedWalk([&](BudgetMeter&) -> QResult<std::optional<uint64_t>> {
      // The walk hands out 1 and 2 and fails on its third step. The build must return that error
      // and not the two sequences gathered so far.
      if (++steps == 3) return std::unexpected(QueryError::cancelled());
      return std::optional<uint64_t>{steps};
    });
  };
  auto r = nested_driver_membership(db(), things_, TextQuery{}, MembershipSpan::of(1000),
                                    fresh_meter(), cancelled);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), QueryError::Kind::Cancelled);
}

}  // namespace membership_leaves_test
}  // namespace zorvial::engine::testing
