// The walks over a ranking expression: which leaves need the candidate's row under a driver,
// whether a scalar index serves a leaf, and the binding of text-score leaves to the filter.
#include "core/engine/src/query/model/score_expr.h"

#include <gtest/gtest.h>

namespace zorvial::engine {
namespace score_expr_test {

using K = ScoreExpr::Kind;
using DK = CandidateDriverKind;

// The index defaults to 0, so a leaf that names no index still holds the number 0; a walk has to
// look at the kind before it trusts the number.
ScoreExpr leaf(K kind, uint64_t index = 0) {
  ScoreExpr e;
  e.kind = kind;
  e.index = IndexId{index};
  return e;
}
ScoreExpr op(K kind, std::vector<ScoreExpr> children) {
  ScoreExpr e;
  e.kind = kind;
  e.children = std::move(children);
  return e;
}
// The index of a text leaf lives in `match.index`; the leaf's own `index` stays 0.
ScoreExpr text_leaf(K kind, ScoreTextMatch match) {
  ScoreExpr e = leaf(kind);
  e.text = std::move(match);
  return e;
}
CandidateDriver driver(DK kind, uint64_t index) { return CandidateDriver{kind, false, index}; }

// A scalar leaf avoids the row only under a Scalar driver on its own index, and a distance leaf
// only under a Nearest or Spatial driver on its own index. Both the driver's kind and its number
// must fit: distance index 8 under scalar walk 8 still reads the row. An operator reads rows as
// soon as one operand does, at whatever depth, as the Subtract case shows.
TEST(ScoreExprWalks, RowReadsUnderEachDriver) {
  const ScoreExpr scalar_times_two = op(K::Multiply, {leaf(K::Scalar, 3), leaf(K::Constant)});
  const ScoreExpr geodesic = op(K::Negate, {leaf(K::Distance, 8)});
  // The two matches differ only in the last member. With "body" set, a TextMatchScore leaf needs
  // the row, while a TextQueryScore leaf with the same match does not.
  ScoreTextMatch verified{IndexId{5}, 1, {"a"}, std::string("body")};
  ScoreTextMatch unverified{IndexId{5}, 1, {"a"}, std::nullopt};
  struct Case {
    const char* name;
    ScoreExpr expression;
    CandidateDriver driver;
    bool reads_rows;
  } cases[] = {
      {"scalar under its own index walk", scalar_times_two, driver(DK::Scalar, 3), false},
      {"scalar under another index walk", scalar_times_two, driver(DK::Scalar, 4), true},
      {"scalar under an entity scan", scalar_times_two, driver(DK::Entities, 3), true},
      {"geodesic under its nearest walk", geodesic, driver(DK::Nearest, 8), false},
      {"geodesic under its spatial walk", geodesic, driver(DK::Spatial, 8), false},
      {"geodesic under another point index", geodesic, driver(DK::Nearest, 9), true},
      {"geodesic under a scalar walk of the same number", geodesic, driver(DK::Scalar, 8), true},
      {"constant", leaf(K::Constant), driver(DK::Entities, 0), false},
      {"vector distance", leaf(K::VectorDistance), driver(DK::Entities, 0), false},
      {"verified text score", text_leaf(K::TextMatchScore, verified), driver(DK::Text, 5), true},
      {"text score", text_leaf(K::TextMatchScore, unverified), driver(DK::Text, 5), false},
      {"bounded text query score", text_leaf(K::TextQueryScore, verified), driver(DK::Text, 5),
       false},
      {"right operand reads",
       op(K::Subtract, {leaf(K::VectorDistance), op(K::Divide, {leaf(K::Constant), geodesic})}),
       driver(DK::Entities, 0), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(score_expr_reads_rows(c.expression, c.driver), c.reads_rows) << c.name;
}

// The walk goes down through Add and Negate to find scalar index 4. The constant leaf carries
// index 0 by default, so asking for index 0 shows that the number alone is not enough.
TEST(ScoreExprWalks, ScalarIndexUse) {
  const ScoreExpr e = op(K::Add, {leaf(K::Distance, 3), op(K::Negate, {leaf(K::Scalar, 4)})});
  EXPECT_TRUE(score_expr_uses_scalar_index(e, IndexId{4}));
  EXPECT_FALSE(score_expr_uses_scalar_index(e, IndexId{3}));  // a point index, not a scalar one
  EXPECT_FALSE(score_expr_uses_scalar_index(leaf(K::Constant), IndexId{0}));
}

// A leaf whose match equals the filter's takes the mode passed in, here 1, and a text leaf with a
// different match takes 2. The tree is changed in place.
TEST(ScoreExprWalks, TextLeavesShareOnlyTheFiltersExactMatch) {
  const ScoreTextMatch filter{IndexId{5}, 2, {"red", "fox"}, std::nullopt};
  // Copies the filter and applies one change, so each entry below differs from it in a single
  // respect: a term, the number of terms, their order, the flags or the index.
  auto with = [&](auto change) {
    ScoreTextMatch m = filter;
    change(m);
    return m;
  };
  const ScoreTextMatch differing[] = {
      with([](ScoreTextMatch& m) { m.terms[1] = "dog"; }),
      with([](ScoreTextMatch& m) { m.terms.pop_back(); }),
      with([](ScoreTextMatch& m) { std::swap(m.terms[0], m.terms[1]); }),
      with([](ScoreTextMatch& m) { m.flags = 3; }),
      with([](ScoreTextMatch& m) { m.index = IndexId{6}; }),
  };
  for (const ScoreTextMatch& other : differing) {
    ScoreExpr e = op(K::Add, {text_leaf(K::TextMatchScore, filter),
                              text_leaf(K::TextQueryScore, other), leaf(K::Scalar, 1)});
    bind_score_text_leaves(e, filter, 1, 77, true);
    EXPECT_EQ(e.children[0].sharing_mode, 1u);
    EXPECT_EQ(e.children[1].sharing_mode, 2u);
    // The reference is written to both text leaves, whether or not they share; the mode is what
    // tells them apart.
    EXPECT_EQ(e.children[0].sharing_reference, 77u);
    EXPECT_EQ(e.children[1].sharing_reference, 77u);
    EXPECT_EQ(e.children[2].sharing_mode, 0u);  // not a text leaf: untouched
    EXPECT_EQ(e.children[2].sharing_reference, 0u);
  }
  // Empty term lists match; without `allow` no leaf shares.
  const ScoreTextMatch no_terms{IndexId{5}, 2, {}, std::nullopt};
  ScoreExpr empty = text_leaf(K::TextMatchScore, no_terms);
  bind_score_text_leaves(empty, no_terms, 0, 9, true);
  // The passed mode 0 comes through because two empty lists are equal; a mismatch would have given
  // 2. The reference 9 shows that the leaf was visited.
  EXPECT_EQ(empty.sharing_mode, 0u);
  EXPECT_EQ(empty.sharing_reference, 9u);
  ScoreExpr refused = text_leaf(K::TextMatchScore, filter);
  bind_score_text_leaves(refused, filter, 1, 9, false);
  // The match is identical to the filter's, so the 2 comes from `allow` being false alone.
  EXPECT_EQ(refused.sharing_mode, 2u);
}

}  // namespace score_expr_test
}  // namespace zorvial::engine
