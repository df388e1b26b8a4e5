/*
 * Tests the Parser at two levels: its building blocks, driven directly on a token list, and
 * `parse` on whole texts. The direct tests tokenize a short text, call one method such as a match,
 * a name or the nesting guard, and then look at the result and often at the cursor, which shows
 * whether tokens were consumed. Errors are compared by display text, so the byte offset, counted
 * from 0, matters as much as the wording. The last tests cover refusals, where a recognised but
 * unadopted construct gets its own message instead of a plain syntax error.
 */
#include "lang/src/syntax/sql/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace parser_test {

// Takes a string_view so that a caller can pass a length and include a NUL in the text. A text
// that does not tokenize records a failure but still yields a usable parser.
Parser parser_over(std::string_view text) {
  auto tokens = tokenize(text);
  EXPECT_TRUE(tokens.has_value()) << text;
  // The substitute list holds a single End token because the cursor needs an End to rest on.
  return Parser(tokens ? std::move(*tokens) : std::vector<Token>{Token::of(TokenKind::End)});
}

// A text that parses after all records a failure and returns an empty string, so the caller's
// comparison with a message fails too.
std::string parse_error(std::string_view text) {
  auto statement = parse(text);
  EXPECT_FALSE(statement.has_value()) << text;
  return statement ? std::string() : statement.error().display();
}

// A new parser stands on the first token, at depth 0 and outside GQL mode; the nesting test counts
// its levels from that depth.
TEST(ParserTest, ANewParser) {
  Parser p = parser_over("a");
  EXPECT_EQ(p.pos, 0u);
  EXPECT_EQ(p.depth, 0u);
  EXPECT_EQ(p.slot, std::nullopt);
  EXPECT_EQ(p.srid_mark, 0);
  EXPECT_FALSE(p.gql_mode);
  EXPECT_EQ(p.cast_mark, 2);
}

// The tokens are `a`, `b` and End, at positions 0, 1 and 2. Reading or peeking beyond the last
// word must give End again instead of running off the list.
TEST(ParserTest, TheCursorRestsOnEnd) {
  Parser p = parser_over("a b");
  EXPECT_EQ(p.peek_nth(0).text, "a");
  EXPECT_EQ(p.peek_nth(1).text, "b");
  EXPECT_EQ(p.peek_nth(2).kind, TokenKind::End);
  EXPECT_EQ(p.peek_nth(99).kind, TokenKind::End);
  // Keywords are compared in upper case, while the token's own text keeps the case it was written
  // in.
  EXPECT_EQ(p.peek_keyword(), "A");
  EXPECT_EQ(p.peek_keyword_at(1), "B");
  EXPECT_EQ(p.peek_keyword_at(2), std::nullopt);
  EXPECT_EQ(p.next_token().text, "a");
  // The offset belongs to the token about to be read: `b` starts at byte 2.
  EXPECT_EQ(p.offset(), 2u);
  EXPECT_EQ(p.next_token().text, "b");
  // Reading End does not move the cursor, so position stays 2 and the offset stays at the text's
  // length, 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.next_token().kind, TokenKind::End);
  EXPECT_EQ(p.offset(), 3u);
  EXPECT_EQ(p.pos, 2u);
}

TEST(ParserTest, Matching) {
  Parser p = parser_over("select \"FROM\" , x");
  // A failed match consumes nothing, which is why SELECT still matches on the next line.
  EXPECT_FALSE(p.eat_keyword("FROM"));
  EXPECT_TRUE(p.eat_keyword("SELECT"));
  EXPECT_FALSE(p.eat_keyword("FROM"));  // a quoted identifier is never a keyword
  // Matching a whole token compares its text as well as its kind, so a quoted identifier without
  // the text `FROM` does not match.
  EXPECT_TRUE(p.eat(Token::of(TokenKind::QuotedIdent)) == false);
  Token quoted = Token::of(TokenKind::QuotedIdent);
  quoted.text = "FROM";
  EXPECT_TRUE(p.eat(quoted));
  EXPECT_FALSE(p.eat(TokenKind::Dot));
  EXPECT_TRUE(p.expect(TokenKind::Comma).has_value());
  auto missing = p.expect(TokenKind::RParen);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "syntax error at byte 16: expected `)`, found `x`");
  // The failed expectation above left the cursor on `x`, so this one reports byte 16 again.
  auto keyword = p.expect_keyword("FROM");
  ASSERT_FALSE(keyword.has_value());
  EXPECT_EQ(keyword.error().display(), "syntax error at byte 16: expected `FROM`, found `x`");
  EXPECT_TRUE(p.expect(Token::ident("x")).has_value());
  EXPECT_EQ(p.expect(TokenKind::Comma).error().display(),
            "syntax error at byte 17: expected `,`, found `end of statement`");
}

