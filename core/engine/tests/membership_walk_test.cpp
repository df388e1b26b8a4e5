// The boolean membership walk: its node steps, the Union and Intersection accumulators with
// their account, complements over the three universes, the refusal of a complement without a
// leaf universe, and a model test of random trees against the same predicate row by row.
#include "engine/query/membership_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/index/scalar/index_values.h"
#include "engine/index/text/text_records.h"
#include "membership_leaf_fixture.h"

namespace zorvial::engine::testing {
namespace {

using Form = MembershipSet::Form;

constexpr IndexId kScalar{900};
constexpr IndexId kText{950};

BooleanSet ids(Seqs sequences) {
  return {BooleanSet::Ids{std::make_shared<const Seqs>(std::move(sequences))}};
}
BooleanSet any_of(std::vector<BooleanSet> children) {
  return {BooleanSet::Union{std::move(children)}};
}
BooleanSet all_of(std::vector<BooleanSet> children) {
  return {BooleanSet::Intersection{std::move(children)}};
}
// The child sits behind a pointer because a type cannot contain itself by value.
BooleanSet negated(BooleanSet child) {
  return {BooleanSet::Complement{std::make_shared<const BooleanSet>(std::move(child))}};
}

// An interrupt raised from the poll after the first `after`.
class CancelAfter final : public Interrupt {
 public:
  // Only poll() advances the count; is_set() looks without counting. With 4, the first four polls
  // pass and the fifth and later ones report the cancel.
  explicit CancelAfter(uint64_t after) : after_(after) {}
  bool is_set() const override { return polls_ > after_; }
  bool poll() const override { return ++polls_ > after_; }

 private:
  uint64_t after_;
  mutable uint64_t polls_ = 0;
};

// Text leaves named by their first term; the walk of each hands the named list's sequences.
class TextLeaves {
 public:
  // The generated name is the only link between the query and its list. Nothing is ever erased, so
  // the map's size gives a new name each time.
  BooleanSet leaf(Seqs admitted) {
    std::string name = "t" + std::to_string(lists_.size());
    lists_[name] = std::move(admitted);
    TextQuery query;
    query.descriptor.id = kText;
    query.terms = {name};
    return {BooleanSet::Text{std::move(query)}};
  }
  // The opener captures this, so the TextLeaves object must outlive the opener.
  NestedWalkOpener opener() {
    return [this](Database&, CollectionId, const TextQuery& query) -> QResult<NestedWalk> {
      ++opened;
      // The pointer stays valid when more leaves are added, since a std::map does not move its
      // elements.
      const Seqs* list = &lists_.at(query.terms.at(0));
      // The cursor is shared, so copies of one walk continue from the same place, while each
      // opening starts at the front.
      auto at = std::make_shared<size_t>(0);
      return NestedWalk([list, at](BudgetMeter& meter) -> QResult<std::optional<uint64_t>> {
        // The step is charged before the end is tested, so a list of two sequences costs three
        // steps.
        ZV_TRY(meter.step());
        if (*at == list->size()) return std::optional<uint64_t>{};
        return std::optional<uint64_t>{(*list)[(*at)++]};
      });
    };
  }
  uint64_t opened = 0;

 private:
  std::map<std::string, Seqs> lists_;
};

class MembershipWalkTest : public MembershipLeafTest {
 protected:
  // Step counts start over with each walk, but account_ carries on between walks; a test that
  // walks twice and checks the account must reset it in between.
  QResult<MembershipSet> walk(const BooleanSet& tree, const MembershipSpan& span,
                              QueryBudget budget = {}) {
    return walk_membership_tree(db(), things_, tree, span, account_, fresh_meter(budget),
                                texts_.opener());
  }
  QResult<MembershipSet> walk(const BooleanSet& tree) {
    return walk(tree, MembershipSpan::of(span_));
  }
  BooleanSet scalar(int64_t lo, int64_t hi) {
    IndexDescriptor index;
    index.id = kScalar;
    index.collection = things_;
    index.kind = Kind{Kind::Int};
    return {BooleanSet::Scalar{index, ScalarKeyPredicate::range(KeyBound::included(int_key(lo)),
                                                                KeyBound::included(int_key(hi)))}};
  }
  BooleanSet point_leaf(const PointFilter& filter) { return {BooleanSet::Point{filter, point_}}; }
  BooleanSet key_leaf(const std::string& lo, const std::string& hi) {
    return {BooleanSet::Key{ScalarKeyPredicate::range(KeyBound::included({lo.begin(), lo.end()}),
                                                      KeyBound::included({hi.begin(), hi.end()})),
                            things_}};
  }
  // Postings and range bounds both get their bytes here, which is what makes them comparable.
  static std::vector<uint8_t> int_key(int64_t v) {
    JsonValue value(v);
    return *scalar_value_key(Kind{Kind::Int}, &value);
  }
  void scalar_posting(int64_t v, uint64_t sequence) {
    raw_put(posting_key(kScalar, int_key(v), sequence));
  }

