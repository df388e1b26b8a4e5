// The GQL expression grammar on the SQL parser's cursor: precedence and associativity (read
// back through the canonical print, which parenthesizes every operator), the IS and IN forms,
// negation folding, the chain cap, the list pieces and the index-backed calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/print/gql_print.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace gql_expr_grammar_test {

// The canonical print of the expression `text`, or the display of its error; a token left
// over after the expression is reported as such.
std::string print_of(const std::string& text) {
  // Lexing errors come back through the same string as parse errors, so one table row can expect
  // either a print or an error text.
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error().display();
  Parser p(std::move(*tokens));
  // The flag is set by hand because the test enters the parser at or_expr, not through a
  // GRAPH_TABLE statement.
  p.gql_mode = true;
  auto expr = p.or_expr();
  if (!expr) return expr.error().display();
  // Without this check `a b` would print as `a`, and a grammar that stopped too early would still
  // match its row.
  if (!p.at_end()) return "left over at " + p.peek().to_text();
  return expr_text(*expr);
}

// Gives the tree's debug form, which names the node kinds that the canonical print hides. It does
// not look at what follows the expression, so a case that must show the whole text was consumed
// belongs to print_of.
std::string debug_of(const std::string& text) {
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error().display();
  Parser p(std::move(*tokens));
  p.gql_mode = true;
  auto expr = p.or_expr();
  if (!expr) return expr.error().display();
  return debug_text(*expr);
}

// One table row: `expected` holds either the printed form or the complete error display, since
// both helpers return the two as plain strings.
struct Case {
  std::string text;
  std::string expected;
};

// Each row fixes one precedence or associativity choice. `2 ^ 3 ^ 2` groups from the left, giving
// 8 ^ 2 and not 2 ^ 9, and `||` binds tighter than `<=>`. `IS NULL` applies to the finished
// comparison, so `a = b IS NULL` tests the result of `a = b`. Redundant parentheses vanish, while
// `a OR (b OR c)` keeps its right-hand grouping.
TEST(GqlExprGrammar, OperatorLevelsPrintTheirGrouping) {
  const std::vector<Case> cases = {
      {"a OR b AND NOT c = 1", "(a OR (b AND (NOT (c = 1))))"},
      {"1 + 2 * 3 ^ 2", "(1 + (2 * (3 ^ 2)))"},
      {"2 - 3 - 4", "((2 - 3) - 4)"},
      {"2 ^ 3 ^ 2", "((2 ^ 3) ^ 2)"},
      {"a || b <=> c", "((a || b) <=> c)"},
      {"a <-> b <#> c", "((a <-> b) <#> c)"},
      {"a = b AND b = c", "((a = b) AND (b = c))"},
      {"a != b", "(a <> b)"},
      {"x IS NULL IS NOT NULL", "((x IS NULL) IS NOT NULL)"},
      {"a = b IS NULL", "((a = b) IS NULL)"},
      {"x IN (1, 2)", "(x IN (1, 2))"},
      {"x NOT IN list_var", "(x NOT IN list_var)"},
      {"NOT x IN [1]", "(NOT (x IN [1]))"},
      {"a % b / c * d", "(((a % b) / c) * d)"},
      {"-3", "-3"},
      {"- -5", "5"},
      {"-(a)", "(-a)"},
      {"-x.y * 2", "((-x.y) * 2)"},
      {"-2.5", "-2.5"},
      {"(((a)))", "a"},
      {"a OR (b OR c)", "(a OR (b OR c))"},
  };
  // The row's text is streamed into the failure message because the rows share one assertion line.
  for (const Case& c : cases) EXPECT_EQ(print_of(c.text), c.expected) << c.text;
}

