/*
 * Checks the analyses that run over parsed GQL expressions: finding aggregates, EXISTS and names,
 * comparing trees, and lifting EXISTS conditions out of a WHERE. Plain expressions are parsed from
 * text, while those with an EXISTS are assembled by hand from parsed parts and joined with conj.
 * The analyses either fill a vector the caller passes in, which the tests clear or replace between
 * uses, or answer yes or no. Lifting also changes the condition it is given, so the tests look at
 * what remains as well as at what was taken out.
 */
#include "lang/src/gql/bind/expr_analyses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/print/gql_print.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {
namespace gql_analyses_test {

// A failure is recorded with EXPECT, because ASSERT cannot be used in a function that returns a
// value. The placeholder name returned then lets the calling test carry on with a valid tree.
AstExpr parse_analysed(const std::string& text) {
  auto tokens = tokenize(text);
  EXPECT_TRUE(tokens) << text;
  if (!tokens) return AstExpr(AstExpr::Name{"parse_failed"});
  Parser parser(std::move(*tokens));
  // Must be set before or_expr runs, since the parser reads its mode while parsing.
  parser.gql_mode = true;
  auto expr = parser.or_expr();
  EXPECT_TRUE(expr) << text << ": " << expr.error().display();
  return expr ? std::move(*expr) : AstExpr(AstExpr::Name{"parse_failed"});
}

// EXISTS { FILTER <condition> }, built by hand: the body is a statement list.
AstExpr exists_filtering(const std::string& condition) {
  std::vector<GqlStatement> body;
  body.emplace_back(GqlStatement::Filter{parse_analysed(condition)});
  return AstExpr(AstExpr::Exists{std::move(body)});
}

// Takes both sides by value and moves them into the node, so the tree owns its operands.
AstExpr conj(AstExpr left, AstExpr right) {
  return AstExpr(AstExpr::And{Box<AstExpr>(std::move(left)), Box<AstExpr>(std::move(right))});
}

TEST(GqlExprAnalyses, AggregatesExistsAndNames) {
  const AstExpr nested = parse_analysed("COUNT(SUM(x))");
  std::vector<const AstExpr*> calls;
  collect_aggregates(nested, calls);
  // Only the outer COUNT is collected, not the SUM inside it. The result points into the tree
  // itself, so `nested` has to outlive `calls`.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], &nested);
  EXPECT_TRUE(expr_contains_aggregate(nested));

  const AstExpr twice = parse_analysed("SUM(x) + SUM(x) + SUM(y)");
  calls.clear();
  collect_aggregates(twice, calls);
  // Equal calls are collected once: the two SUM(x) count as one, and SUM(y) is the second.
  EXPECT_EQ(calls.size(), 2u);

  // An aggregate inside an EXISTS body belongs to that body, not to the expression around it. The
  // reverse differs: an EXISTS inside an aggregate's argument is found.
  const AstExpr hidden = exists_filtering("COUNT(n) > 1");
  EXPECT_FALSE(expr_contains_aggregate(hidden));
  EXPECT_TRUE(expr_contains_exists(hidden));
  const AstExpr inside = AstExpr(AstExpr::Aggregate{1, false, Box<AstExpr>(exists_filtering("a"))});
  EXPECT_TRUE(expr_contains_exists(inside));

  std::vector<std::string> names;
  collect_variable_names(parse_analysed("n.a + n.b + m.c"), names);
  // Names come in order of first appearance without repeats, and the property names after the dots
  // are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"n", "m"}));

  // 1 and 1.0 are different literals here, although equal as numbers; parentheses leave no trace
  // in the tree.
  EXPECT_FALSE(ast_expr_eq(parse_analysed("x = 1"), parse_analysed("x = 1.0")));
  EXPECT_TRUE(ast_expr_eq(parse_analysed("x = 1"), parse_analysed("(x) = 1")));

  std::vector<std::string> mentioned;
  std::vector<GqlStatement> body;
  body.emplace_back(GqlStatement::Filter{conj(parse_analysed("a.x = b"), exists_filtering("c"))});
  names_mentioned(body, mentioned);
  // Unlike the aggregate search, this one goes into the EXISTS body, which is where "c" comes
  // from.
  EXPECT_EQ(mentioned, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(GqlExprAnalyses, LiftsExistsConjunctsOutOfAnElementWhere) {
  // The EXISTS sits in the inner AND, so lifting has to go down the tree and close the gap: ((a
  // AND EXISTS) AND b) becomes (a AND b).
  std::optional<AstExpr> where =
      conj(conj(parse_analysed("a"), exists_filtering("c")), parse_analysed("b"));
  std::vector<AstExpr> lifted;
  ASSERT_TRUE(lift_exists_conjuncts(where, false, lifted));
  ASSERT_TRUE(where);
  EXPECT_EQ(expr_text(*where), "(a AND b)");
  ASSERT_EQ(lifted.size(), 1u);
  EXPECT_TRUE(lifted[0].get_if<AstExpr::Exists>());

  // When the EXISTS is the whole condition nothing remains, and the optional is left empty instead
  // of holding a constant.
  std::optional<AstExpr> alone = exists_filtering("c");
  lifted.clear();
  ASSERT_TRUE(lift_exists_conjuncts(alone, false, lifted));
  EXPECT_FALSE(alone);
  EXPECT_EQ(lifted.size(), 1u);

  // The true flag refuses only an EXISTS; a condition without one passes through unchanged.
  std::optional<AstExpr> plain = parse_analysed("a AND b");
  ASSERT_TRUE(lift_exists_conjuncts(plain, true, lifted));
  EXPECT_EQ(expr_text(*plain), "(a AND b)");

  std::optional<AstExpr> restricted = conj(parse_analysed("a"), exists_filtering("c"));
  auto refused = lift_exists_conjuncts(restricted, true, lifted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "unsupported: EXISTS { ... } in the WHERE of an element inside a quantifier, of a "
            "quantified edge, or of a selective (ANY, ANY SHORTEST, ANY CHEAPEST) path pattern, "
            "or in a COST: that predicate runs during the path search, once per search state, "
            "where a subquery per state is bounded by no budget line; write the test in the "
            "MATCH's WHERE or in a FILTER after the MATCH");
  // The condition is emptied on refusal too, so a caller cannot go on using "a" after the error.
  EXPECT_FALSE(restricted);

  PatternElement node{NodePattern{"n", std::nullopt, exists_filtering("c")}};
  EXPECT_TRUE(element_has_exists(node));
  PatternElement edge{EdgePattern{"e", std::nullopt, std::nullopt, parse_analysed("e.w"),
                                  std::nullopt, EdgeDirection::Right}};
  EXPECT_FALSE(element_has_exists(edge));
}

}  // namespace gql_analyses_test
}  // namespace zorvial::lang