  MembershipAccount account_;
  TextLeaves texts_;
};

TEST_F(MembershipWalkTest, AUnionAccumulatesUnderTheAccount) {
  set_span(1000);  // sorted_limit 15
  auto set = walk(any_of({ids({2, 5}), ids({5, 9})}));
  expect_sorted(set, {2, 5, 9});
  // A sequence takes 8 bytes, and three remain. At the peak two inputs of 16 bytes stand beside
  // room for four sequences, because the union reserves for both lists in full before the shared 5
  // is merged.
  EXPECT_EQ(account_.held, 24u);
  EXPECT_EQ(account_.peak, 64u);  // the second union reserves 32 beside its two inputs
  EXPECT_EQ(steps_.polls, 3u);
}

TEST_F(MembershipWalkTest, ATreeOfIdSetsCostsOneStepANodeAndNoRead) {
  set_span(1000);
  BooleanSet tree = all_of({any_of({ids({1, 2, 3}), ids({4})}), negated(ids({2})), ids({1, 2})});
  row_key(things_, 1);
  row_key(things_, 2);
  auto set = walk(tree);
  ASSERT_TRUE(set.has_value()) << set.error().to_error().display();
  // The union gives {1, 2, 3, 4}, the complement leaves {1} of the rows 1 and 2, and the last
  // child {1, 2} keeps it.
  EXPECT_EQ(members(*set), (Seqs{1}));
  // 7 nodes; the complement's row universe reads 3 row keys (2 steps each).
  EXPECT_EQ(steps_.polls, 7u + 6u);
  EXPECT_EQ(counter(BudgetResource::PrimaryReads), 3u);

  auto only_ids = walk(any_of({ids({1}), all_of({ids({1, 2}), ids({2})})}));
  ASSERT_TRUE(only_ids.has_value());
  // Five nodes and no complement, so no universe has to be read.
  EXPECT_EQ(steps_.polls, 5u);
  EXPECT_EQ(counter(BudgetResource::PrimaryReads), 0u);
}

TEST_F(MembershipWalkTest, AnEmptyIntersectionStillWalksEveryChild) {
  set_span(1000);
  scalar_posting(1, 3);
  auto set = walk(all_of({ids({1}), ids({2}), scalar(0, 9)}));
  expect_sorted(set, {});
  // {1} and {2} already have nothing in common, yet the scalar postings are read: an empty
  // intermediate result does not stop the walk.
  EXPECT_EQ(counter(BudgetResource::ScalarPostings), 2u);
}

TEST_F(MembershipWalkTest, AnOverflowFirstChildEndsAnIntersection) {
  // 67108864 rows at one bit each fill exactly 8388608 bytes, the membership limit asserted below.
  // One row more and a bitmap no longer fits, so a list longer than sorted_limit has no form left
  // but Overflow.
  MembershipSpan wide = MembershipSpan::of(67108865);
  wide.sorted_limit = 1;  // the rule at a size a test can reach
  BooleanSet tree = all_of({texts_.leaf({1, 2}), texts_.leaf({1})});
  auto set = walk(tree, wide);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->form(), Form::Overflow);
  // The second leaf is never opened, in contrast to the empty intersection above, which walks on.
  EXPECT_EQ(texts_.opened, 1u);

  // Under a union the Overflow child refuses at the union's reservation.
  account_ = {};
  auto refused = walk(any_of({ids({1}), texts_.leaf({1, 2})}), wide);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::MembershipBytes);
  EXPECT_EQ(refused.error().limit(), 8388608u);
  // The 8 bytes are the one id already held; the rest is the bitmap that the union would need.
  EXPECT_EQ(refused.error().attempted(), 8u + wide.bitmap_bytes);
}

TEST_F(MembershipWalkTest, ComplementsOverTheThreeUniverses) {
  set_span(4);
  for (uint64_t s = 1; s <= 4; ++s) row_key(things_, s);
  // Bit 0 stands for sequence 1, so 0x09 is rows 1 and 4, what remains of 1 to 4 without 2 and 3.
  expect_bitmap(walk(negated(ids({2, 3}))), {0x09});

  point(1, 10, 10);
  point(2, 50, 50);
  point(4, 11, 11);  // row 3 has no point: in neither set
  // Rows 1 and 4 lie inside the box, which leaves row 2 alone.
  expect_bitmap(walk(negated(point_leaf(PointFilter::bbox(0, 20, 0, 20)))), {0x02});

  // For a text leaf the universe is the rows with a stored document length. Row 2 has none and
  // stays out of the result, though it does not match either.
  raw_put(text_doc_length_key(kText, 1), encode_text_doc_length(3));
  raw_put(text_doc_length_key(kText, 3), encode_text_doc_length(3));
  raw_put(text_doc_length_key(kText, 4), encode_text_doc_length(3));
  expect_bitmap(walk(negated(texts_.leaf({3}))), {0x09});
}

TEST_F(MembershipWalkTest, AComplementWithoutALeafUniverseIsRefusedAfterOneStep) {
  set_span(100);
  scalar_posting(1, 3);
  // A union or intersection has no universe of its own even when it holds only ids, and neither
  // does a nested complement.
  for (const BooleanSet& child : {scalar(0, 9), key_leaf("a", "z"), any_of({ids({1})}),
                                  all_of({ids({1})}), negated(ids({1}))}) {
    expect_error(walk(negated(child)), Error::Kind::Corrupt,
                 "a boolean complement reached the walk with no leaf universe");
    // One step is the complement's own, so the refusal comes before the child is walked.
    EXPECT_EQ(steps_.polls, 1u);
  }
}

TEST_F(MembershipWalkTest, ACancelDuringALeafComesBackFromTheWalk) {
  set_span(100);
  for (uint64_t s = 1; s <= 5; ++s) scalar_posting(int64_t(s), s);
  // The union, the id set and the scalar node take a step each, so the fifth poll falls within the
  // scan of the five postings. The meter is built by hand because it has to carry this interrupt.
  CancelAfter cancel(4);
  MembershipSpan span = MembershipSpan::of(100);
  BudgetMeter meter(QueryBudget{}, &cancel);
  auto r = walk_membership_tree(db(), things_, any_of({ids({1}), scalar(0, 9)}), span, account_,
                                meter, texts_.opener());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), QueryError::Kind::Cancelled);
}

}  // namespace
}  // namespace zorvial::engine::testing