// `name` reads an optional schema and keeps only the last part. When a part is bad, the error
// points at the start of the whole name: in `a.(` the parenthesis is at byte 2, but byte 0 is
// reported.
TEST(ParserTest, Names) {
  {
    Parser p = parser_over("a.b");
    EXPECT_EQ(p.name().value(), "b");
    EXPECT_TRUE(p.at_end());
  }
  {
    Parser p = parser_over("a.b.c");
    EXPECT_EQ(p.name().error().display(),
              "unsupported: a three-part name: a file is one database, so a name is `table` or "
              "`schema.table`");
  }
  {
    Parser p = parser_over("\"My Table\" x");
    EXPECT_EQ(p.name().value(), "My Table");
    EXPECT_EQ(p.peek().text, "x");
  }
  {
    Parser p = parser_over("a.(");
    EXPECT_EQ(p.name().error().display(), "syntax error at byte 0: expected a name, found `(`");
  }
  {
    // The length 7 keeps the NUL and what follows it in the view. Skipping `x` makes the name
    // start at byte 2, which the error must report.
    Parser p = parser_over(std::string_view("x \"a\0b\"", 7));
    p.advance();
    EXPECT_EQ(p.name().error().display(), "syntax error at byte 2: a name cannot contain NUL");
  }
  {
    Parser p = parser_over(std::string_view("s.\"a\0b\"", 7));
    EXPECT_EQ(p.name().error().display(), "syntax error at byte 0: a name cannot contain NUL");
  }
}

// Unlike `name`, `table_name` keeps the schema, except `public`, which is dropped in any case and
// even when quoted.
TEST(ParserTest, TableNames) {
  EXPECT_EQ(parser_over("public.t").table_name().value(), "t");
  EXPECT_EQ(parser_over("PUBLIC.t").table_name().value(), "t");
  EXPECT_EQ(parser_over("\"Public\".t").table_name().value(), "t");
  // Schema and table are joined by a NUL, so the expected string needs its explicit length of 3.
  EXPECT_EQ(parser_over("s.t").table_name().value(), std::string("s\0t", 3));
  EXPECT_EQ(parser_over("t").table_name().value(), "t");
  // An unquoted name keeps its case; it is not folded to lower case as PostgreSQL does.
  EXPECT_EQ(parser_over("T").table_name().value(), "T");
  EXPECT_EQ(parser_over("a.b.c").table_name().error().kind(), QlError::Kind::Unsupported);
  // A NUL inside the schema must be refused, as it could be mistaken for the separator between
  // schema and table.
  EXPECT_EQ(parser_over(std::string_view("\"a\0\".t", 6)).table_name().error().display(),
            "syntax error at byte 0: a name cannot contain NUL");
  EXPECT_EQ(parser_over("(").table_name().error().display(),
            "syntax error at byte 0: expected a name, found `(`");
}

TEST(ParserTest, NestingGuard) {
  Parser p = parser_over("x");
  // Exactly kMaxDepth levels are allowed; the next `enter` is refused.
  for (uint32_t i = 0; i < kMaxDepth; ++i) ASSERT_TRUE(p.enter().has_value()) << i;
  auto deeper = p.enter();
  ASSERT_FALSE(deeper.has_value());
  EXPECT_EQ(deeper.error().display(), "syntax error at byte 0: statement nests deeper than 32");
  // More leaves than enters: the depth must stop at 0 and not run past it.
  for (uint32_t i = 0; i < kMaxDepth + 5; ++i) p.leave();
  EXPECT_EQ(p.depth, 0u);
  {
    // Level enters when constructed and leaves when destroyed, so the end of this inner block is
    // what brings the depth back to 0.
    Parser::Level level(p);
    EXPECT_TRUE(level.ok());
    EXPECT_EQ(p.depth, 1u);
  }
  EXPECT_EQ(p.depth, 0u);
}

