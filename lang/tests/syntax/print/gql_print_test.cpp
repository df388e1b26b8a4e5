// The canonical GQL print of expressions and of literals, and the round trip through it:
// random expression trees within the caps, printed and parsed again, are the trees they were
// (structural equality). Deep trees print and release on a small stack.
#include "lang/src/syntax/print/gql_print.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/graph_table.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/support/small_stack.h"

namespace zorvial::lang {
namespace gql_print_test {

// Gives one string for each outcome: the canonical print, the lexer's or parser's error, or a note
// on what was left over. The tests of good texts and of failures can so share one table form.
std::string print_of(const std::string& text) {
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error().display();
  Parser p(std::move(*tokens));
  // Must be set before or_expr() runs, as the same parser also reads SQL.
  p.gql_mode = true;
  auto expr = p.or_expr();
  if (!expr) return expr.error().display();
  // or_expr() returns at the first token it cannot use, so without this check a good beginning
  // followed by anything would pass as a whole expression.
  if (!p.at_end()) return "left over at " + p.peek().to_text();
  return expr_text(*expr);
}

// The same steps as print_of(), but the tree or the error object is kept, for tests that compare
// trees or ask an error for its construct.
QlResult<AstExpr> parse_expr(const std::string& text) {
  auto tokens = tokenize(text);
  if (!tokens) return std::unexpected(tokens.error());
  Parser p(std::move(*tokens));
  p.gql_mode = true;
  auto expr = p.or_expr();
  if (expr && !p.at_end()) return std::unexpected(p.syntax_here("left over"));
  return expr;
}

struct Case {
  std::string text;
  std::string expected;
};

TEST(GqlPrint, CanonicalExpressions) {
  // The print writes parentheses around each operator, so the grouping the parser chose is
  // visible: `NOT a AND b` negates a alone. 2.0 keeps its `.0`, without which it would read back
  // as an integer, and 0.00001 turns to 1e-5 while 0.0001 stays. A whole number written in digits
  // stays in digits at any length here. The casts to vector and geography vanish from the print.
  const std::vector<Case> cases = {
      {"x IS NOT NULL", "(x IS NOT NULL)"},
      {"NOT a AND b", "((NOT a) AND b)"},
      {"-x", "(-x)"},
      {"'it''s'", "'it''s'"},
      {"2.0", "2.0"},
      {"2", "2"},
      {"0.00001", "1e-5"},
      {"1e16", "1e16"},
      {"2.5e-7", "2.5e-7"},
      {"0.0001", "0.0001"},
      {"123456.5", "123456.5"},
      {"100000000000000000000", "100000000000000000000"},
      {"9007199254740993", "9007199254740993"},
      {"count(*)", "COUNT(*)"},
      {"Count(*)", "COUNT(*)"},
      {"count(distinct x)", "COUNT(DISTINCT x)"},
      {"array_agg(n.x)", "ARRAY_AGG(n.x)"},
      {"CAST(x AS text)", "CAST(x AS TEXT)"},
      {"x::TEXT::BIGINT", "CAST(CAST(x AS TEXT) AS BIGINT)"},
      {"coalesce(a, b, 1)", "COALESCE(a, b, 1)"},
      {"nullif(a, '')", "NULLIF(a, '')"},
      {"substring(s FROM 2 FOR 3)", "SUBSTRING(s, 2, 3)"},
      {"substring(s, 2, 3)", "SUBSTRING(s, 2, 3)"},
      {"lower(n.Name)", "LOWER(n.Name)"},
      {"path_length(p)", "PATH_LENGTH(p)"},
      {"[]", "[]"},
      {"[1, 'a', NULL, true, False]", "[1, 'a', NULL, TRUE, FALSE]"},
      {"x IN (1, n)", "(x IN (1, n))"},
      {"x NOT IN $1", "(x NOT IN $1)"},
      {"x IN a || b", "(x IN (a || b))"},
      {"CASE x WHEN 1 THEN 'a' ELSE 'b' END", "CASE x WHEN 1 THEN 'a' ELSE 'b' END"},
      {"CASE WHEN a > 1 THEN 1 END", "CASE WHEN (a > 1) THEN 1 END"},
      {"to_tsvector('simple', n.body) @@ to_tsquery('simple', $1)",
       "to_tsvector('simple', n.body) @@ to_tsquery('simple', $1)"},
      {"bm25(n.body, 'x')", "bm25(n.body, 'x')"},
      {"n.v <-> '[1,2]'::vector", "(n.v <-> '[1,2]')"},
      {"ST_DWithin(n.loc, ST_MakePoint(13.4, 52.5)::geography, 500)",
       "ST_DWITHIN(n.loc, ST_MAKEPOINT(13.4, 52.5), 500)"},
      {"ST_Intersects(n.shape, ST_MakeEnvelope(0, 0, 1, 1, 4326)::geography)",
       "ST_INTERSECTS(n.shape, ST_MAKEENVELOPE(0, 0, 1, 1, 4326))"},
  };
  for (const Case& c : cases) EXPECT_EQ(print_of(c.text), c.expected) << c.text;
}

// The primaries' own failures and refusals.
TEST(GqlPrint, PrimaryFailures) {
  // Two kinds of message meet here. A wrong name or argument count carries an SQLSTATE and no
  // position; a syntax error names the byte of the token it stopped at, as 7 for the `)` in
  // `CONCAT()`.
  const std::vector<Case> cases = {
      {"POWER(2)", "POWER takes 2 arguments, not 1 (SQLSTATE 42883)"},
      {"abs(1, 2)", "ABS takes 1 arguments, not 2 (SQLSTATE 42883)"},
      {"substring(s)", "SUBSTRING takes 2 to 3 arguments, not 1 (SQLSTATE 42883)"},
      {"CONCAT()", "syntax error at byte 7: expected an expression, found `)`"},
      {"PATH_LENGTH(p, 1)", "PATH_LENGTH takes one argument (SQLSTATE 42883)"},
      {"frobnicate(x)",
       "function `frobnicate` is not in the GQL expression pack, which holds ABS, SQRT, POWER, "
       "EXP, LN, LOWER, UPPER, TRIM, LENGTH, SUBSTRING, CONCAT, COALESCE, NULLIF, CAST, the "
       "aggregates COUNT, SUM, AVG, MIN, MAX and ARRAY_AGG, and the graph functions PATH_LENGTH, "
       "PATH_FIRST, PATH_LAST, NODES, EDGES, IS_ACYCLIC, IS_TRAIL, ELEMENT_ID, SOURCE_NODE_ID, "
       "DESTINATION_NODE_ID, LABELS, PROPERTY_NAMES and ARRAY_LENGTH (SQLSTATE 42883)"},
      {"SUM(DISTINCT n.x)",
       "unsupported: SUM(DISTINCT ...) is not in the aggregate pack; COUNT(DISTINCT x) is"},
      {"sum(*)", "syntax error at byte 4: expected an expression, found `*`"},
      {"EXISTS (SELECT 1)",
       "syntax error at byte 0: `EXISTS` over a graph takes a GQL body in braces, `EXISTS { "
       "MATCH ... }`, not a SQL subquery in parentheses"},
      {"n.a.b", "syntax error at byte 3: a property reference is `variable.property`, one level"},
      {")", "syntax error at byte 0: expected an expression, found `)`"},
      {"CAST(x text)", "syntax error at byte 7: expected `AS`, found `text`"},
  };
  for (const Case& c : cases) EXPECT_EQ(print_of(c.text), c.expected) << c.text;
  // Refusals name their construct.
  auto refused = [](const std::string& text) {
    // A text that parses gives the word `parsed`, so a missing refusal shows up as an ordinary
    // mismatch instead of a read of an error that is not there.
    auto e = parse_expr(text);
    return e ? std::string("parsed") : e.error().construct();
  };
  EXPECT_EQ(refused("search(n.name, 'x')"), "search()");
  EXPECT_EQ(refused("PATH_SUM(e.cost)"), "PATH_SUM");
  EXPECT_EQ(refused("vertex_id(n)"), "VERTEX_ID");
  // Words stay names unless they are used as keywords; a quoted word is always a name.
  EXPECT_EQ(print_of("exists"), "exists");
  // The quotes make it a name, and the print shows it in its own letters; the bare word in the
  // next line becomes the literal and prints in capitals.
  EXPECT_EQ(print_of("\"true\""), "true");
  EXPECT_EQ(print_of("True"), "TRUE");
  // An unquoted variable is folded to lower case, but a property keeps its spelling.
  EXPECT_EQ(print_of("N.Name"), "n.Name");
}

// ---- The round trip.

class ExprGen {
 public:
  // The same seed gives the same sequence of trees, so a failure can be run again.
  explicit ExprGen(uint32_t seed) : rng_(seed) {}

