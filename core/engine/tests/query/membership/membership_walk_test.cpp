// The boolean membership walk: its node steps, the Union and Intersection accumulators with
// their account, complements over the three universes, the refusal of a complement without a
// leaf universe, and a model test of random trees against the same predicate row by row.
#include "core/engine/src/query/membership/membership_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/tests/query/membership_leaf_fixture.h"

namespace zorvial::engine::testing {
namespace membership_walk_test {

using Form = MembershipSet::Form;

constexpr IndexId kScalar{900};
constexpr IndexId kText{950};

// Takes the sequences in ascending order, as every caller here passes them, and shares them as a
// constant list.
BooleanSet ids(Seqs sequences) {
  return {BooleanSet::Ids{std::make_shared<const Seqs>(std::move(sequences))}};
}
BooleanSet any_of(std::vector<BooleanSet> children) {
  return {BooleanSet::Union{std::move(children)}};
}
BooleanSet all_of(std::vector<BooleanSet> children) {
  return {BooleanSet::Intersection{std::move(children)}};
}
BooleanSet negated(BooleanSet child) {
  // The child sits behind a pointer because a BooleanSet cannot contain another one by value.
  return {BooleanSet::Complement{std::make_shared<const BooleanSet>(std::move(child))}};
}

// An interrupt raised from the poll after the first `after`.
class CancelAfter final : public Interrupt {
 public:
  explicit CancelAfter(uint64_t after) : after_(after) {}
  bool is_set() const override { return polls_ > after_; }
  // With after_ 4 the first four polls return false and the fifth returns true, as does every
  // later one. The counter is mutable because poll is const; is_set looks at it without advancing
  // it.
  bool poll() const override { return ++polls_ > after_; }