// A chained comparison is reported at the second operator: in `a = b = c` that is byte 6. The `IS`
// errors point at `IS` itself, byte 2, and an unclosed parenthesis points just past the text,
// where the end token stands. The `IS MISSING` refusals carry no byte offset.
TEST(GqlExprGrammar, FailuresOfTheOperatorLevels) {
  const std::vector<Case> cases = {
      {"a = b = c", "syntax error at byte 6: comparisons do not chain: write `a = b AND b = c`"},
      {"a < b >= c", "syntax error at byte 6: comparisons do not chain: write `a = b AND b = c`"},
      {"x IS MISSING",
       "unsupported: `IS MISSING` is SQL's: inside a GQL body a missing property reads as NULL, "
       "so `IS NULL` is true for it; PROPERTY_NAMES(x) tells a missing property from a stored "
       "null"},
      {"x IS NOT MISSING",
       "unsupported: `IS MISSING` is SQL's: inside a GQL body a missing property reads as NULL, "
       "so `IS NULL` is true for it; PROPERTY_NAMES(x) tells a missing property from a stored "
       "null"},
      {"x IS TRUE", "syntax error at byte 2: `IS` after a value is `IS [NOT] NULL`"},
      {"x IS NOT 1", "syntax error at byte 2: `IS` after a value is `IS [NOT] NULL`"},
      {"x IN ()", "syntax error at byte 6: expected an expression, found `)`"},
      {"(a", "syntax error at byte 2: expected `)`, found `end of statement`"},
  };
  for (const Case& c : cases) EXPECT_EQ(print_of(c.text), c.expected) << c.text;
}

// Negation folds into a number literal, keeping its integer flag and its exact value.
TEST(GqlExprGrammar, NegationFoldsIntoNumbers) {
  // The debug form is needed here: it tells a folded literal from a Neg node wrapped around a
  // positive one.
  EXPECT_EQ(debug_of("-3"), "Literal(Int(-3))");
  EXPECT_EQ(debug_of("- -5"), "Literal(Int(5))");
  // The digits without their sign are 2^63, one more than a signed 64-bit integer holds, so the
  // value fits only once the minus has been folded in.
  EXPECT_EQ(debug_of("-9223372036854775808"), "Literal(Int(-9223372036854775808))");
  // This is 2^53 + 1, which a double cannot represent. A value that had passed through a double
  // would come back as 9007199254740992.
  EXPECT_EQ(debug_of("9007199254740993"), "Literal(Int(9007199254740993))");
  // Folding needs a number literal underneath; a name keeps its Neg node, with or without
  // parentheses around it.
  EXPECT_EQ(debug_of("-(a)"), "Neg(Name(\"a\"))");
  EXPECT_EQ(print_of("9223372036854775807"), "9223372036854775807");
  EXPECT_EQ(print_of("-9223372036854775808"), "-9223372036854775808");
  // Past 64 bits no exact integer is kept: the shortest digits of the float, in plain notation.
  EXPECT_EQ(print_of("18446744073709551616"), "18446744073709552000");
  // Here the shortest digits that read back to the same float are a 1 followed by zeros, so the
  // output equals the input although the float itself is not exactly 10^23.
  EXPECT_EQ(print_of("100000000000000000000000"), "100000000000000000000000");
}

// Returns `head` followed by `n` copies of `step`. With an operand as head and an operator plus
// operand as step, `n` is the number of operators: repeated("a", " OR a", 2) is `a OR a OR a`.
std::string repeated(const std::string& head, const std::string& step, size_t n) {
  std::string out = head;
  for (size_t i = 0; i < n; ++i) out += step;
  return out;
}

// Holds the message without its position, so that a test can either put an exact byte in front of
// it or search for it in a longer text.
const std::string kChainError = "an expression chains more than 256 operators";