  // Draws a random tree with at most `depth` operators above a leaf. The generator keeps to shapes
  // the parser itself can build; any other would fail the round trip though the print were right.
  // Each child is made one level lower, so the recursion ends at depth 0.
  AstExpr expr(int depth) {
    if (depth <= 0 || pick(4) == 0) return leaf();
    auto sub = [&] { return expr(depth - 1); };
    switch (pick(24)) {
      case 0:
        // The braces matter: parts of a braced initializer are evaluated left to right, so the
        // random draws happen in one fixed order. As arguments of a plain function call they could
        // be drawn in another order by another compiler. pick(6) gives 0 to 5, so an operator
        // added to the enum after those would not be drawn.
        return AstExpr(AstExpr::Compare{static_cast<CompareOp>(pick(6)), cmp_operand(depth),
                                        cmp_operand(depth)});
      case 1:
        return AstExpr(AstExpr::Not{sub()});
      case 2:
        return AstExpr(AstExpr::And{sub(), sub()});
      case 3:
        return AstExpr(AstExpr::Or{sub(), sub()});
      case 4: {
        AstExpr operand = sub();
        // A minus before a number reads back as a negative literal, the kind leaf() makes, and not
        // as Neg over a literal. A numeric operand is therefore replaced by the name v.
        if (operand.get_if<AstExpr::Literal>() &&
            operand.get_if<AstExpr::Literal>()->value.get_if<ValueExpr::Num>())
          return AstExpr(AstExpr::Neg{AstExpr(AstExpr::Name{"v"})});
        return AstExpr(AstExpr::Neg{std::move(operand)});
      }
      case 5:
        return AstExpr(AstExpr::Arith{static_cast<ArithOp>(pick(6)), sub(), sub()});
      case 6:
        return AstExpr(AstExpr::Concat{sub(), sub()});
      case 7:
        return AstExpr(AstExpr::IsNull{sub(), pick(2) == 1});
      case 8: {
        AstExpr::InList in{sub(), pick(2) == 1, {}};
        // One to three items, so the list is never empty. The count is drawn once, before the
        // loop, and not again on each pass.
        for (int i = 0, n = 1 + pick(3); i < n; ++i) in.items.push_back(sub());
        return AstExpr(std::move(in));
      }
      case 9: {
        // A right side printed in parentheses would read back as an IN list.
        AstExpr right = pick(2) ? property() : AstExpr(AstExpr::Param{1});
        return AstExpr(AstExpr::In{sub(), pick(2) == 1, std::move(right)});
      }
      case 10: {
        AstExpr::Case c;
        // The operand and the ELSE part are drawn apart from each other, so all four forms of CASE
        // come up; there is always at least one WHEN branch.
        if (pick(2)) c.operand = Box<AstExpr>(sub());
        for (int i = 0, n = 1 + pick(2); i < n; ++i) c.branches.push_back({sub(), sub()});
        if (pick(2)) c.otherwise = Box<AstExpr>(sub());
        return AstExpr(std::move(c));
      }
      case 11:
        return AstExpr(AstExpr::Cast{sub(), static_cast<GqlCastType>(pick(7))});
      case 12: {
        AstExpr::Coalesce c;
        for (int i = 0, n = 1 + pick(3); i < n; ++i) c.args.push_back(sub());
        return AstExpr(std::move(c));
      }
      case 13:
        return AstExpr(AstExpr::NullIf{sub(), sub()});
      case 14: {
        const uint8_t fn = static_cast<uint8_t>(pick(GqlScalarFn::kCount));
        // The parser checks argument counts, so they must be right here: two for POWER, two or
        // three for SUBSTRING, at least one for CONCAT and one for the rest. PrimaryFailures shows
        // the refusals otherwise.
        size_t n = fn == GqlScalarFn::Power       ? 2
                   : fn == GqlScalarFn::Substring ? 2 + pick(2)
                   : fn == GqlScalarFn::Concat    ? 1 + pick(3)
                                                  : 1;
        AstExpr::ScalarCall call{fn, {}};
        for (size_t i = 0; i < n; ++i) call.args.push_back(sub());
        return AstExpr(std::move(call));
      }
      case 15: {
        const uint8_t fn = static_cast<uint8_t>(pick(GqlAggregateFn::kCount));
        AstExpr::Aggregate agg{fn, false, std::nullopt};
        // A COUNT without an argument is the tree of COUNT(*), and no other aggregate may go
        // without one.
        if (fn == GqlAggregateFn::Count && pick(3) == 0) return AstExpr(std::move(agg));
        // Other aggregates refuse DISTINCT, so the flag is drawn only for COUNT.
        agg.distinct = fn == GqlAggregateFn::Count && pick(2) == 1;
        agg.argument = Box<AstExpr>(sub());
        return AstExpr(std::move(agg));
      }
      case 16:
        return AstExpr(AstExpr::PathCall{static_cast<uint8_t>(pick(PathFn::kCount)), sub()});
      case 17: {
        AstExpr::List list;
        // Zero to two items: unlike the IN list, a list literal may be empty and prints as `[]`.
        for (int i = 0, n = pick(3); i < n; ++i) list.items.push_back(sub());
        return AstExpr(std::move(list));
      }
      case 18: {
        SearchCall call{SearchCall::VectorDistance{static_cast<VectorOp>(pick(3)), sub(), sub()}};
        return AstExpr(AstExpr::IndexCall{std::move(call)});
      }
      case 19: {
        // The left side is a plain name or property and the query a parameter or a string, not a
        // whole subtree as in the vector distance above.
        SearchCall call{SearchCall::TsMatch{property(), TsQuery{operand_value(), true, false}}};
        return AstExpr(AstExpr::IndexCall{std::move(call)});
      }
      case 20: {
        SearchCall call{SearchCall::Bm25{property(), operand_value()}};
        return AstExpr(AstExpr::IndexCall{std::move(call)});
      }
      // The draws 21 to 23 end here, which adds to the share of leaves.
      default:
        return leaf();
    }
  }

