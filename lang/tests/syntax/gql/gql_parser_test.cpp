// The GQL statement, path-pattern and body parsers, read through SELECT * FROM GRAPH_TABLE (g
// ...): the trees they build and the exact errors they answer.
#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

namespace gql_parser_test {

// The prefix is 29 bytes long with its trailing space, so the first byte of a body stands at
// offset 29 of the statement. The expected error positions are built on this length.
constexpr std::string_view kPrefix = "SELECT * FROM GRAPH_TABLE (g ";

// The closing parenthesis belongs to the wrapper, not to the body. A body that ends too soon, or
// has something left over, is therefore reported against this `)`, as several expected messages
// show.
std::string statement_text(std::string_view body) {
  return std::string(kPrefix) + std::string(body) + ")";
}

// The parsed body of `SELECT * FROM GRAPH_TABLE (g <body>)`, or the error's display text.
QlResult<GraphTableSelect> parse_body(std::string_view body) {
  auto statement = parse(statement_text(body));
  // The error is moved out unchanged, so its offset still counts from the start of the whole
  // statement and not from the body.
  if (!statement) return std::unexpected(std::move(statement.error()));
  // An EXPECT is used because a fatal assertion needs a void function. The get on the next line
  // relies on the tag's number being the index of the variant alternative.
  EXPECT_EQ(statement->tag(), Statement::Tag::GraphSelect);
  // The tree is returned by value, since the statement that holds it is local to this function.
  return *std::get<static_cast<size_t>(Statement::Tag::GraphSelect)>(statement->value);
}

// A union of one part is stored as Single and a longer chain as Union, so both shapes have to be
// unwrapped. The returned reference points into `select`, which must outlive it.
const GqlPart& first_part(const GraphTableSelect& select) {
  const GqlUnion& u = select.body.unions.front();
  if (const auto* single = std::get_if<GqlUnion::Single>(&u.value)) return single->part;
  return std::get<GqlUnion::Union>(u.value).parts.front();
}

// Valid only for a body whose first statement is a MATCH; for another kind std::get throws. The
// reference lives as long as `select` does.
const PathPattern& first_pattern(const GraphTableSelect& select) {
  return std::get<MatchClause>(first_part(select).statements.front().value).patterns.front();
}

// One refused body with its expected error. The position is given as a piece of text to look for,
// not as a number, so a row survives an edit to its body or to the prefix.
struct ErrorCase {
  const char* body;
  // The display text, with "@@" standing for "syntax error at byte N: " where N is the offset of
  // the first `at` in the whole statement text searched from the prefix's end.
  const char* expected;
  // Null means that `expected` is already the complete display, as for the refusals, which carry
  // no byte offset.
  const char* at = nullptr;
  size_t skip = 0;  // added to the offset of `at`
};

// Builds the display that a row stands for. For a body ending in `n.(`, searching `.(` with a skip
// of 1 moves the expected offset from the dot to the parenthesis.
std::string expected_display(const ErrorCase& c) {
  std::string expected = c.expected;
  if (c.at == nullptr) return expected;
  const std::string text = statement_text(c.body);
  // The search starts after the prefix because the prefix holds some of the same characters. For
  // `MATCH (a)* RETURN a` the right star is at 29 + 9 = 38, while a search from 0 would stop at
  // byte 7, the star of `SELECT *`.
  const size_t offset = text.find(c.at, kPrefix.size());
  // Catches a row whose `at` does not occur in its text, which would otherwise yield a meaningless
  // offset.
  EXPECT_NE(offset, std::string::npos) << c.body;
  return "syntax error at byte " + std::to_string(offset + c.skip) + ": " + expected;
}

// The rows hold plain character pointers, often taken from temporary strings. Those strings live
// until the end of the full expression containing the call, so the cases must be used inside this
// function and not stored.
void expect_errors(std::initializer_list<ErrorCase> cases) {
  for (const ErrorCase& c : cases) {
    auto answer = parse_body(c.body);
    // The message dereferences the answer, which is sound because gtest evaluates it only when the
    // assertion fails, that is, when a tree exists. A failure here leaves the helper, so the later
    // rows of that table are not tried.
    ASSERT_FALSE(answer.has_value()) << c.body << " parsed: " << debug_text(*answer);
    EXPECT_EQ(answer.error().display(), expected_display(c)) << c.body;
  }
}

// Spells out the whole display of a Tier 2 refusal, so its rows leave `at` unset.
std::string refused(std::string_view construct, std::string_view reason) {
  return "refused: `" + std::string(construct) + "` is Tier 2 -- " + std::string(reason);
}

// Shared by three rows that nest in different ways: a quantified edge in a quantified group, a
// group directly in a group, and a group following an edge inside a group.
constexpr const char* kNestedQuantifier =
    "GQL profile P1: a quantifier inside a quantified subpath is a P1 construct (design Q10): v1 "
    "keeps one active counter per path search. Quantifiers written one after another are "
    "accepted.";
// The same text answers both orders, selector before mode and mode before selector.
constexpr const char* kSelectorWithMode =
    "GQL profile P1: a path pattern takes a selector (ANY, ANY SHORTEST, ANY CHEAPEST, which "
    "search walks) OR a path mode (WALK, TRAIL, ACYCLIC), not both; the combined form needs a "
    "separately verified nested pattern, a P1 construct.";

// Puts all the optional parts around a single edge, to show that each lands in its own field: the
// path variable and selector on the pattern, the edge variable, label, direction and quantifier on
// the edge.
TEST(GqlPathPattern, SelectorVariableAndQuantifiedEdge) {
  auto select = parse_body("MATCH p = ANY SHORTEST (a)-[e IS knows]->{1,5}(b) RETURN p");
  ASSERT_TRUE(select.has_value()) << select.error().display();
  const PathPattern& pattern = first_pattern(*select);
  EXPECT_EQ(pattern.variable, "p");
  EXPECT_EQ(pattern.selector_or_mode, SelectorOrMode::AnyShortest);
  // Nodes and edges share one list in written order, so the edge is at index 1 between its two
  // nodes.
  ASSERT_EQ(pattern.elements.size(), 3u);
  const auto& edge = std::get<EdgePattern>(pattern.elements[1].value);
  EXPECT_EQ(edge.variable, "e");
  EXPECT_EQ(edge.direction, EdgeDirection::Right);
  EXPECT_EQ(edge.quantifier, (Quantifier{1, 5}));
  EXPECT_EQ(edge.labels, (LabelExpr{LabelExpr::Label{"knows"}}));
}

// The shorthand forms become the same bounds as the braces: `*` is 0 and up, `+` is 1 and up, `?`
// is 0 to 1, and `{3}` is 3 to 3. A missing upper bound is nullopt, not a large number. 4294967295
// is the largest accepted bound; the error table refuses the next one.
TEST(GqlPathPattern, ShapesAndQuantifierForms) {
  struct Case {
    const char* pattern;
    // Counts top-level elements. Four nodes joined by three edges make 7, while a parenthesized
    // group counts as one however much it holds, so `(a)((b)-[e]->(c)){2,}(d)` has 3.
    size_t elements;
    std::optional<Quantifier> quantifier;  // of the element at index 1
  };
  const Case cases[] = {
      {"(a)-[e]->*(b)", 3, Quantifier{0, std::nullopt}},
      {"(a)-[e]->+(b)", 3, Quantifier{1, std::nullopt}},
      {"(a)<-[e]-?(b)", 3, Quantifier{0, 1}},
      {"(a)-[e]-{3}(b)", 3, Quantifier{3, 3}},
      {"(a)->{2,}(b)", 3, Quantifier{2, std::nullopt}},
      {"(a)-{0,4294967295}(b)", 3, Quantifier{0, 4294967295u}},
      {"(a)->(b)<-(c)-(d)", 7, std::nullopt},
      {"(a)((b)-[e]->(c)){2,}(d)", 3, Quantifier{2, std::nullopt}},
  };
  for (const Case& c : cases) {
    auto select = parse_body(std::string("MATCH ") + c.pattern + " RETURN a");
    ASSERT_TRUE(select.has_value()) << c.pattern << ": " << select.error().display();
    const PathPattern& pattern = first_pattern(*select);
    ASSERT_EQ(pattern.elements.size(), c.elements) << c.pattern;
    // Each row starts with a node, so index 1 is its first edge or group, the element that can
    // carry a quantifier.
    const PatternElement& second = pattern.elements[1];
    // An edge and a group each store their own quantifier, so the check depends on which of the
    // two the parser built.
    if (const auto* edge = std::get_if<EdgePattern>(&second.value))
      EXPECT_EQ(edge->quantifier, c.quantifier) << c.pattern;
    else
      EXPECT_EQ(std::get<PatternElement::Group>(second.value).quantifier, c.quantifier)
          << c.pattern;
  }
}

// An arrow without brackets must come out as an edge with nothing but its direction set.
TEST(GqlPathPattern, AbbreviatedEdgesHaveNoFields) {
  auto select = parse_body("MATCH (a)->(b)<-(c)-(d) RETURN a");
  ASSERT_TRUE(select.has_value()) << select.error().display();
  const PathPattern& pattern = first_pattern(*select);
  const EdgeDirection directions[] = {EdgeDirection::Right, EdgeDirection::Left,
                                      EdgeDirection::Any};
  for (size_t i = 0; i < 3; ++i) {
    // Comparing with a default edge, changed only in direction, also fails if the parser fills in
    // a variable, label, quantifier, condition or cost.
    EdgePattern bare;
    bare.direction = directions[i];
    // Edges sit at the odd indices 1, 3 and 5, between the nodes at the even ones.
    EXPECT_EQ(std::get<EdgePattern>(pattern.elements[2 * i + 1].value), bare);
  }
}

// Case rules differ by kind of name. An unquoted variable folds to lower case and a quoted one is
// kept, while labels and property names keep their spelling even without quotes.
TEST(GqlPathPattern, LabelsVariablesAndElementConditions) {
  auto select = parse_body(
      "MATCH (A), (\"A\"), (n IS Person|Place), (\"where\"), (m:Q WHERE m.x = 1)-[COST 1]-(o) "
      "RETURN n.Name");
  ASSERT_TRUE(select.has_value()) << select.error().display();
  const auto& match = std::get<MatchClause>(first_part(*select).statements.front().value);
  ASSERT_EQ(match.patterns.size(), 5u);
  // Reads the first element of the i-th comma-separated pattern; here each pattern begins with a
  // node.
  const auto node = [&](size_t i) -> const NodePattern& {
    return std::get<NodePattern>(match.patterns[i].elements.front().value);
  };
  EXPECT_EQ(node(0).variable, "a");
  EXPECT_EQ(node(1).variable, "A");
  EXPECT_EQ(node(2).labels,
            (LabelExpr{LabelExpr::Alternation{{LabelTerm{"Person"}, LabelTerm{"Place"}}}}));
  // Quoting makes the keyword usable as a variable. The unquoted `(where)` in the error table
  // begins a condition instead and fails at the `)`.
  EXPECT_EQ(node(3).variable, "where");
  EXPECT_TRUE(node(4).where_.has_value());
  const auto& edge = std::get<EdgePattern>(match.patterns[4].elements[1].value);
  // The COST inside the brackets is read as the keyword, not as an edge variable, so the variable
  // stays empty and the cost is set.
  EXPECT_FALSE(edge.variable.has_value());
  EXPECT_TRUE(edge.cost.has_value());
  EXPECT_EQ(edge.direction, EdgeDirection::Any);
  const ReturnItem& item = first_part(*select).ret.items.front();
  // `n.Name` and the label `Person` both keep their capitals, unlike the variable `A` above.
  EXPECT_EQ(item.expr, AstExpr(AstExpr::Property{"n", "Name"}));
}

TEST(GqlPathPattern, Errors) {
  // These strings are named locals because several rows point into them through c_str().
  const std::string selector_with_mode = refused("selector with a path mode", kSelectorWithMode);
  const std::string nested = refused("nested quantifier", kNestedQuantifier);
  // The common beginning of the bound errors; each row adds the token that was found. `1e3` is
  // shown by its value, 1000, and is refused like `2.5` although it is whole.
  const std::string bound_range = "a quantifier bound is an integer literal from 0 to 4294967295";
  // Where an error stands matters as much as its text. A reversed range is reported at the closing
  // brace, after both bounds are read. For `->` at the end of a body, the search text `->)` with a
  // skip of 2 selects the wrapper's parenthesis. Two modes or two selectors in a row give a
  // positioned syntax error, but a selector combined with a mode gives a refusal without a
  // position.
  expect_errors({
      {"MATCH ANY p = (a)-[e]->(b) RETURN p",
       "the path variable goes before the selector or path mode: write `p = ANY (...)`", "p ="},
      {"MATCH ANY SHORTEST p = (a) RETURN p",
       "the path variable goes before the selector or path mode: write `p = ANY SHORTEST (...)`",
       "p ="},
      {"MATCH WALK TRAIL (a) RETURN a",
       "`TRAIL` after `WALK`: a path pattern takes one path mode or one selector", "TRAIL"},
      {"MATCH ANY ANY CHEAPEST (a) RETURN a",
       "`ANY CHEAPEST` after `ANY`: a path pattern takes one path mode or one selector",
       "ANY CHEAPEST"},
      {"MATCH ANY WALK (a) RETURN a", selector_with_mode.c_str()},
      {"MATCH TRAIL ANY SHORTEST (a) RETURN a", selector_with_mode.c_str()},
      {"MATCH (a)-[e]->{3,1}(b) RETURN a",
       "the quantifier's upper bound 1 is below its lower bound 3", "}(b)"},
      {"MATCH (a)-[e]->{$1}(b) RETURN a",
       "a quantifier bound is an integer literal, and `$1` is a parameter: the path automaton is "
       "fixed when the statement compiles (GQL profile §7)",
       "$1"},
      {"MATCH (a)-[e]->{2.5}(b) RETURN a", (bound_range + ", found `2.5`").c_str(), "2.5"},
      {"MATCH (a)-[e]->{4294967296}(b) RETURN a", (bound_range + ", found `4294967296`").c_str(),
       "4294967296"},
      {"MATCH (a)-[e]->{1e3}(b) RETURN a", (bound_range + ", found `1000`").c_str(), "1e3"},
      {"MATCH (a)* RETURN a",
       "a quantifier follows an edge pattern or a parenthesized path pattern, not a node pattern",
       "*"},
      {"MATCH (a)(b) RETURN a", "expected an edge pattern between two node patterns, found `(`",
       "(b)"},
      {"MATCH (a)-[e]->", "expected a node pattern `(...)` after an edge pattern, found `)`", "->)",
       2},
      {"MATCH ((a)-[e]->{2}(b)){3} RETURN a", nested.c_str()},
      {"MATCH (((a)-[e]->(b)){2}){3} RETURN a", nested.c_str()},
      {"MATCH ((a)-[e]->((b)-[f]->(c)){2}){3} RETURN a", nested.c_str()},
      {"MATCH ((a)-[e]->(b)) RETURN a",
       "expected a quantifier (`{m,n}`, `{n}`, `{m,}`, `?`, `*`, `+`) after a parenthesized path "
       "pattern, found `RETURN`",
       "RETURN"},
      {"MATCH (n:Person&Place) RETURN n",
       refused("label conjunction",
               "GQL profile P1: label conjunction `&` is a P1 construct; a label test is a name or "
               "an alternation `A|B`.")
           .c_str()},
      {"MATCH (n:A|B&&C) RETURN n",
       refused("label conjunction",
               "GQL profile P1: label conjunction `&` is a P1 construct; a label test is a name or "
               "an alternation `A|B`.")
           .c_str()},
      {"MATCH (n:!Person) RETURN n",
       refused("label negation",
               "GQL profile P1: label negation `!` is a P1 construct; a label test is a name or "
               "an alternation `A|B`.")
           .c_str()},
      {"MATCH (n:%) RETURN n",
       refused("label wildcard",
               "GQL profile P1: the label wildcard `%` is a P1 construct; write no label to match "
               "any element.")
           .c_str()},
      {"MATCH (where) RETURN 1", "expected an expression, found `)`", ")"},
      {"MATCH (a)<-[e]->(b) RETURN a", "expected `-`, found `->`", "->"},
      {"MATCH (a)-[e COST 2 WHERE e.w > 1]->(b) RETURN a", "expected `]`, found `WHERE`", "WHERE"},
      {"MATCH a RETURN a", "expected `(` to begin a path pattern, found `a`", "a RETURN"},
      {"MATCH ALL SHORTEST (a) RETURN a",
       refused("ALL SHORTEST",
               "GQL profile P1: ALL SHORTEST is a P1 construct, after the P0 "
               "release.")
           .c_str()},
  });
}

TEST(GqlPathPattern, NamesHoldingNulFail) {
  using namespace std::literals;
  // The sv suffix keeps the literal's full length. Through a plain character pointer each text
  // would end at the NUL, and the test would no longer reach the check.
  for (std::string_view body : {"MATCH (\"a\0b\") RETURN 1"sv, "MATCH (a:\"L\0\") RETURN 1"sv,
                                "MATCH (a) RETURN a.\"p\0\""sv}) {
    // The string is built from pointer and length, which again carries the NUL across.
    auto answer = parse_body(std::string(body.data(), body.size()));
    ASSERT_FALSE(answer.has_value());
    // message() is the text without the byte position, which the next test checks separately.
    EXPECT_EQ(answer.error().message(), "a name cannot contain NUL");
  }
}

// Every GQL name, and the graph's name and the relation's alias around the body, refuses a NUL
// at the name's own token (the first quoted identifier of each text).
TEST(GqlPathPattern, NulIsRefusedAtTheNamesToken) {
  using namespace std::literals;
  // These are whole statements, not bodies, because some of the names stand outside the body: the
  // graph's name, the relation's alias with and without AS, and an output alias of the outer
  // SELECT.
  const std::string_view texts[] = {
      "SELECT * FROM GRAPH_TABLE (g MATCH (\"a\0b\") RETURN 1)"sv,
      "SELECT * FROM GRAPH_TABLE (g MATCH (a)-[e IS \"L\0\"]->(b) RETURN 1)"sv,
      "SELECT * FROM GRAPH_TABLE (g MATCH (a) RETURN a.\"p\0\")"sv,
      "SELECT * FROM GRAPH_TABLE (g MATCH \"p\0\" = (a) RETURN 1)"sv,
      "SELECT * FROM GRAPH_TABLE (g LET \"x\0\" = 1 RETURN 1)"sv,
      "SELECT * FROM GRAPH_TABLE (g FOR \"x\0\" IN [1] RETURN 1)"sv,
      "SELECT * FROM GRAPH_TABLE (g CALL (\"x\0\") { RETURN 1 } RETURN 1)"sv,
      "SELECT * FROM GRAPH_TABLE (g RETURN 1 AS \"c\0\")"sv,
      "SELECT * FROM GRAPH_TABLE (g RETURN 1) AS \"r\0\""sv,
      "SELECT * FROM GRAPH_TABLE (g RETURN 1) \"r\0\""sv,
      "SELECT a \"c\0\" FROM GRAPH_TABLE (g RETURN 1 AS a)"sv,
      "SELECT * FROM GRAPH_TABLE (\"g\0\" RETURN 1)"sv,
  };
  for (std::string_view text : texts) {
    const std::string owned(text);
    auto answer = parse(owned);
    ASSERT_FALSE(answer.has_value()) << owned;
    // The first double quote is where the offending token starts, so its index is the expected
    // offset. A new row must therefore not put another quoted name before the one under test.
    EXPECT_EQ(answer.error().display(), "syntax error at byte " + std::to_string(owned.find('"')) +
                                            ": a name cannot contain NUL")
        << owned;
  }
}

// Expected for both orders, ALL first and ALL last, since the rule is about mixing and not about
// which form opens the chain.
constexpr const char* kMixedUnion =
    "GQL profile P1: one UNION chain takes one conjunction (design Q24); mixing UNION ALL with "
    "UNION or UNION DISTINCT needs ISO's parenthesised composite form, a P1 construct.";
// Expected when NEXT follows the RETURN inside a CALL body; after the CALL's own stage NEXT is
// allowed.
constexpr const char* kNextInsideCall =
    "GQL profile P1: a CALL body is one stage (design Q22); NEXT inside it is a P1 construct. "
    "Chain stages after the CALL instead.";

// One body passes through the whole set of statements, with the opening keywords in lower case to
// show that keywords ignore case.
TEST(GqlStatements, EveryStatementKind) {
  auto select = parse_body(
      "match (a) optional match (b) WHERE b.x = 1 LET x = 1, y = a.v FILTER x = y "
      "FOR z IN a.list CALL (a, b) { MATCH (a)-[e]->(c) RETURN c } RETURN x");
  ASSERT_TRUE(select.has_value()) << select.error().display();
  const GqlPart& part = first_part(*select);
  ASSERT_EQ(part.statements.size(), 6u);
  // The tags show that MATCH and OPTIONAL MATCH are one kind, 0, told apart by a flag. LET,
  // FILTER, FOR and CALL follow as 1 to 4.
  const size_t tags[] = {0, 0, 1, 2, 3, 4};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(part.statements[i].tag(), tags[i]) << i;
  EXPECT_FALSE(std::get<MatchClause>(part.statements[0].value).optional);
  EXPECT_TRUE(std::get<MatchClause>(part.statements[1].value).optional);
  EXPECT_TRUE(std::get<MatchClause>(part.statements[1].value).where_.has_value());
  // Two bindings after one LET stay in one statement, which is why the body counts six statements
  // and not seven.
  EXPECT_EQ(std::get<GqlStatement::Let>(part.statements[2].value).bindings.size(), 2u);
  EXPECT_EQ(std::get<GqlStatement::For>(part.statements[4].value).variable, "z");
  const auto& call = std::get<GqlStatement::Call>(part.statements[5].value);
  EXPECT_EQ(call.imports, (std::vector<std::string>{"a", "b"}));
  // The body's RETURN is held apart from its statements, so MATCH followed by RETURN counts as
  // one.
  EXPECT_EQ(call.body->statements.size(), 1u);

  // Empty parentheses are a valid import list that names nothing. Leaving the parentheses out is
  // an error, checked further down.
  auto empty_imports = parse_body("CALL () { MATCH (n) RETURN n } RETURN 1");
  ASSERT_TRUE(empty_imports.has_value()) << empty_imports.error().display();
  EXPECT_TRUE(
      std::get<GqlStatement::Call>(first_part(*empty_imports).statements[0].value).imports.empty());
  // A body needs no statement before its RETURN.
  auto bare = parse_body("RETURN 1");
  ASSERT_TRUE(bare.has_value()) << bare.error().display();
  EXPECT_TRUE(first_part(*bare).statements.empty());
}

// NEXT separates stages and UNION joins parts within a stage, so five MATCH parts with one NEXT
// give two unions, of three and two parts.
TEST(GqlStatements, UnionChainsAndNext) {
  auto single = parse_body("MATCH (a) RETURN a");
  ASSERT_TRUE(single.has_value());
  EXPECT_TRUE(std::holds_alternative<GqlUnion::Single>(single->body.unions[0].value));
  auto distinct = parse_body(
      "MATCH (a) RETURN a UNION MATCH (b) RETURN b UNION DISTINCT MATCH (c) "
      "RETURN c NEXT MATCH (d) RETURN d UNION ALL MATCH (e) RETURN e");
  ASSERT_TRUE(distinct.has_value()) << distinct.error().display();
  ASSERT_EQ(distinct->body.unions.size(), 2u);
  const auto& first = std::get<GqlUnion::Union>(distinct->body.unions[0].value);
  EXPECT_EQ(first.parts.size(), 3u);
  // Plain UNION and UNION DISTINCT mean the same and may share a chain; only ALL sets the flag.
  EXPECT_FALSE(first.all);
  EXPECT_TRUE(std::get<GqlUnion::Union>(distinct->body.unions[1].value).all);
}

// Uses the clauses in the order the grammar accepts: GROUP BY, ORDER BY, OFFSET, LIMIT. The error
// table shows that an OFFSET after LIMIT is not read.
TEST(GqlStatements, ReturnClause) {
  auto select = parse_body(
      "MATCH (n) RETURN DISTINCT n.name AS Name, count(*) GROUP BY n.name ORDER BY Name DESC, "
      "n.x ASC, n.y OFFSET $1 LIMIT 5");
  ASSERT_TRUE(select.has_value()) << select.error().display();
  const ReturnClause& ret = first_part(*select).ret;
  EXPECT_TRUE(ret.distinct);
  EXPECT_FALSE(ret.star);
  ASSERT_EQ(ret.items.size(), 2u);
  // The unquoted alias `Name` folds to `name`, although the property `n.name` beside it would have
  // kept its case.
  EXPECT_EQ(ret.items[0].alias, "name");
  ASSERT_TRUE(ret.group_by.has_value());
  ASSERT_EQ(ret.order_by.size(), 3u);
  EXPECT_TRUE(ret.order_by[0].descending);
  EXPECT_FALSE(ret.order_by[1].descending);
  // A count is either a parameter number or a literal value, and the two are different
  // alternatives: `$1` is parameter 1, not one row.
  EXPECT_EQ(ret.offset, (RowCount{RowCount::Param{1}}));
  EXPECT_EQ(ret.limit, (RowCount{RowCount::Literal{5}}));
  auto star = parse_body("MATCH (n) RETURN DISTINCT *");
  ASSERT_TRUE(star.has_value());
  // The star and DISTINCT are separate flags, and a star leaves the item list empty.
  EXPECT_TRUE(first_part(*star).ret.star && first_part(*star).ret.distinct);
  EXPECT_TRUE(first_part(*star).ret.items.empty());
}

// Several rows fail on what is left over after a complete RETURN. The parser then wants the
// closing `)`, so `n.name nm` is refused at `nm` because an alias here needs AS. A body without
// RETURN fails at the wrapper's parenthesis, found by searching `))` with a skip of 1.
TEST(GqlStatements, Errors) {
  expect_errors({
      {"MATCH (a) RETURN a UNION ALL MATCH (b) RETURN b UNION MATCH (c) RETURN c",
       refused("mixed UNION", kMixedUnion).c_str()},
      {"MATCH (a) RETURN a UNION MATCH (b) RETURN b UNION ALL MATCH (c) RETURN c",
       refused("mixed UNION", kMixedUnion).c_str()},
      {"CALL { MATCH (n) RETURN n } RETURN 1",
       "expected the import list after CALL: `CALL (a, b) { ... }` names the variables the body "
       "sees, `CALL () { ... }` none, found `{`",
       "{"},
      {"CALL (a) { MATCH (a)-[e]->(b) RETURN b NEXT MATCH (c) RETURN c } RETURN 1",
       refused("NEXT inside CALL", kNextInsideCall).c_str()},
      {"CALL (a) { MATCH (a) RETURN a UNION MATCH (b) RETURN b } RETURN 1",
       "expected `}` to close the CALL body, found `UNION`", "UNION"},
      {"CALL (a b) { RETURN 1 } RETURN 1", "expected `)`, found `b`", "b)"},
      {"MATCH (n) RETURN x LIMIT 5 OFFSET 2", "expected `)`, found `OFFSET`", "OFFSET"},
      {"MATCH (n) RETURN n.name nm", "expected `)`, found `nm`", "nm"},
      {"MATCH (n) RETURN *, n", "expected `)`, found `,`", ","},
      {"MATCH (n)",
       "expected `MATCH`, `OPTIONAL MATCH`, `LET`, `FILTER`, `FOR` or `RETURN`, "
       "found `)`",
       "))", 1},
      {"OPTIONAL { MATCH (a) RETURN a }",
       refused("OPTIONAL block",
               "GQL profile P1: ISO's block form OPTIONAL { MATCH ...; MATCH ... } is a P1 "
               "construct (design Q17). OPTIONAL MATCH p1, p2 [WHERE ...] already matches every "
               "pattern optional together.")
           .c_str()},
      {"OPTIONAL CALL (a) { RETURN 1 } RETURN 1",
       refused("OPTIONAL CALL",
               "GQL profile P1: OPTIONAL CALL, the left-outer form that keeps an input row its "
               "body gives no row, is a P1 construct (design Q21). CALL (...) { ... } drops such "
               "a row, as an inner join does.")
           .c_str()},
      {"LET = 1 RETURN 1", "expected a LET variable, found `=`", "="},
      {"FOR 1 IN x RETURN 1", "expected the FOR variable, found `1`", "1"},
      {"FOR x y RETURN 1", "expected `IN`, found `y`", "y"},
      {"MATCH (n) RETURN n AS 1", "expected an output column name, found `1`", "1"},
  });
}

// A body of `depth` CALLs, each nested in the one before; `match` opens each CALL body.
std::string nested_calls(size_t depth, std::string_view match) {
  std::string body;
  // Builds from the inside out, each round wrapping the text so far in one more CALL. Depth 0
  // gives just `RETURN a`, and depth 1 gives `CALL (a) { <match> RETURN a } RETURN a`.
  for (size_t i = 0; i < depth; ++i)
    body = "CALL (a) { " + std::string(match) + " " + body + "RETURN a } ";
  return body + "RETURN a";
}

TEST(GqlStatements, CallBodiesCountNestingLevels) {
  // Eight levels, each with a WHERE of its own, stay well within the limit of 32.
  EXPECT_TRUE(parse_body(nested_calls(8, "MATCH (a)-[e]->(b) WHERE b.x = 1")).has_value());
  const std::string deep = nested_calls(40, "MATCH (a)-[e]->(b)");
  auto answer = parse_body(deep);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message(), "statement nests deeper than 32");
  // The failure stands at a CALL: the level is counted before the body is read.
  const std::string text = statement_text(deep);
  // The offset counts from the start of the full statement, so it can index the statement text
  // directly.
  EXPECT_EQ(text.compare(answer.error().offset(), 4, "CALL"), 0);
  // The 33rd CALL is the one that passes the limit.
  size_t call_at = 0;
  // After the first hit the search resumes one byte further on, or find would return the same CALL
  // again. Thirty-three rounds end on the 33rd one.
  for (int i = 0; i < 33; ++i) call_at = text.find("CALL", call_at + (i > 0 ? 1 : 0));
  EXPECT_EQ(answer.error().offset(), call_at);
}