// The cap counts operators, not operands, and each kind of chain is tried around the limit of 256.
// Nesting is a separate limit of 32: with 40 `NOT ` prefixes of four bytes each, the 33rd begins
// at byte 32 * 4 = 128, which is where the error stands.
TEST(GqlExprGrammar, OperatorChainsStopAt256) {
  // 256 ORs pass; the 257th fails at itself.
  EXPECT_EQ(debug_of(repeated("a", " OR a", 256)).find("error"), std::string::npos);
  // With 257 operators the failing OR follows one byte of head, 256 steps of five bytes and one
  // space, so it stands at byte 1 + 1280 + 1 = 1282.
  const std::string ors = repeated("a", " OR a", 257);
  EXPECT_EQ(print_of(ors),
            "syntax error at byte " + std::to_string(1 + 256 * 5 + 1) + ": " + kChainError);
  // Parentheses do not reset the height: 200 inside, 57 outside.
  const std::string nested = "(" + repeated("a", " AND a", 200) + ")" + repeated("", " + a", 57);
  EXPECT_NE(print_of(nested).find(kChainError), std::string::npos);
  // The passing counterpart: 200 operators inside and 56 outside add up to exactly 256.
  const std::string fits = "(" + repeated("a", " AND a", 200) + ")" + repeated("", " + a", 56);
  EXPECT_EQ(print_of(fits).find("error"), std::string::npos);
  // Cast suffixes count.
  EXPECT_NE(print_of(repeated("x", "::TEXT", 300)).find(kChainError), std::string::npos);
  // Exactly 256 casts still parse, so the suffix form has the same boundary as the infix
  // operators.
  EXPECT_EQ(print_of(repeated("x", "::TEXT", 256)).find("error"), std::string::npos);
  // IS NULL repeats count.
  EXPECT_NE(print_of(repeated("x", " IS NULL", 257)).find(kChainError), std::string::npos);
  // A 100,000-term sum fails at its 257th operator, without reading on.
  const std::string sum = repeated("1", " + 1", 99999);
  // Each step ` + 1` takes four bytes, which puts the 257th plus at byte 1 + 1024 + 1 = 1026, near
  // the front of a text of almost 400,000 bytes.
  EXPECT_EQ(print_of(sum),
            "syntax error at byte " + std::to_string(1 + 256 * 4 + 1) + ": " + kChainError);
  // NOT and unary minus nest, under the nesting limit.
  EXPECT_EQ(print_of(repeated("", "NOT ", 40) + "a"),
            "syntax error at byte 128: statement nests deeper than 32");
}