 private:
  // Gives 0 to n - 1; n must be above 0. The raw output of mt19937 is fixed by the C++ standard,
  // while the results of its distributions are not, so taking the remainder keeps the trees the
  // same on any standard library.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  AstExpr cmp_operand(int depth) { return expr(depth - 1); }

  std::string name() {
    // Lower-case words that are no keywords: names print without quotes, and the parser folds an
    // unquoted variable, so a capital letter here would not come back.
    static const char* const kNames[] = {"a", "b", "n", "m", "x_1", "total", "p"};
    return kNames[pick(7)];
  }

  AstExpr property() {
    if (pick(2)) return AstExpr(AstExpr::Name{name()});
    // `Age` may have a capital, since property names are not folded.
    static const char* const kProps[] = {"name", "Age", "x", "bio"};
    return AstExpr(AstExpr::Property{name(), kProps[pick(4)]});
  }

  ValueExpr operand_value() {
    // Counts from 1, because the lexer refuses $0.
    if (pick(2)) return ValueExpr(ValueExpr::Param{static_cast<uint64_t>(1 + pick(9))});
    return ValueExpr(ValueExpr::Str{pick(2) ? "it's" : "q"});
  }

  // Goes through the lexer and number_literal() so that the literal has the value, exact digits
  // and integer flag that a parsed one has. The text must start with a number and have no sign;
  // leaf() adds the sign itself.
  ValueExpr number(const std::string& text) {
    auto tokens = tokenize(text);
    return number_literal((*tokens)[0]);
  }