// The operator cap holds inside a statement's WHERE as in a bare expression: 256 ORs pass, the
// 257th fails at itself.
TEST(GqlStatements, OperatorCapInAWhere) {
  // Makes a WHERE with exactly `ors` operators. The text before the first ` OR a` is 17 bytes
  // long, a length the expected offset below depends on.
  const auto where_of = [](size_t ors) {
    std::string body = "MATCH (n) WHERE a";
    for (size_t i = 0; i < ors; ++i) body += " OR a";
    return body + " RETURN n";
  };
  EXPECT_TRUE(parse_body(where_of(256)).has_value());
  const std::string body = where_of(257);
  auto answer = parse_body(body);
  ASSERT_FALSE(answer.has_value());
  // The failing OR stands after the 29-byte prefix, the 17-byte opening, 256 steps of five bytes
  // and one space: 29 + 17 + 1280 + 1 = 1327.
  EXPECT_EQ(answer.error().display(), "syntax error at byte " +
                                          std::to_string(kPrefix.size() + 17 + 256 * 5 + 1) +
                                          ": an expression chains more than 256 operators");
}

// The variable follows the folding rule and the property does not: `N.Name` is property `Name` of
// `n`, while `"N".x` refers to a different variable `N`. `Name` and `name` stay two distinct
// properties.
TEST(GqlBodies, PropertyReferences) {
  auto select = parse_body("MATCH (N) RETURN N.Name, n.name, \"N\".x");
  ASSERT_TRUE(select.has_value()) << select.error().display();
  const auto& items = first_part(*select).ret.items;
  EXPECT_EQ(items[0].expr, AstExpr(AstExpr::Property{"n", "Name"}));
  EXPECT_EQ(items[1].expr, AstExpr(AstExpr::Property{"n", "name"}));
  EXPECT_EQ(items[2].expr, AstExpr(AstExpr::Property{"N", "x"}));
  // A second level is reported at its dot, and a wrong token after the dot is reported at that
  // token.
  expect_errors({
      {"MATCH (n) RETURN n.a.b", "a property reference is `variable.property`, one level", ".b"},
      {"MATCH (n) RETURN n.(", "expected a property name, found `(`", ".(", 1},
  });
}