// The list pieces, read by the RETURN and the outer SELECT.
TEST(GqlExprGrammar, ListPieces) {
  // Dereferences the token list without a check, so it may be given only text that tokenizes. The
  // cursor starts at token 0.
  auto parser_of = [](std::string_view text) {
    Parser p(*tokenize(text));
    p.gql_mode = true;
    return p;
  };
  {
    Parser p = parser_of("LIMIT 10");
    // The keyword has to be eaten first: limit_value starts reading at the count, as the table
    // below shows by handing it texts with no keyword.
    ASSERT_TRUE(p.eat_keyword("LIMIT"));
    EXPECT_EQ(debug_text(*p.limit_value("LIMIT")), "Literal(10)");
  }
  // The last two rows are accepted counts that mark the edge of the refusals: 2^53 - 1 is taken as
  // a literal while 2^53 is not. `-1` is reported as `-` because the sign is a token of its own,
  // and `1e3` is refused although its value is whole.
  const std::vector<Case> bad_counts = {
      {"2.5",
       "syntax error at byte 0: LIMIT is a whole number from 0 or a parameter `$n`, "
       "found `2.5`"},
      {"1e3",
       "syntax error at byte 0: LIMIT is a whole number from 0 or a parameter `$n`, "
       "found `1000`"},
      {"-1",
       "syntax error at byte 0: LIMIT is a whole number from 0 or a parameter `$n`, "
       "found `-`"},
      {"'a'",
       "syntax error at byte 0: LIMIT is a whole number from 0 or a parameter `$n`, "
       "found `'a'`"},
      {"9007199254740992",
       "syntax error at byte 0: LIMIT 9007199254740992 is not below 2^53, where a literal count "
       "is read exactly; bind it as a parameter (`LIMIT $1`), which reaches "
       "9223372036854775807"},
      {"$2", "Param(2)"},
      {"9007199254740991", "Literal(9007199254740991)"},
  };
  for (const Case& c : bad_counts) {
    Parser p = parser_of(c.text);
    auto count = p.limit_value("LIMIT");
    // Success and failure are folded into one string so that both kinds of row share the table.
    EXPECT_EQ(count ? debug_text(*count) : count.error().display(), c.expected) << c.text;
  }
  {
    Parser p = parser_of("ORDER BY a, b DESC, c ASC");
    auto items = *p.order_by();
    ASSERT_EQ(items.size(), 3u);
    // No direction and an explicit ASC both leave the flag false, so the tree does not tell them
    // apart.
    EXPECT_FALSE(items[0].descending);
    EXPECT_TRUE(items[1].descending);
    EXPECT_FALSE(items[2].descending);
    EXPECT_TRUE(p.at_end());
  }
  {
    Parser p = parser_of("ORDER x");
    EXPECT_TRUE(p.order_by()->empty());
    // A lone ORDER is not consumed: an absent clause is a success with an empty list and the
    // cursor back on the word, so the caller can still read it as something else.
    EXPECT_EQ(p.pos, 0u);
    Parser g = parser_of("GROUP x");
    // Two layers are in play: the arrow passes through the successful result, and has_value then
    // asks the optional inside it. No GROUP BY is therefore not an error.
    EXPECT_FALSE(g.group_by()->has_value());
    EXPECT_EQ(g.pos, 0u);
  }
  {
    // Unbounded (RETURN): only AS names; bounded (outer SELECT): a bare name too, up to FROM.
    Parser p = parser_of("a AS Total, b \"Kept\"");
    auto items = *p.select_item_list(false, 0);
    ASSERT_EQ(items.items.size(), 2u);
    // An unquoted alias folds to lower case, while the quoted one further down keeps its spelling.
    EXPECT_EQ(*items.items[0].alias, "total");
    EXPECT_FALSE(items.items[1].alias.has_value());
    // The quoted name after `b` is left for the caller, because the unbounded form takes no alias
    // without AS.
    EXPECT_TRUE(p.at(TokenKind::QuotedIdent));
    Parser q = parser_of("a Total, b \"Kept\", c FROM");
    // The bound is the token index of FROM: a, Total, comma, b, "Kept", comma and c occupy 0 to 6.
    // In `* FROM` below, the star is token 0 and the bound is 1.
    auto bounded = *q.select_item_list(true, 7);
    ASSERT_EQ(bounded.items.size(), 3u);
    EXPECT_EQ(*bounded.items[0].alias, "total");
    EXPECT_EQ(*bounded.items[1].alias, "Kept");
    EXPECT_FALSE(bounded.items[2].alias.has_value());
    Parser s = parser_of("* FROM");
    EXPECT_TRUE(s.select_item_list(true, 1)->star);
  }
  {
    Parser p = parser_of("\"ab\"");
    // The NUL is planted straight into the token, and the length 3 is passed because a string
    // built from the bare literal would end at the NUL.
    p.tokens[0].text = std::string("a\0b", 3);
    EXPECT_EQ(p.gql_name("a name").error().display(),
              "syntax error at byte 0: a name cannot contain NUL");
    // The argument is the phrase that completes `expected ...`, so each caller's error says which
    // name it wanted.
    Parser q = parser_of("1");
    EXPECT_EQ(q.gql_name("the relation's alias").error().display(),
              "syntax error at byte 0: expected the relation's alias, found `1`");
  }
  // LEFT can open a join and WINDOW a clause after a relation, so neither may be swallowed as a
  // bare alias.
  EXPECT_FALSE(is_relation_alias_word("LEFT"));
  EXPECT_FALSE(is_relation_alias_word("WINDOW"));
  EXPECT_TRUE(is_relation_alias_word("FRIENDS"));
}