  // Out of eight draws one each goes to numbers, strings, NULL or a truth value, and parameters,
  // two to names and two to property(), which gives a bare name half of the time.
  AstExpr leaf() {
    switch (pick(8)) {
      case 0: {
        // Values at the edges: 2^53 and the number after it, which a double cannot tell apart, the
        // largest signed and unsigned 64-bit numbers, and spellings on both sides of the switch to
        // an exponent. 3.0 must not come back as an integer.
        static const char* const kNumbers[] = {"0",
                                               "7",
                                               "9007199254740992",
                                               "9007199254740993",
                                               "9223372036854775807",
                                               "2.5",
                                               "1e16",
                                               "0.00001",
                                               "2.5e-7",
                                               "3.0",
                                               "123.25",
                                               "1e300",
                                               "18446744073709551615"};
        // The number given to pick() is the length of the table, here and for the other tables; it
        // has to change with the entries, or some are never drawn or the index runs past the end.
        ValueExpr v = number(kNumbers[pick(13)]);
        if (pick(3) == 0) v = ValueExpr(negate_number(*v.get_if<ValueExpr::Num>()));
        return AstExpr(AstExpr::Literal{std::move(v)});
      }
      case 1: {
        // Two quotes as a text are the hard case for escaping: each is doubled and two more
        // enclose them, so six quotes are printed.
        static const char* const kTexts[] = {"", "a", "it's", "''", "x y", "\"q\""};
        return AstExpr(AstExpr::Literal{ValueExpr(ValueExpr::Str{kTexts[pick(6)]})});
      }
      case 2:
        return AstExpr(AstExpr::Literal{pick(3) == 0 ? ValueExpr(ValueExpr::Null{})
                                                     : ValueExpr(ValueExpr::Bool{pick(2) == 1})});
      case 3:
        return AstExpr(AstExpr::Param{static_cast<uint64_t>(1 + pick(20))});
      case 4:
      case 5:
        return AstExpr(AstExpr::Name{name()});
      default:
        return property();
    }
  }