 private:
  uint64_t after_;
  mutable uint64_t polls_ = 0;
};

// Text leaves named by their first term; the walk of each hands the named list's sequences.
class TextLeaves {
 public:
  BooleanSet leaf(Seqs admitted) {
    // Lists are never removed, so the map's size gives a new name each time: t0, t1 and so on.
    std::string name = "t" + std::to_string(lists_.size());
    lists_[name] = std::move(admitted);
    TextQuery query;
    query.descriptor.id = kText;
    query.terms = {name};
    return {BooleanSet::Text{std::move(query)}};
  }
  NestedWalkOpener opener() {
    return [this](Database&, CollectionId, const TextQuery& query) -> QResult<NestedWalk> {
      ++opened;
      // Pointers to std::map values stay valid when more leaves are added, so an open walk can
      // keep this one. TextLeaves itself has to outlive its walks.
      const Seqs* list = &lists_.at(query.terms.at(0));
      auto at = std::make_shared<size_t>(0);
      return NestedWalk([list, at](BudgetMeter& meter) -> QResult<std::optional<uint64_t>> {
        // Each call steps the query's meter first, so a cancel or a limit comes out as the walk's
        // error.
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
  QResult<MembershipSet> walk(const BooleanSet& tree, const MembershipSpan& span,
                              QueryBudget budget = {}) {
    // The meter is new for each walk but account_ is not: a result's bytes stay held in it until a
    // test sets account_ back to empty.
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
    // Both ends are included, which the model's predicate for scalar leaves has to match.
    return {BooleanSet::Scalar{index, ScalarKeyPredicate::range(KeyBound::included(int_key(lo)),
                                                                KeyBound::included(int_key(hi)))}};
  }
  BooleanSet point_leaf(const PointFilter& filter) { return {BooleanSet::Point{filter, point_}}; }
  BooleanSet key_leaf(const std::string& lo, const std::string& hi) {
    return {BooleanSet::Key{ScalarKeyPredicate::range(KeyBound::included({lo.begin(), lo.end()}),
                                                      KeyBound::included({hi.begin(), hi.end()})),
                            things_}};
  }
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
  // A list costs 8 bytes a sequence, so the three in the result hold 24. At the peak the two
  // inputs hold 16 each, and the reservation of 32 allows for four sequences, since the shared 5
  // is not yet known.
  EXPECT_EQ(account_.held, 24u);
  EXPECT_EQ(account_.peak, 64u);  // the second union reserves 32 beside its two inputs
  EXPECT_EQ(steps_.polls, 3u);
}

TEST_F(MembershipWalkTest, ATreeOfIdSetsCostsOneStepANodeAndNoRead) {
  set_span(1000);
  // The union gives 1 to 4, the complement gives rows 1 and 2 without 2, and the last list keeps
  // 1.
  BooleanSet tree = all_of({any_of({ids({1, 2, 3}), ids({4})}), negated(ids({2})), ids({1, 2})});
  row_key(things_, 1);
  row_key(things_, 2);
  auto set = walk(tree);
  ASSERT_TRUE(set.has_value()) << set.error().to_error().display();
  EXPECT_EQ(members(*set), (Seqs{1}));
  // 7 nodes; the complement's row universe reads 3 row keys (2 steps each).
  EXPECT_EQ(steps_.polls, 7u + 6u);
  EXPECT_EQ(counter(BudgetResource::PrimaryReads), 3u);

  // Without a complement no universe is needed, so the five nodes cost five polls and nothing is
  // read.
  auto only_ids = walk(any_of({ids({1}), all_of({ids({1, 2}), ids({2})})}));
  ASSERT_TRUE(only_ids.has_value());
  EXPECT_EQ(steps_.polls, 5u);
  EXPECT_EQ(counter(BudgetResource::PrimaryReads), 0u);
}

TEST_F(MembershipWalkTest, AnEmptyIntersectionStillWalksEveryChild) {
  set_span(1000);
  scalar_posting(1, 3);
  // The first two children already meet in nothing, yet the scalar leaf is walked: two charges,
  // its one posting and the end. An empty accumulator does not stop the walk.
  auto set = walk(all_of({ids({1}), ids({2}), scalar(0, 9)}));
  expect_sorted(set, {});
  EXPECT_EQ(counter(BudgetResource::ScalarPostings), 2u);
}

TEST_F(MembershipWalkTest, AnOverflowFirstChildEndsAnIntersection) {
  MembershipSpan wide = MembershipSpan::of(67108865);
  wide.sorted_limit = 1;  // the rule at a size a test can reach
  // Two matches against a limit of 1 make the first leaf Overflow. The intersection then returns
  // at once, and the opened count of 1 shows that the second leaf was not started.
  BooleanSet tree = all_of({texts_.leaf({1, 2}), texts_.leaf({1})});
  auto set = walk(tree, wide);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->form(), Form::Overflow);
  EXPECT_EQ(texts_.opened, 1u);

  // Under a union the Overflow child refuses at the union's reservation.
  account_ = {};
  // The list of one sequence costs 8 bytes and the Overflow child counts as the full bitmap of
  // 8388609, so the union asks for 8388617 against 8388608.
  auto refused = walk(any_of({ids({1}), texts_.leaf({1, 2})}), wide);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::MembershipBytes);
  EXPECT_EQ(refused.error().limit(), 8388608u);
  EXPECT_EQ(refused.error().attempted(), 8u + wide.bitmap_bytes);
}

TEST_F(MembershipWalkTest, ComplementsOverTheThreeUniverses) {
  set_span(4);
  for (uint64_t s = 1; s <= 4; ++s) row_key(things_, s);
  // Rows 1 and 4 remain, bits 0 and 3, which make 0x09.
  expect_bitmap(walk(negated(ids({2, 3}))), {0x09});

  point(1, 10, 10);
  point(2, 50, 50);
  point(4, 11, 11);  // row 3 has no point: in neither set
  // The universe is now the sequences with a point, 1, 2 and 4. The box takes 1 and 4 and leaves
  // 2, which is bit 1.
  expect_bitmap(walk(negated(point_leaf(PointFilter::bbox(0, 20, 0, 20)))), {0x02});

  raw_put(text_doc_length_key(kText, 1), encode_text_doc_length(3));
  raw_put(text_doc_length_key(kText, 3), encode_text_doc_length(3));
  raw_put(text_doc_length_key(kText, 4), encode_text_doc_length(3));
  // Only 1, 3 and 4 have a norm, so removing 3 leaves 1 and 4; row 2 stays out although the leaf
  // does not match it.
  expect_bitmap(walk(negated(texts_.leaf({3}))), {0x09});
}

TEST_F(MembershipWalkTest, AComplementWithoutALeafUniverseIsRefusedAfterOneStep) {
  set_span(100);
  scalar_posting(1, 3);
  // One poll means the complement refuses on its own step, before it visits the child. That holds
  // even for a union or intersection made of id sets alone.
  for (const BooleanSet& child : {scalar(0, 9), key_leaf("a", "z"), any_of({ids({1})}),
                                  all_of({ids({1})}), negated(ids({1}))}) {
    expect_error(walk(negated(child)), Error::Kind::Corrupt,
                 "a boolean complement reached the walk with no leaf universe");
    EXPECT_EQ(steps_.polls, 1u);
  }
}

TEST_F(MembershipWalkTest, ACancelDuringALeafComesBackFromTheWalk) {
  set_span(100);
  for (uint64_t s = 1; s <= 5; ++s) scalar_posting(int64_t(s), s);
  // The union, the id set and the scalar node take three polls, so the fifth poll, the first to
  // report the interrupt, falls inside the scalar leaf.
  CancelAfter cancel(4);
  MembershipSpan span = MembershipSpan::of(100);
  BudgetMeter meter(QueryBudget{}, &cancel);
  auto r = walk_membership_tree(db(), things_, any_of({ids({1}), scalar(0, 9)}), span, account_,
                                meter, texts_.opener());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), QueryError::Kind::Cancelled);
}

// The model: rows with a scalar value, maybe a point, an external key and maybe a text norm;
// random trees over them, each walked and compared with the same predicate row by row.
class MembershipWalkModelTest : public MembershipWalkTest {
 protected:
  struct Row {
    uint64_t sequence = 0;
    int64_t v = 0;
    bool has_point = false;
    double lon = 0, lat = 0;
    std::string key;
    bool normed = false;
  };
  using Members = std::set<uint64_t>;

