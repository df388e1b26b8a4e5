// The boolean filter compiler over the "places" collection of the query fixture.
#include "core/engine/src/query/plan/boolean_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {
namespace boolean_filter_test {

// A scalar key as the value it encodes; a key of external key text as its text.
std::string key_text(const std::vector<uint8_t>& key, bool scalar) {
  if (!scalar) return "'" + std::string(key.begin(), key.end()) + "'";
  // Decoding assumes an Int field, which holds for the scalar leaves whose text these tests
  // compare, all on a. A key that does not decode prints as ?, which fails the comparison instead
  // of crashing it.
  auto decoded = decode_scalar_key_owned(ScalarKind::Int, key);
  return decoded ? to_json_text(decoded->first) : "?";
}

std::string predicate_text(const ScalarKeyPredicate& p, bool scalar) {
  // The side decides where the bracket goes: an included lower 1 gives [1, an excluded upper 5
  // gives 5), and an absent bound is * with no bracket, so *..5) is everything below 5.
  auto bound = [&](const KeyBound& b, bool lower) {
    if (!b.bounded()) return std::string("*");
    bool included = b.kind == KeyBound::Kind::Included;
    std::string v = key_text(b.key, scalar);
    return lower ? (included ? "[" : "(") + v : v + (included ? "]" : ")");
  };
  switch (p.kind) {
    case ScalarKeyPredicate::Kind::Empty:
      return "empty";
    case ScalarKeyPredicate::Kind::Eq:
      return "= " + key_text(p.key, scalar);
    case ScalarKeyPredicate::Kind::Range:
      return bound(p.lower, true) + ".." + bound(p.upper, false);
    default:
      return "nullish";
  }
}

// The tree as text: "a [1..5)", "key ['m'..*", "loc", "text", "ids 2 3", "or{...}",
// "and{...}", "not{...}".
std::string tree(const BooleanSet& set) {
  // Recurses through tree() and keeps the stored child order, so expected strings depend on the
  // order in which the children are stored.
  auto children = [](const std::vector<BooleanSet>& nodes) {
    std::string out;
    for (const BooleanSet& node : nodes) out += (out.empty() ? "" : ", ") + tree(node);
    return out;
  };
  switch (set.kind()) {
    case BooleanSet::Kind::Text:
      return "text";
    case BooleanSet::Kind::Scalar: {
      const auto& leaf = std::get<BooleanSet::Scalar>(set.node);
      return leaf.index.field + " " + predicate_text(leaf.predicate, true);
    }
    case BooleanSet::Kind::Point:
      return std::get<BooleanSet::Point>(set.node).index.field;
    case BooleanSet::Kind::Key:
      return "key " + predicate_text(std::get<BooleanSet::Key>(set.node).range, false);
    case BooleanSet::Kind::Ids: {
      std::string out = "ids";
      // An empty set prints as bare ids, which tells it from a filter that was refused.
      for (uint64_t s : *std::get<BooleanSet::Ids>(set.node).sequences)
        out += " " + std::to_string(s);
      return out;
    }
    case BooleanSet::Kind::Union:
      return "or{" + children(std::get<BooleanSet::Union>(set.node).children) + "}";
    case BooleanSet::Kind::Intersection:
      return "and{" + children(std::get<BooleanSet::Intersection>(set.node).children) + "}";
    case BooleanSet::Kind::Complement:
      return "not{" + tree(*std::get<BooleanSet::Complement>(set.node).child) + "}";
  }
  return "?";
}

FilterSpec any_of(std::vector<FilterSpec> children) {
  return FilterSpec{FilterSpec::Union{std::move(children)}};
}
FilterSpec all_of(std::vector<FilterSpec> children) {
  return FilterSpec{FilterSpec::Intersection{std::move(children)}};
}
// Wraps the child times over, so the depth grows by times before any cancelling: negate(x, 2) is a
// complement of a complement of x.
FilterSpec negate(FilterSpec child, int times = 1) {
  for (int i = 0; i < times; ++i) child = FilterSpec::complement(std::move(child));
  return child;
}
KeyBound key(const char* text) {
  std::string_view s(text);
  return KeyBound::included(std::vector<uint8_t>(s.begin(), s.end()));
}

class BooleanFilter : public QueryFixture {
 protected:
  // Compiles without preparing the query, so limits that preparation adds, such as the leaf count,
  // do not show here. A refusal comes back as its display text, which lets one comparison cover
  // trees and errors.
  std::string compiled(const FilterSpec& spec) {
    auto set = build_boolean_set(db(), places_, spec, false, 1);
    return set ? tree(*set) : set.error().to_error().display();
  }
  FilterSpec box() const { return FilterSpec::point(loc_, PointFilter::bbox(0, 1, 0, 1)); }
  FilterSpec a_is(ScalarFilter filter) const { return FilterSpec::scalar(a_, std::move(filter)); }
};

TEST_F(BooleanFilter, NegationIsPushedDownToTheLeaves) {
  using S = ScalarFilter;
  // Scalar and key leaves turn into ranges around the excluded part, with each bound flipping
  // between included and excluded: not [1..9] is *..1) or (9..*. An unbounded side contributes no
  // range, so a one-sided range leaves a union of one child and a fully unbounded one becomes
  // empty. Points and text have no such ranges and stay wrapped in not.
  struct Case {
    FilterSpec spec;
    std::string tree;
  } cases[] = {
      {eq(a_, 5), "a = 5"},
      {negate(eq(a_, 5)), "or{a *..5), a (5..*}"},
      {negate(range(a_, incl(1), incl(9))), "or{a *..1), a (9..*}"},
      {negate(range(a_, excl(1), excl(9))), "or{a *..1], a [9..*}"},
      {negate(range(a_, incl(3), ScalarValueBound::unbounded())), "or{a *..3)}"},
      {negate(range(a_, ScalarValueBound::unbounded(), ScalarValueBound::unbounded())), "a empty"},
      {range(a_, incl(9), incl(1)), "a empty"},  // disjoint bounds
      {negate(range(a_, incl(9), incl(1))), "a *..*"},
      {negate(a_is(S::is_null())), "a *..*"},  // IS NOT NULL: every non-null value
      {negate(box(), 2), "loc"},
      {negate(box()), "not{loc}"},
      {negate(all_of({box(), eq(a_, 5)})), "or{not{loc}, or{a *..5), a (5..*}}"},
      {negate(any_of({box(), eq(a_, 5)})), "and{not{loc}, or{a *..5), a (5..*}}"},
      {negate(negate(any_of({box(), eq(a_, 5)}))), "or{loc, a = 5}"},
      {FilterSpec::key(key("m"), KeyBound::unbounded()), "key ['m'..*"},
      {negate(FilterSpec::key(key("m"), KeyBound::unbounded())), "or{key *..'m')}"},
      {negate(FilterSpec::key(key("m"), key("a"))), "key *..*"},
      {negate(FilterSpec::key(KeyBound::unbounded(), KeyBound::unbounded())), "key empty"},
      {FilterSpec::text(nick_, "blue sky", TextMode::All), "text"},
      {negate(FilterSpec::text(nick_, "blue sky", TextMode::Any)), "not{text}"},
  };
  // A negated group swaps union and intersection and negates its children, while a second negation
  // restores both. Nested unions are not merged. A negated equality still covers only non-null
  // values: a row with a null a is in neither a = 5 nor the two ranges around it.
  for (const Case& c : cases) EXPECT_EQ(compiled(c.spec), c.tree);
}

TEST_F(BooleanFilter, LeavesNoIndexCanProve) {
  using S = ScalarFilter;
  // Shared by IS NULL and IS MISSING. The inner quotes are escaped because the display form wraps
  // the message in InvalidInput(...).
  const std::string null_or_missing =
      "InvalidInput(\"IS NULL and IS MISSING cannot be a boolean leaf: NULL and MISSING share "
      "one nullish index key and only the row tells them apart, so there is no set an index can "
      "prove\")";
  Geometry point{Geometry::Point{Position{0, 0}}};
  struct Case {
    FilterSpec spec;
    std::string error;
  } cases[] = {
      {a_is(S::is_null()), null_or_missing},
      {a_is(S::is_missing()), null_or_missing},
      {negate(a_is(S::is_missing())),
       "InvalidInput(\"IS NOT MISSING has no set: a row whose field is present and NULL is on "
       "the same nullish index key as a missing one, so the complement of MISSING cannot be "
       "proved from postings\")"},
      {FilterSpec::json_eq("doc", JsonValue(1)),
       "InvalidInput(\"a JSON equality cannot be a boolean leaf: it has no index and is "
       "answered from the row\")"},
      {FilterSpec{FilterSpec::Traversal{}},
       "InvalidInput(\"a traversal cannot be a boolean leaf: a traversal is a bounded frontier, "
       "not a membership set over an index\")"},
      {FilterSpec::geometry(area_,
                            GeometryPredicate::of(GeometryPredicate::Kind::Intersects, point)),
       "InvalidInput(\"a geometry predicate cannot be a boolean leaf: a geometry posting's box "
       "is a candidate test and the refine reads the row, so there is no set to union or "
       "complement\")"},
      {FilterSpec::text(nick_, "blue sky", TextMode::Phrase),
       "InvalidInput(\"a phrase cannot be a boolean leaf: its postings establish all-term "
       "candidacy and the ordered adjacency is settled against the authoritative primary text, "
       "which is a row read\")"},
      {all_of({}), "InvalidInput(\"a conjunction needs at least one leaf\")"},
      {negate(any_of({})), "InvalidInput(\"a disjunction needs at least one leaf\")"},
      // The first error anywhere in the tree ends the compilation.
      {any_of({eq(a_, 1), all_of({box(), FilterSpec::json_eq("doc", JsonValue(1))})}),
       "InvalidInput(\"a JSON equality cannot be a boolean leaf: it has no index and is "
       "answered from the row\")"},
      // The resolvers' refusals pass through.
      {FilterSpec::point(a_, PointFilter::bbox(0, 1, 0, 1)),
       "InvalidInput(\"query requires a spatial-point index\")"},
      {eq(loc_, 1), "InvalidInput(\"query requires a scalar index\")"},
      {FilterSpec::point(loc_, PointFilter::radius(std::nan(""), 0, 0)),
       "InvalidInput(\"point radius must be finite and non-negative\")"},
      {FilterSpec::point(loc_, PointFilter::radius(-1, 0, 0)),
       "InvalidInput(\"point radius must be finite and non-negative\")"},
  };
  // Refusals follow the filter as written: the negated empty any_of still reports a disjunction,
  // although negation turns a union into an intersection. Empty groups are errors rather than
  // match-all or match-nothing, and in the nested case the valid leaves before the JSON equality
  // do not save the tree.
  for (const Case& c : cases) EXPECT_EQ(compiled(c.spec), c.error);
  // Negative zero compares equal to zero, so it passes the non-negative check that refuses -1.
  EXPECT_EQ(compiled(FilterSpec::point(loc_, PointFilter::radius(-0.0, 0, 0))), "loc");
}

TEST_F(BooleanFilter, NestsAtMostEightLevels) {
  // Seven complements around a leaf are eight levels; eight complements are nine.
  EXPECT_EQ(compiled(negate(eq(a_, 5), 7)), "or{a *..5), a (5..*}");
  // Eight complements would cancel out to plain a = 5, yet the filter is refused, so depth is
  // measured on the spec and not on the simplified tree.
  EXPECT_EQ(compiled(negate(eq(a_, 5), 8)),
            "InvalidInput(\"a boolean filter nests deeper than 8 levels\")");
  FilterSpec nested = eq(a_, 5);
  // Wraps the leaf seven times, which together with the leaf makes exactly eight levels. The
  // any_of added afterwards is the ninth.
  for (int level = 1; level < 8; ++level) nested = all_of({std::move(nested)});
  EXPECT_EQ(compiled(nested), "and{and{and{and{and{and{and{a = 5}}}}}}}");
  EXPECT_EQ(compiled(any_of({std::move(nested)})),
            "InvalidInput(\"a boolean filter nests deeper than 8 levels\")");
}

// A tree of 65 leaves compiles; preparation refuses it. Complement levels are no leaves.
TEST_F(BooleanFilter, PreparationTakesAtMost64Leaves) {
  std::vector<FilterSpec> leaves;
  // Repeated conditions on one field count one by one: 63 equalities on a plus the box make 64.
  for (int i = 0; i < 63; ++i) leaves.push_back(eq(a_, i));
  leaves.push_back(negate(box(), 3));
  // The list is a named variable because the query spec borrows it; it has to live until
  // preparation is done.
  std::vector<FilterSpec> filters{any_of(leaves)};
  auto prepared = prepare(spec(filters));
  ASSERT_TRUE(prepared) << refusal(prepared);
  const QueryFilter& filter = prepared->filters[0];
  ASSERT_EQ(filter.kind(), QueryFilter::Kind::Boolean);
  EXPECT_EQ(filter.as_boolean().set.leaf_count(), 64u);
  EXPECT_STREQ(filter.as_boolean().label, "union");

  leaves.push_back(eq(b_, 1));
  auto compiled_65 = build_boolean_set(db(), places_, any_of(leaves), false, 1);
  ASSERT_TRUE(compiled_65);
  EXPECT_EQ(compiled_65->leaf_count(), 65u);
  filters = {any_of(leaves)};
  EXPECT_EQ(refusal(prepare(spec(filters))),
            "InvalidInput(\"a boolean filter has more than 64 leaves\")");
}

// The label names the filter as written, not the tree after negation moved.
TEST_F(BooleanFilter, LabelsFollowTheSpec) {
  // In the first case the compiled tree has a union at its root, but the label must still say
  // complement. The empty set is a valid filter and keeps its own label.
  struct Case {
    FilterSpec spec;
    const char* label;
  } cases[] = {
      {negate(all_of({box(), eq(a_, 1)})), "complement"},
      {all_of({box(), eq(a_, 1)}), "intersection"},
      {any_of({box()}), "union"},
      {FilterSpec::set({}), "set"},
  };
  for (const Case& c : cases) {
    std::vector<FilterSpec> filters{c.spec};
    auto prepared = prepare(spec(filters));
    ASSERT_TRUE(prepared) << refusal(prepared);
    EXPECT_STREQ(prepared->filters[0].as_boolean().label, c.label);
  }
}

TEST_F(BooleanFilter, SemiJoinIds) {
  for (int i = 0; i < 10; ++i) put("k" + std::to_string(i), i, i);
  commit();  // sequences 1..10
  // A default CollectionId has value 0, which this helper takes as a request for places_. Ids of a
  // foreign collection are made by passing one explicitly.
  auto ids = [&](std::vector<uint64_t> sequences, CollectionId collection = {}) {
    std::vector<EntityId> entities;
    for (uint64_t s : sequences)
      entities.push_back(EntityId{collection.value ? collection : places_, s});
    return FilterSpec::set(std::move(entities));
  };
  const std::string ascending =
      "InvalidInput(\"a semi-join set must be ascending and without duplicates\")";
  // Ids above the last sequence are dropped without an error: 900 here, and 11, just past the
  // tenth row, in the next line.
  EXPECT_EQ(compiled(ids({2, 900})), "ids 2");
  EXPECT_EQ(compiled(ids({1, 10, 11})), "ids 1 10");
  EXPECT_EQ(compiled(ids({})), "ids");
  EXPECT_EQ(compiled(negate(ids({3}))), "not{ids 3}");
  EXPECT_EQ(compiled(ids({3, 7, 7})), ascending);
  EXPECT_EQ(compiled(ids({7, 3})), ascending);
  // A dropped id still orders the next one.
  EXPECT_EQ(compiled(ids({2, 900, 800})), ascending);
  EXPECT_EQ(compiled(ids({0, 1})), "InvalidInput(\"a semi-join set names entity sequence zero\")");
  // Sequence 1 exists in places_, so only the collection number can cause this refusal.
  EXPECT_EQ(compiled(ids({1}, CollectionId{places_.value + 1})),
            "InvalidInput(\"a semi-join set names an id of another collection\")");
}

// Rows the open transaction inserted are ids of the collection before they are committed.
TEST_F(BooleanFilter, SemiJoinSeesTheTransactionsOwnRows) {
  // These rows take sequences 1 to 3, so the next three puts get 4 to 6.
  for (int i = 0; i < 3; ++i) put("k" + std::to_string(i), i, i);
  commit();
  std::vector<EntityId> inserted;
  // No commit follows. If membership were measured against committed rows alone, these ids would
  // be dropped and the tree would read bare ids.
  for (int i = 3; i < 6; ++i) inserted.push_back(put("k" + std::to_string(i), i, i));
  std::vector<FilterSpec> filters{FilterSpec::set(inserted)};
  auto prepared = prepare(spec(filters));
  ASSERT_TRUE(prepared) << refusal(prepared);
  EXPECT_EQ(tree(prepared->filters[0].as_boolean().set), "ids 4 5 6");
}

}  // namespace boolean_filter_test
}  // namespace zorvial::engine::testing