  std::mt19937 rng_;
};

// Prints 3000 random trees, parses each print and compares the result with the tree it came from.
// The first mismatch ends the test and shows the text and both trees.
TEST(GqlPrint, ParseOfPrintIsTheTree) {
  ExprGen gen(48);
  size_t parsed = 0;
  for (int i = 0; i < 3000; ++i) {
    AstExpr tree = gen.expr(5);
    const std::string text = expr_text(tree);
    auto back = parse_expr(text);
    ASSERT_TRUE(back.has_value()) << text << "\n" << back.error().display();
    ASSERT_TRUE(ast_expr_eq(*back, tree)) << text << "\n"
                                          << debug_text(tree) << "\n"
                                          << debug_text(*back);
    // The height is stored in the node, so a generated tree and a parsed one must also arrive at
    // the same number.
    EXPECT_EQ(back->height, tree.height) << text;
    ++parsed;
  }
  EXPECT_EQ(parsed, 3000u);
}

// Non-canonical spellings settle after one print: print(parse(print(parse(s)))) is print(parse(s)).
TEST(GqlPrint, PrintIsAFixedPoint) {
  const std::vector<std::string> texts = {
      "not a and b or c",
      "((a))+((b))*c",
      "x is not null is null",
      "-(-(x))",
      "cast(x as varchar)",
      "x::int::text",
      "a != b",
      "count( DISTINCT n.x )",
      "CASE WHEN a THEN b END || 'z'",
      "x not in (1,2,(3))",
      "[1, [2, []]]",
      "-1e-5 * -0.5",
  };
  for (const std::string& s : texts) {
    const std::string once = print_of(s);
    EXPECT_EQ(print_of(once), once) << s;
  }
}

// ---- Bodies.

QlResult<GqlQuery> parse_body(const std::string& body) {
  auto statement = parse("SELECT * FROM GRAPH_TABLE (g " + body + ")");
  if (!statement) return std::unexpected(statement.error());
  // Checked before std::get below, which would throw on any other statement instead of giving an
  // error.
  if (statement->tag() != Statement::Tag::GraphSelect)
    return std::unexpected(QlError::unsupported("not a GRAPH_TABLE select"));
  // The body is copied into the result, as the statement itself ends with this function.
  return std::get<static_cast<size_t>(Statement::Tag::GraphSelect)>(statement->value)->body;
}

// A parse error is returned as text in place of the print, so the comparison in the caller shows
// the reason.
std::string body_print(const std::string& body) {
  auto query = parse_body(body);
  if (!query) return query.error().display();
  std::string out;
  print_gql_union(*query, out);
  return out;
}

TEST(GqlPrint, CanonicalBodies) {
  // Short forms are written out: `->` becomes `-[]->`, `IS` becomes a colon, and the signs `+`,
  // `*` and `?` become {1,}, {0,} and {0,1}, while {2} becomes {2,2}. UNION DISTINCT loses its
  // second word. EXISTS gains a missing MATCH and drops its RETURN. In the last case the unquoted
  // A folds to a and the quoted one stays, so they remain two variables.
  const std::vector<Case> cases = {
      {"MATCH (a:Person)->(b) WHERE a.age > 30 RETURN b.name AS n ORDER BY n DESC LIMIT 5",
       "MATCH (a:Person)-[]->(b) WHERE (a.age > 30) RETURN b.name AS n ORDER BY n DESC LIMIT 5"},
      {"MATCH (n IS A|B WHERE n.x = 1) RETURN n", "MATCH (n:A|B WHERE (n.x = 1)) RETURN n"},
      {"MATCH (a)-[e COST e.w]->(b) RETURN a", "MATCH (a)-[e COST e.w]->(b) RETURN a"},
      {"MATCH (a)-[COST 1]-(b) RETURN a", "MATCH (a)-[COST 1]-(b) RETURN a"},
      {"MATCH (a)-[e]->+(b) RETURN a", "MATCH (a)-[e]->{1,}(b) RETURN a"},
      {"MATCH (a)<-(b)-(c)-[e]->*(d)-[f]->?(x) RETURN a",
       "MATCH (a)<-[]-(b)-[]-(c)-[e]->{0,}(d)-[f]->{0,1}(x) RETURN a"},
      {"MATCH ((a)-[e]->(b)){2} RETURN a", "MATCH ((a)-[e]->(b)){2,2} RETURN a"},
      {"MATCH p = ANY SHORTEST (a)-[e IS knows]->{1,5}(b) RETURN p",
       "MATCH p = ANY SHORTEST (a)-[e:knows]->{1,5}(b) RETURN p"},
      {"MATCH TRAIL (a)-[e]->{2,}(b) RETURN DISTINCT *",
       "MATCH TRAIL (a)-[e]->{2,}(b) RETURN DISTINCT *"},
      {"optional match (a), (b) return count(distinct a) as c group by b offset $1 limit 2",
       "OPTIONAL MATCH (a), (b) RETURN COUNT(DISTINCT a) AS c GROUP BY b OFFSET $1 LIMIT 2"},
      {"MATCH (a) LET x = 1, y = a.v FILTER x < y FOR z IN [1, 2] RETURN z",
       "MATCH (a) LET x = 1, y = a.v FILTER (x < y) FOR z IN [1, 2] RETURN z"},
      {"MATCH (a) CALL (a) { MATCH (a)-[e]->(b) RETURN b } RETURN b",
       "MATCH (a) CALL (a) { MATCH (a)-[e]->(b) RETURN b } RETURN b"},
      {"MATCH (a) RETURN a UNION DISTINCT MATCH (b) RETURN b",
       "MATCH (a) RETURN a UNION MATCH (b) RETURN b"},
      {"MATCH (a) RETURN a UNION ALL MATCH (b) RETURN b NEXT MATCH (c) RETURN c",
       "MATCH (a) RETURN a UNION ALL MATCH (b) RETURN b NEXT MATCH (c) RETURN c"},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-[e]->(b) RETURN b } RETURN a",
       "MATCH (a) WHERE EXISTS { MATCH (a)-[e]->(b) } RETURN a"},
      {"MATCH (a) WHERE EXISTS { (a)-[e]->(b) WHERE e.w > 1 } RETURN a",
       "MATCH (a) WHERE EXISTS { MATCH (a)-[e]->(b) WHERE (e.w > 1) } RETURN a"},
      {"MATCH (A), (\"A\") RETURN A", "MATCH (a), (A) RETURN a"},
  };
  for (const Case& c : cases) EXPECT_EQ(body_print(c.text), c.expected) << c.text;
}