  void rows(uint64_t count, uint64_t span) {
    set_span(span);
    Seqs all(span);
    for (uint64_t s = 0; s < span; ++s) all[s] = s + 1;
    std::shuffle(all.begin(), all.end(), random_);
    // Cutting a shuffled run of 1 to span gives distinct sequences, sorted again afterwards so
    // that rows_ is in ascending order.
    all.resize(count);
    std::sort(all.begin(), all.end());
    // A shuffled list of distinct numbers gives each row an external key of its own; random draws
    // could repeat one, and the mapping would then lose a row.
    std::vector<int> numbers(100000);
    for (int i = 0; i < 100000; ++i) numbers[i] = i;
    std::shuffle(numbers.begin(), numbers.end(), random_);
    for (uint64_t i = 0; i < count; ++i) {
      Row row;
      row.sequence = all[i];
      row.v = pick(0, 100);
      row.has_point = pick(0, 9) < 8;
      // Coordinates are drawn even for a row without a point, so a predicate has to check
      // has_point before it uses them.
      row.lon = real(-179.9, 179.9);
      row.lat = real(-89.9, 89.9);
      row.key = key_text(numbers[i]);
      row.normed = pick(0, 9) < 7;
      row_key(things_, row.sequence);
      scalar_posting(row.v, row.sequence);
      if (row.has_point) point(row.sequence, row.lon, row.lat);
      mapping(row.key, row.sequence);
      if (row.normed) raw_put(text_doc_length_key(kText, row.sequence), encode_text_doc_length(4));
      rows_.push_back(row);
    }
  }

  static std::string key_text(int n) {
    std::string digits = std::to_string(n);
    // Padding to five digits makes byte order agree with number order: 42 becomes k00042 and sorts
    // before k00100. A number above 99999 would make the unsigned subtraction wrap.
    return "k" + std::string(5 - digits.size(), '0') + digits;
  }
  int64_t pick(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(random_);
  }
  double real(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random_);
  }

  Members where(const std::function<bool(const Row&)>& test) const {
    Members out;
    for (const Row& row : rows_) {
      if (test(row)) out.insert(row.sequence);
    }
    return out;
  }
  static Members minus(const Members& a, const Members& b) {
    Members out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
  }

  // A random leaf, possibly complemented, and its members.
  std::pair<BooleanSet, Members> leaf() {
    // Scalar and key leaves are never complemented, since the walk refuses those. Point, text and
    // id leaves sometimes are, each against its own universe: rows with a point, rows with a norm,
    // or all rows.
    switch (pick(0, 4)) {
      case 0: {
        int64_t lo = pick(0, 100), hi = lo + pick(0, 40);
        return {scalar(lo, hi), where([&](const Row& r) { return r.v >= lo && r.v <= hi; })};
      }
      case 1: {
        std::string lo = key_text(int(pick(0, 99999)));
        std::string hi = key_text(int(pick(0, 99999)));
        if (hi < lo) std::swap(lo, hi);
        return {key_leaf(lo, hi), where([&](const Row& r) { return r.key >= lo && r.key <= hi; })};
      }
      case 2: {
        double west = real(-180, 180), east = real(-180, 180);
        double south = real(-90, 90), north = real(-90, 90);
        if (north < south) std::swap(south, north);
        auto inside = [=](const Row& r) {
          if (!r.has_point || r.lat < south || r.lat > north) return false;
          // The same rule as the filter: a west greater than east means a box across the
          // antimeridian. Only the latitudes are swapped into order above, so both kinds of box
          // occur.
          return west <= east ? (r.lon >= west && r.lon <= east) : (r.lon >= west || r.lon <= east);
        };
        Members set = where(inside);
        BooleanSet node = point_leaf(PointFilter::bbox(west, east, south, north));
        if (pick(0, 2) == 0)
          return {negated(std::move(node)),
                  minus(where([](const Row& r) { return r.has_point; }), set)};
        return {std::move(node), set};
      }
      case 3: {
        // The share is drawn once for the leaf, so sets range from empty at 0 to every normed row
        // at 10.
        int64_t share = pick(0, 10);
        Members set = where([&](const Row& r) { return r.normed && pick(0, 9) < share; });
        BooleanSet node = texts_.leaf(Seqs(set.begin(), set.end()));
        if (pick(0, 2) == 0)
          return {negated(std::move(node)),
                  minus(where([](const Row& r) { return r.normed; }), set)};
        return {std::move(node), set};
      }
      default: {
        int64_t share = pick(0, 10);
        Members set = where([&](const Row&) { return pick(0, 9) < share; });
        // A list may name such a sequence and the walk returns it as it stands. Under a complement
        // it has no effect, because the universe holds rows only.
        if (pick(0, 3) == 0)
          set.insert(uint64_t(pick(1, int64_t(span_))));  // a sequence without a row
        BooleanSet node = ids(Seqs(set.begin(), set.end()));
        if (pick(0, 2) == 0)
          return {negated(std::move(node)), minus(where([](const Row&) { return true; }), set)};
        return {std::move(node), set};
      }
    }
  }