// Looks ahead for the FROM that belongs to this SELECT and returns whether GRAPH_TABLE follows,
// with the token index of that FROM. In the second text the inner FROM, token 4, is passed over
// because it is in parentheses, and the answer is token 7. An unmatched `)` or a `;` ends the
// search, and a quoted name does not count as the keyword.
TEST(ParserTest, SelectReadsGraphTable) {
  EXPECT_EQ(parser_over("SELECT a FROM GRAPH_TABLE (g)").select_reads_graph_table(),
            std::make_pair(true, size_t{2}));
  EXPECT_EQ(parser_over("SELECT (SELECT 1 FROM graph_table) FROM t").select_reads_graph_table(),
            std::make_pair(false, size_t{7}));
  EXPECT_FALSE(parser_over("SELECT a) FROM GRAPH_TABLE").select_reads_graph_table().first);
  EXPECT_FALSE(parser_over("SELECT a; FROM GRAPH_TABLE").select_reads_graph_table().first);
  EXPECT_FALSE(parser_over("SELECT a FROM \"GRAPH_TABLE\"").select_reads_graph_table().first);
}

TEST(ParserTest, StatementEntry) {
  EXPECT_EQ(parse_error(""),
            "syntax error at byte 0: expected a statement, found `end of statement`");
  // The comment is skipped, so the error lands at the end of the 22-byte text.
  EXPECT_EQ(parse_error("  /* only a comment */"),
            "syntax error at byte 22: expected a statement, found `end of statement`");
  EXPECT_EQ(parse_error("(SELECT"), "syntax error at byte 0: expected a statement, found `(`");
  EXPECT_EQ(parse_error("\"SELECT\" a FROM t"),
            "syntax error at byte 0: expected a statement, found `\"SELECT\"`");
  // An unknown word is shown in upper case, whereas a quoted one is shown as written.
  EXPECT_EQ(parse_error("foo"), "syntax error at byte 0: `FOO` does not begin a statement");
  EXPECT_EQ(parse_error("$0"), "syntax error at byte 0: parameters are numbered from $1");
  EXPECT_EQ(parse_error("SELECT 'x"), "syntax error at byte 7: unterminated string literal");
  EXPECT_EQ(parse_error("a @ b"), "syntax error at byte 2: unexpected character `@`");
}

// EXPLAIN in front of the same query must change the tag and nothing about whether it parses.
TEST(ParserTest, SelectOverGraphTableAndItsExplainTwin) {
  const std::pair<const char*, Statement::Tag> cases[] = {
      {"SELECT a FROM GRAPH_TABLE (g MATCH (n) RETURN n.a AS a)", Statement::Tag::GraphSelect},
      {"EXPLAIN SELECT a FROM GRAPH_TABLE (g MATCH (n) RETURN n.a AS a)",
       Statement::Tag::ExplainGraphSelect},
  };
  for (const auto& [text, tag] : cases) {
    auto statement = parse(text);
    ASSERT_TRUE(statement.has_value()) << text << ": " << statement.error().display();
    EXPECT_EQ(statement->tag(), tag) << text;
  }
}

// The numeric tags match the positions of the alternatives in the statement's variant: 24 holds
// Begin and 12 holds ExplainWrite. An alternative inserted in the middle would shift the later
// numbers and fail here.
TEST(ParserTest, StatementTagsInTheirFixedOrder) {
  EXPECT_EQ(static_cast<int>(Statement::Tag::Select), 0);
  EXPECT_EQ(static_cast<int>(Statement::Tag::ExplainWrite), 12);
  EXPECT_EQ(static_cast<int>(Statement::Tag::CreateTable), 15);
  EXPECT_EQ(static_cast<int>(Statement::Tag::ExplainAlterTable), 23);
  EXPECT_EQ(static_cast<int>(Statement::Tag::Show), 30);
  EXPECT_STREQ(Statement::tag_name(Statement::Tag::Show), "Show");
  EXPECT_STREQ(Statement::tag_name(Statement::Tag::ExplainDropTable), "ExplainDropTable");
  Statement begin{Statement::Value(std::in_place_index<24>, BeginStatement{})};
  EXPECT_EQ(kernel::debug_string(begin), "Begin");
  // ExplainWrite holds another statement in a Box; the copy must compare equal and still print the
  // statement inside.
  Statement explain{Statement::Value(std::in_place_index<12>, Box<Statement>(begin))};
  Statement copy = explain;
  EXPECT_EQ(copy, explain);
  EXPECT_EQ(kernel::debug_string(copy), "ExplainWrite(Begin)");
}

}  // namespace parser_test
}  // namespace zorvial::lang