// An EXISTS body may be a bare pattern or a list of statements, and both end up as a statement
// list in the tree.
TEST(GqlBodies, ExistsBodies) {
  auto pattern_form = parse_body("MATCH (a) WHERE EXISTS { (a)-[e]->(b) WHERE e.w > 1 } RETURN a");
  ASSERT_TRUE(pattern_form.has_value()) << pattern_form.error().display();
  const auto& where = *std::get<MatchClause>(first_part(*pattern_form).statements[0].value).where_;
  const auto* exists = where.get_if<AstExpr::Exists>();
  ASSERT_NE(exists, nullptr);
  ASSERT_EQ(exists->statements.size(), 1u);
  // The bare pattern with its WHERE is stored as an ordinary MATCH that is not optional, with the
  // condition attached to it.
  const auto& match = std::get<MatchClause>(exists->statements[0].value);
  EXPECT_FALSE(match.optional);
  EXPECT_TRUE(match.where_.has_value());

  auto statement_form =
      parse_body("MATCH (a) FILTER EXISTS { MATCH (a)-[e]->(b) RETURN b } RETURN a");
  ASSERT_TRUE(statement_form.has_value()) << statement_form.error().display();
  // This body is the same except that it ends without any RETURN.
  auto with_return = parse_body("MATCH (a) FILTER EXISTS { MATCH (a)-[e]->(b) } RETURN a");
  ASSERT_TRUE(with_return.has_value());
  // Equal trees show that a plain RETURN in an EXISTS body is read and then dropped.
  EXPECT_EQ(first_part(*statement_form).statements, first_part(*with_return).statements);
  // DISTINCT and the star are accepted because neither can turn a body with rows into one without,
  // or the reverse.
  EXPECT_TRUE(parse_body("MATCH (a) FILTER EXISTS { MATCH (a) RETURN DISTINCT a } RETURN a"));
  EXPECT_TRUE(parse_body("MATCH (a) FILTER EXISTS { MATCH (a) RETURN * } RETURN a"));

  // Builds the refusal around the name of the clause, which appears twice in the text, so one
  // helper covers the aggregate, grouping, ordering and row-count rows.
  const auto q18 = [](std::string_view what) {
    return "unsupported: " + std::string(what) +
           " in the RETURN of an EXISTS { ... } body: EXISTS asks only whether the body gives a "
           "row, and " +
           std::string(what) +
           " changes that only in ways a FILTER in the body says plainly (GQL profile Q18); the "
           "RETURN's items are ignored, so write the condition as a FILTER";
  };
  // An aggregate is found inside a larger expression too, as in `a.x = count(*)`. A body that
  // opens with RETURN is taken as the pattern form and fails for want of a `(`. UNION is not among
  // the words that may follow a statement here, so it is a syntax error and not a refusal.
  expect_errors({
      {"MATCH (x) FILTER EXISTS { MATCH (a) RETURN count(*) } RETURN x",
       q18("an aggregate").c_str()},
      {"MATCH (x) FILTER EXISTS { MATCH (a) RETURN a.x = count(*) } RETURN x",
       q18("an aggregate").c_str()},
      {"MATCH (x) FILTER EXISTS { MATCH (a) RETURN a GROUP BY a } RETURN x",
       q18("GROUP BY").c_str()},
      {"MATCH (x) FILTER EXISTS { MATCH (a) RETURN a ORDER BY a.x } RETURN x",
       q18("ORDER BY").c_str()},
      {"MATCH (x) FILTER EXISTS { MATCH (a) RETURN a OFFSET 1 } RETURN x", q18("OFFSET").c_str()},
      {"MATCH (x) FILTER EXISTS { MATCH (a) RETURN a LIMIT 1 } RETURN x", q18("LIMIT").c_str()},
      {"MATCH (x) FILTER EXISTS { RETURN 1 } RETURN x",
       "expected `(` to begin a path pattern, found `RETURN`", "RETURN 1"},
      {"MATCH (x) FILTER EXISTS { MATCH (a) RETURN a UNION MATCH (b) RETURN b } RETURN x",
       "expected `MATCH`, `OPTIONAL MATCH`, `LET`, `FILTER`, `FOR`, `RETURN` or `}` in the EXISTS "
       "body, found `UNION`",
       "UNION"},
  });
}

}  // namespace gql_parser_test

}  // namespace zorvial::lang