  // A random tree of at most `leaves` leaves and 8 levels, and its members.
  std::pair<BooleanSet, Members> tree(int depth, int& leaves) {
    // leaves is shared by reference across the whole tree, so each leaf made leaves fewer for the
    // siblings still to come. Reaching the last one, or level 8, forces a leaf and ends the
    // recursion.
    if (depth == 8 || leaves <= 1 || pick(0, 9) < 3) {
      --leaves;
      return leaf();
    }
    const bool is_union = pick(0, 1) == 0;
    std::vector<BooleanSet> children;
    Members members;
    int64_t count = pick(1, 4);
    for (int64_t i = 0; i < count && leaves > 0; ++i) {
      auto [child, set] = tree(depth + 1, leaves);
      // The first child's members are the start for both kinds. Starting an intersection from an
      // empty set would keep it empty.
      if (children.empty()) {
        members = set;
      } else if (is_union) {
        members.insert(set.begin(), set.end());
      } else {
        // std::set_intersection must not write into a range it is reading, so the result goes to a
        // new set.
        Members both;
        std::set_intersection(members.begin(), members.end(), set.begin(), set.end(),
                              std::inserter(both, both.end()));
        members = both;
      }
      children.push_back(std::move(child));
    }
    return {is_union ? any_of(std::move(children)) : all_of(std::move(children)), members};
  }

  // Walks `trees` random trees of up to 64 leaves; counts the result forms.
  void check_trees(int trees) {
    for (int t = 0; t < trees; ++t) {
      int leaves = int(pick(1, 64));
      auto [node, expected] = tree(1, leaves);
      // The previous tree's result is still counted in account_; without this reset the check of
      // held below would include it.
      account_ = {};
      auto set = walk(node);
      // A failed ASSERT leaves check_trees only, so the remaining trees are skipped while the
      // calling test still runs its checks on the forms.
      ASSERT_TRUE(set.has_value()) << "tree " << t << ": " << set.error().to_error().display();
      ASSERT_NE(set->form(), Form::Overflow);
      ++forms_[set->form()];
      EXPECT_EQ(members(*set), Seqs(expected.begin(), expected.end())) << "tree " << t;
      // Only the result is alive once the walk is done.
      EXPECT_EQ(account_.held, set->cost()) << "tree " << t;
    }
  }

  // A fixed seed repeats the same trees on each run with one standard library. The distributions
  // and std::shuffle may draw differently with another.
  std::mt19937_64 random_{20261216};
  std::vector<Row> rows_;
  std::map<Form, int> forms_;
};

TEST_F(MembershipWalkModelTest, DenseRowsMostlyInBitmaps) {
  // 150 bits take 19 bytes, and 19 / 8 gives the limit of 2. Every sequence of the span has a row
  // here.
  rows(150, 150);  // sorted_limit 2
  check_trees(40);
  EXPECT_GT(forms_[Form::Bitmap], 0);
}

TEST_F(MembershipWalkModelTest, SparseRowsMostlyInSortedLists) {
  // With 60 rows no leaf comes near the limit, while a complement starts from a universe, which is
  // a bitmap whatever its size.
  rows(60, 30000);  // sorted_limit 468: only a complement gives a bitmap
  check_trees(40);
  EXPECT_GT(forms_[Form::Sorted], 0);
}

TEST_F(MembershipWalkModelTest, RowsAcrossTheSwitch) {
  // 300 rows in a span of 2400 let some sets stay within 37 sequences and others pass it, so both
  // forms have to turn up.
  rows(300, 2400);  // sorted_limit 37
  check_trees(60);
  EXPECT_GT(forms_[Form::Sorted], 0);
  EXPECT_GT(forms_[Form::Bitmap], 0);
}

}  // namespace membership_walk_test
}  // namespace zorvial::engine::testing
