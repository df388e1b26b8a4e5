/*
 * Pins the exact wording that explain output uses for filters, from single key predicates up to
 * nested set trees. Small builders wrap a predicate or point filter in a BooleanSet node with a
 * fixed index name, and a table pairs each tree with its expected text. A combinator's text is
 * made of its children's texts, so a change in a leaf's wording also shows in the union and
 * intersection rows.
 */
#include "core/engine/src/query/explain/filter_explain.h"

#include <gtest/gtest.h>

#include <memory>

namespace zorvial::engine::testing {
namespace filter_explain_test {

// The id is the same for each descriptor because the expected texts show just the name and field,
// joined as "idx.f".
IndexDescriptor named(const char* name, const char* field) {
  IndexDescriptor d;
  d.id = IndexId{1};
  d.name = name;
  d.field = field;
  return d;
}

BooleanSet scalar(ScalarKeyPredicate predicate) {
  return BooleanSet{BooleanSet::Scalar{named("idx", "f"), std::move(predicate)}};
}
BooleanSet point(PointFilter filter) {
  return BooleanSet{BooleanSet::Point{filter, named("idx", "loc")}};
}
// The child sits behind a shared pointer, since a node type cannot contain itself by value.
BooleanSet complement(BooleanSet child) {
  return BooleanSet{BooleanSet::Complement{std::make_shared<const BooleanSet>(std::move(child))}};
}

TEST(FilterExplainTest, KeyPredicateWords) {
  // The byte is an arbitrary key: the texts print the word "value" in its place, so they don't
  // depend on it.
  const std::vector<uint8_t> v = {1};
  using P = ScalarKeyPredicate;
  EXPECT_EQ(key_predicate_text(P::empty()), "empty range");
  EXPECT_EQ(key_predicate_text(P::eq(v)), "= <value>");
  EXPECT_EQ(key_predicate_text(P::is_null()), "IS NULL");
  EXPECT_EQ(key_predicate_text(P::is_missing()), "IS MISSING");
  // A square bracket marks an included bound, a round one an excluded bound, and * an open end.
  EXPECT_EQ(key_predicate_text(P::range(KeyBound::included(v), KeyBound::unbounded())),
            "range [value]..*");
  EXPECT_EQ(key_predicate_text(P::range(KeyBound::unbounded(), KeyBound::excluded(v))),
            "range *..(value)");
  // The std::string on the expected side makes this compare characters, even if the name comes
  // back as a C string pointer.
  EXPECT_EQ(text_mode_name(TextMode::Any), std::string("Any"));
  EXPECT_EQ(text_mode_name(TextMode::Search), std::string("Search"));
}

TEST(FilterExplainTest, TreeTexts) {
  const std::vector<uint8_t> v = {1};
  using P = ScalarKeyPredicate;
  TextQuery query;
  query.descriptor = named("body_idx", "body");
  query.mode = TextMode::All;
  // The second term holds two quotes and ends in a backslash; the expected text puts a backslash
  // before each of those three characters, so a term cannot be mistaken for the end of its quoted
  // string.
  query.terms = {"rust", "say \"hi\"\\"};
  struct Case {
    BooleanSet node;
    const char* text;
  };
  // Key nodes carry a collection id instead of an index, so their text starts with "_key". A
  // radius prints without padding: 500 stays "500" and 12.25 keeps both decimals. An id set shows
  // its size, not its members, and a union of one child is still written as a union.
  std::vector<Case> cases = {
      {scalar(P::eq(v)), "idx.f = <value>"},
      {point(PointFilter::bbox(0, 1, 0, 1)), "idx.loc bbox"},
      {point(PointFilter::radius(500, 0, 0)), "idx.loc within 500 m"},
      {point(PointFilter::radius(12.25, 0, 0)), "idx.loc within 12.25 m"},
      {BooleanSet{BooleanSet::Key{P::range(KeyBound::included(v), KeyBound::unbounded()),
                                  CollectionId{1}}},
       "_key range [value]..*"},
      {BooleanSet{BooleanSet::Key{P::empty(), CollectionId{1}}}, "_key empty range"},
      {BooleanSet{BooleanSet::Text{query}}, "body_idx text All [\"rust\", \"say \\\"hi\\\"\\\\\"]"},
      {BooleanSet{BooleanSet::Ids{std::make_shared<const std::vector<uint64_t>>()}},
       "semi-join set, 0 ids"},
      {BooleanSet{BooleanSet::Union{{scalar(P::empty())}}}, "union(idx.f empty range)"},
      // The complement of an equality, pushed down into two open ranges.
      {BooleanSet{
           BooleanSet::Union{{scalar(P::range(KeyBound::unbounded(), KeyBound::excluded(v))),
                              scalar(P::range(KeyBound::excluded(v), KeyBound::unbounded()))}}},
       "union(idx.f range *..(value), idx.f range (value)..*)"},
      {BooleanSet{BooleanSet::Intersection{
           {complement(point(PointFilter::bbox(0, 1, 0, 1))), scalar(P::eq(v))}}},
       "intersect(complement(idx.loc bbox), idx.f = <value>)"},
  };
  // EXPECT lets the remaining rows run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(explain_filter_text(c.node), c.text);
  // The result has one text per child in the order given, with no union or intersect wrapper
  // around them.
  EXPECT_EQ(explain_children({scalar(P::eq(v)), point(PointFilter::bbox(0, 1, 0, 1))}),
            (std::vector<std::string>{"idx.f = <value>", "idx.loc bbox"}));
}

}  // namespace filter_explain_test
}  // namespace zorvial::engine::testing