// A printed body that nests within the parser's limits reads back as the same tree, and its
// print is a fixed point.
TEST(GqlPrint, BodiesReadBackFromTheirPrint) {
  const std::vector<std::string> bodies = {
      "match (a:Person)->(b)<-[r IS x|y WHERE r.w >= 2 COST r.w]-(c) where a.age > 30 return b",
      "MATCH p = ACYCLIC (a)((x)-[e]->(y)){1,3}(b) RETURN PATH_LENGTH(p) AS l ORDER BY l",
      "MATCH ANY CHEAPEST (a)-[e COST e.c]->*(b) RETURN a, b LIMIT 10",
      "MATCH (a) LET s = SUM(a.x) FILTER NOT s IS NULL RETURN s",
      "MATCH (a) RETURN a.x + 2 * 3 AS v, CASE WHEN a.y THEN 'y' END UNION ALL MATCH (b) RETURN "
      "b.x AS v, 'n'",
      "MATCH (a) CALL () { MATCH (c) RETURN c } RETURN a NEXT MATCH (z) RETURN z",
      "MATCH (a) WHERE to_tsvector('simple', a.bio) @@ to_tsquery('simple', $1) RETURN "
      "bm25(a.bio, $1) AS s ORDER BY s DESC",
      "MATCH (a)-[e]-(b) WHERE a.v <=> $2 < 0.5 RETURN a, 9223372036854775807, -2.5e-7, 'it''s'",
  };
  for (const std::string& body : bodies) {
    auto first = parse_body(body);
    ASSERT_TRUE(first.has_value()) << body << "\n" << first.error().display();
    std::string printed;
    print_gql_union(*first, printed);
    auto second = parse_body(printed);
    ASSERT_TRUE(second.has_value()) << printed << "\n" << second.error().display();
    // The trees are compared before the prints: two equal prints alone would not show a part that
    // both had dropped.
    EXPECT_TRUE(*second == *first) << printed;
    std::string again;
    print_gql_union(*second, again);
    EXPECT_EQ(again, printed);
  }
}