// The numeric codes are pinned as well as the names, so reordering a table fails here. 255 is the
// answer for an unknown name, and lookup is case-sensitive: `LN` gives 4 but `ln` gives 255, so a
// caller must pass the word in upper case.
TEST(GqlExprGrammar, PackNameTables) {
  EXPECT_EQ(GqlScalarFn::from_name("LN"), 4);
  EXPECT_EQ(GqlScalarFn::from_name("SUBSTRING"), 9);
  EXPECT_EQ(GqlScalarFn::from_name("ln"), 255);
  EXPECT_EQ(GqlScalarFn::from_name("SUBSTR"), 255);
  EXPECT_EQ(PathFn::from_name("ARRAY_LENGTH"), 12);
  EXPECT_EQ(PathFn::from_name("PATH"), 255);
  EXPECT_EQ(aggregate_function_names(), "COUNT, SUM, AVG, MIN, MAX and ARRAY_AGG");
  EXPECT_EQ(path_function_names(),
            "PATH_LENGTH, PATH_FIRST, PATH_LAST, NODES, EDGES, IS_ACYCLIC, IS_TRAIL, ELEMENT_ID, "
            "SOURCE_NODE_ID, DESTINATION_NODE_ID, LABELS, PROPERTY_NAMES and ARRAY_LENGTH");
  // The round trip catches two codes sharing one name, since a single lookup cannot return both.
  for (uint8_t code = 0; code < GqlScalarFn::kCount; ++code)
    EXPECT_EQ(GqlScalarFn::from_name(GqlScalarFn::name(code)), code);
  // The path table has thirteen names, so its codes run from 0 to 12, and ARRAY_LENGTH holds the
  // last one.
  for (uint8_t code = 0; code < PathFn::kCount; ++code)
    EXPECT_EQ(PathFn::from_name(PathFn::name(code)), code);
}