namespace zorvial::lang {
namespace parser_test {

// Asks for a refusal at the first token, with "none" standing for no refusal. The mode is set
// before asking because it decides which refusals apply.
std::string refusal_at(std::string_view text, bool gql = false) {
  Parser p = parser_over(text);
  p.gql_mode = gql;
  std::optional<QlError> refusal = p.refuse_here();
  return refusal ? refusal->display() : "none";
}

// Where only the start of a message matters, `rfind(prefix, 0) == 0` tests for that prefix: the
// search may match at position 0 only. Phrases of several words match in any mix of case, and a
// quoted word is not refused.
TEST(ParserTest, RefusalDetection) {
  EXPECT_EQ(refusal_at("close x"),
            "refused: `CLOSE` is Tier 2 -- QL_CONTRACT §2: CLOSE ends a cursor declared by DECLARE "
            "(p3-wire).");
  EXPECT_EQ(refusal_at("\"close\""), "none");
  EXPECT_EQ(refusal_at("foo"), "none");
  EXPECT_EQ(refusal_at("similar to").rfind("refused: `SIMILAR TO` is Tier 3", 0), 0u);
  EXPECT_EQ(refusal_at("grouping sets").rfind("refused: `GROUPING SETS` is Tier 3", 0), 0u);
  EXPECT_EQ(refusal_at("at Time zone").rfind("refused: `AT TIME ZONE` is Tier 3", 0), 0u);
  EXPECT_EQ(refusal_at("ALL shortest").rfind("refused: `ALL SHORTEST` is Tier 2", 0), 0u);
  EXPECT_EQ(refusal_at("-> 'k'").rfind("refused: `->` is Tier 2 -- QL_CONTRACT §4.1: ", 0), 0u);
  EXPECT_EQ(refusal_at("~ 'k'"),
            "refused: `~` is Tier 3 -- QL_CONTRACT §3: regex `~` has no index atomic.");
  EXPECT_EQ(refusal_at("|| b"), "none");
  // GQL mode: the GQL rows, and no operator refusals.
  EXPECT_EQ(refusal_at("-> x", true), "none");
  EXPECT_EQ(refusal_at("OPTIONAL { x }", true).rfind("refused: `OPTIONAL block` is Tier ", 0), 0u);
  EXPECT_EQ(refusal_at("optional call", true).rfind("refused: `OPTIONAL CALL` is Tier ", 0), 0u);
  EXPECT_EQ(refusal_at("all SHORTEST", true).rfind("refused: `ALL SHORTEST` is Tier ", 0), 0u);
  // `close` is refused in SQL mode but not in GQL mode.
  EXPECT_EQ(refusal_at("close", true), "none");
  // A failed expectation offers the refusal first.
  Parser p = parser_over("like 'a%'");
  // The cursor is on LIKE, not `=`, so the caller learns that LIKE is refused rather than that `=`
  // was expected.
  EXPECT_EQ(p.expect(TokenKind::Eq).error().display().rfind("refused: `LIKE` is Tier 2", 0), 0u);
}

// DECLARE and WITH are known words with a refusal of their own; MERGE has none, so it gets the
// general error for a word that begins no statement.
TEST(ParserTest, RefusedStatementWords) {
  EXPECT_EQ(parse_error("Declare c CURSOR FOR SELECT 1").rfind("refused: `DECLARE` is Tier 2", 0),
            0u);
  EXPECT_EQ(
      parse_error("with x as (select 1) select * from x").rfind("refused: `WITH` is Tier 2", 0),
      0u);
  EXPECT_EQ(parse_error("merge into t"),
            "syntax error at byte 0: `MERGE` does not begin a statement");
}

}  // namespace parser_test
}  // namespace zorvial::lang