// Trees as deep as the cap allows parse, copy, compare, print and release on a small stack.
TEST(GqlPrint, DeepTreesOnASmallStack) {
  // Three shapes that each come to 255 levels: a chain of OR, a chain of casts, and a mix of
  // operators. Each further operator takes the tree so far as its left side and adds one level.
  std::vector<std::string> texts;
  std::string ors = "a";
  for (int i = 0; i < 255; ++i) ors += " OR a";
  texts.push_back(ors);
  std::string casts = "x";
  for (int i = 0; i < 255; ++i) casts += "::TEXT";
  texts.push_back(casts);
  std::string mixed = "(";
  for (int i = 0; i < 120; ++i) mixed += "a * ";
  mixed += "1) - b";
  // 120 products, one subtraction and 134 concatenations add up to 255.
  for (int i = 0; i < 134; ++i) mixed += " || c";
  texts.push_back(mixed);
  bool done = false;
  // A recursion that used a large frame for each level would run out of stack here. The copy and
  // the trees are also destroyed inside the function, so their release is covered as well.
  testing::run_on_small_stack([&] {
    for (const std::string& text : texts) {
      auto tree = parse_expr(text);
      ASSERT_TRUE(tree.has_value()) << tree.error().display();
      AstExpr copy = *tree;
      ASSERT_TRUE(ast_expr_eq(copy, *tree));
      // The print parenthesizes every operator, so it nests deeper than the parser reads: it
      // is display text, never parsed again.
      const std::string printed = expr_text(copy);
      EXPECT_GT(printed.size(), text.size());
      // Read from the copy, so it also shows that copying carries the height along.
      EXPECT_EQ(copy.height, 255u);
    }
    // A failed ASSERT in the lambda leaves only the lambda. The flag then stays false, and the
    // check after the call reports that the work was not finished.
    done = true;
  });
  EXPECT_TRUE(done);
}

// A slot shows its name, or `#` and its index if it has none. The index counts from 0 over all
// slots, named or not: the last of the five is #4 although it is only the second without a name.
TEST(GqlPrint, SlotNames) {
  // A type local to the test is enough, so the function asks no more of a slot than an optional
  // `name`.
  struct NamedSlot {
    std::optional<std::string> name;
  };
  std::vector<NamedSlot> slots = {{"a"}, {std::nullopt}, {"b"}, {"c"}, {std::nullopt}};
  EXPECT_EQ(display_to_string(0, slots), "a");
  EXPECT_EQ(display_to_string(4, slots), "#4");
}

}  // namespace gql_print_test
}  // namespace zorvial::lang