// The suffix `::vector` leaves no Cast node, only its operand, whereas `CAST(x AS vector)` is
// refused. Other accepted targets keep a Cast with the type in its canonical spelling. A CASE
// without ELSE records `otherwise: None` and is not given a NULL literal.
TEST(GqlExprGrammar, CastTargetsAndCase) {
  const std::vector<Case> cases = {
      {"x::timestamptz", "Cast { operand: Name(\"x\"), target: TIMESTAMPTZ }"},
      {"x::date", "Cast { operand: Name(\"x\"), target: DATE }"},
      {"x::bigint", "Cast { operand: Name(\"x\"), target: BIGINT }"},
      {"x::double precision", "Cast { operand: Name(\"x\"), target: DOUBLE PRECISION }"},
      {"x::jsonb", "Cast { operand: Name(\"x\"), target: JSONB }"},
      {"x::vector", "Name(\"x\")"},
      {"'[1,2]'::VECTOR(3)", "Literal(Str(\"[1,2]\"))"},
      {"CAST(x AS vector)",
       "unsupported: a vector is not a value of its own in a GQL expression: write `x::vector` "
       "as an operand of `<=>`, `<->` or `<#>`, and a shape inside ST_DWithin, ST_Intersects, "
       "ST_Within, ST_Contains or ST_Distance"},
      {"x::Geometry",
       "unsupported: a geometry is not a value of its own in a GQL expression: write "
       "`x::vector` as an operand of `<=>`, `<->` or `<#>`, and a shape inside ST_DWithin, "
       "ST_Intersects, ST_Within, ST_Contains or ST_Distance"},
      // A type SQL lacks is refused as a GQL cast target, not as a column type.
      {"CAST(x AS bytea)", "unsupported: a cast to BYTEA is not in the GQL expression pack"},
      {"x::numeric", "unsupported: a cast to NUMERIC is not in the GQL expression pack"},
      {"x::halfvec(3)", "unsupported: a cast to HALFVEC is not in the GQL expression pack"},
      {"CAST(x AS 1)", "syntax error at byte 10: expected a column type, found `1`"},
      {"CASE WHEN a THEN 1 END",
       "Case { operand: None, branches: [When { when: Name(\"a\"), then: Literal(Int(1)) }], "
       "otherwise: None }"},
      {"CASE x WHEN 1 THEN 'a' ELSE 'b' END",
       "Case { operand: Some(Name(\"x\")), branches: [When { when: Literal(Int(1)), then: "
       "Literal(Str(\"a\")) }], otherwise: Some(Literal(Str(\"b\"))) }"},
      {"CASE x END", "syntax error at byte 7: expected `WHEN`, found `END`"},
      {"CASE WHEN a 1 END", "syntax error at byte 12: expected `THEN`, found `1`"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_of(c.text), c.expected) << c.text;
}

// The to_tsvector call, `@@` and the query collapse into one TsMatch node that does not show the
// configuration. A to_tsvector with no match after it fails at the token where `@@` was due: byte
// 29, the end of that text. A property compared by `<=>` with a parameter becomes a VectorDistance
// call.
TEST(GqlExprGrammar, IndexBackedCalls) {
  const std::vector<Case> cases = {
      {"to_tsvector('simple', n.body) @@ to_tsquery('simple', 'a')",
       "IndexCall(TsMatch { property: Property { variable: \"n\", property: \"body\" }, query: "
       "TsQuery { source: Str(\"a\"), fuzzy: false, tsquery_syntax: true } })"},
      {"to_tsvector('simple', n.body)",
       "syntax error at byte 29: expected `@@` after to_tsvector, found `end of statement`: a "
       "text vector is read only by a match"},
      {"to_tsvector('simple', n.a || n.b) @@ to_tsquery('simple', 'a')",
       "refused: `||` is Tier 3 -- QL_CONTRACT: not a Tier-1 construct and not in the "
       "Tier-2/3 table; no atomic is named for it."},
      {"bm25(n.name, $1)",
       "IndexCall(Bm25 { property: Property { variable: \"n\", property: \"name\" }, query: "
       "Param(1) })"},
      {"n.v <=> $1",
       "IndexCall(VectorDistance { op: <=>, left: Property { variable: \"n\", property: \"v\" "
       "}, right: Param(1) })"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_of(c.text), c.expected) << c.text;
}

// to_tsquery takes (configuration, value): one argument fails the configuration check, with the
// answer the SQL WHERE gives to the same call.
TEST(GqlExprGrammar, OneArgumentTsQueryFailsTheConfigurationCheck) {
  // The lone 'a' sits in the configuration slot, so it is judged as a configuration and not as the
  // query text.
  const std::string gql = debug_of("to_tsvector('simple', n.body) @@ to_tsquery('a')");
  EXPECT_EQ(gql,
            "refused: `to_tsvector('a', ...)` is Tier 3 -- QL_CONTRACT §4.6: analyzer v1 is "
            "language-neutral; stemming beyond 'simple' has no atomic.");
  auto sql = parse("SELECT * FROM t WHERE to_tsvector('simple', body) @@ to_tsquery('a')");
  ASSERT_FALSE(sql.has_value());
  // The two statements have different lengths, but the texts can be compared whole because this
  // refusal carries no byte offset.
  EXPECT_EQ(sql.error().display(), gql);
  // A parameter is not even a string literal, so this is a positioned syntax error: `$1` begins at
  // byte 44, just inside the second call's parenthesis.
  EXPECT_EQ(debug_of("to_tsvector('simple', n.body) @@ to_tsquery($1)"),
            "syntax error at byte 44: expected the text search configuration 'simple', found "
            "`$1`");
}

}  // namespace gql_expr_grammar_test
}  // namespace zorvial::lang
