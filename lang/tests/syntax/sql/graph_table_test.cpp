// SELECT over GRAPH_TABLE: the body, the alias, the outer select read after the body, the
// COLUMNS and JOIN refusals and the OFFSET/LIMIT rules.
#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

namespace graph_table_test {

// Returns the parse error, or a copy of the graph select taken out of the statement, which dies
// with this call. The tag check is an EXPECT because ASSERT macros need a function returning void.
QlResult<GraphTableSelect> graph_select(std::string_view text) {
  auto statement = parse(text);
  if (!statement) return std::unexpected(std::move(statement.error()));
  EXPECT_EQ(statement->tag(), Statement::Tag::GraphSelect) << text;
  return *std::get<static_cast<size_t>(Statement::Tag::GraphSelect)>(statement->value);
}

// For texts that must parse. On failure it records the error and returns a default select so that
// the calling test can go on; the streamed `select.error()` is evaluated only in that case.
GraphTableSelect parsed(std::string_view text) {
  auto select = graph_select(text);
  EXPECT_TRUE(select.has_value()) << text << ": " << select.error().display();
  return select ? std::move(*select) : GraphTableSelect{};
}

// The reverse of `parsed`: a text that wrongly parses is recorded as a failure and answers
// "parsed".
std::string error_of(std::string_view text) {
  auto select = graph_select(text);
  EXPECT_FALSE(select.has_value()) << text;
  return select ? std::string("parsed") : select.error().display();
}

// Derives the byte from the first place `at` occurs in `text`, so `at` must be long enough not to
// match earlier. With two limits, "LIMIT 6" finds the second one where "LIMIT" would find the
// first.
std::string syntax_at(std::string_view text, std::string_view at, std::string_view message) {
  return "syntax error at byte " + std::to_string(text.find(at)) + ": " + std::string(message);
}

TEST(GqlGraphTable, BareSelectIsTheBodyAlone) {
  // A bare `SELECT *` adds nothing to the body, so `outer` stays empty. NEXT adds a second entry
  // to `unions`. The graph name keeps its case even unquoted, unlike the relation alias, and a
  // schema prefix is dropped from it.
  const GraphTableSelect select =
      parsed("SELECT * FROM GRAPH_TABLE (g MATCH (a)-[e]->(b) RETURN a, b)");
  EXPECT_EQ(select.graph, "g");
  EXPECT_EQ(select.body.unions.size(), 1u);
  EXPECT_FALSE(select.alias.has_value());
  EXPECT_FALSE(select.outer.has_value());
  EXPECT_EQ(parsed("SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n NEXT MATCH (m) RETURN m)")
                .body.unions.size(),
            2u);
  EXPECT_EQ(parsed("SELECT * FROM GRAPH_TABLE (MyGraph MATCH (n) RETURN n)").graph, "MyGraph");
  EXPECT_EQ(parsed("SELECT * FROM GRAPH_TABLE (s.MyGraph MATCH (n) RETURN n)").graph, "MyGraph");
}

TEST(GqlGraphTable, StarWithALimitKeepsAnOuterSelect) {
  const GraphTableSelect select =
      parsed("SELECT * FROM GRAPH_TABLE (g MATCH (a) RETURN a) LIMIT 10");
  ASSERT_TRUE(select.outer.has_value());
  // The whole struct is compared, so a clause that was not written must leave its field at the
  // default.
  OuterSelect expected;
  expected.star = true;
  expected.limit = RowCount{RowCount::Literal{10}};
  EXPECT_EQ(*select.outer, expected);
}

TEST(GqlGraphTable, OuterSelectReadsTheRelationsColumns) {
  // The output list uses `x` before `AS x` has been seen, so the names can be resolved only once
  // the text after the body is known. `x.a` then becomes the plain name `a` in the list, in WHERE
  // and in ORDER BY.
  const GraphTableSelect select = parsed(
      "SELECT x.a, b total FROM GRAPH_TABLE (g MATCH (n) RETURN n.name AS a, n.b AS b) AS x "
      "WHERE x.a <> 'z' ORDER BY x.a OFFSET 5");
  EXPECT_EQ(select.alias, "x");
  ASSERT_TRUE(select.outer.has_value());
  const OuterSelect& outer = *select.outer;
  ASSERT_EQ(outer.items.size(), 2u);
  EXPECT_EQ(outer.items[0].expr, AstExpr(AstExpr::Name{"a"}));
  EXPECT_FALSE(outer.items[0].alias.has_value());
  EXPECT_EQ(outer.items[1].alias, "total");
  ASSERT_TRUE(outer.filter.has_value());
  const auto* compare = outer.filter->get_if<AstExpr::Compare>();
  // `get_if` gives null for another kind of expression, so the test must stop here before
  // `compare` is dereferenced.
  ASSERT_NE(compare, nullptr);
  EXPECT_EQ(*compare->left, AstExpr(AstExpr::Name{"a"}));
  ASSERT_EQ(outer.order_by.size(), 1u);
  EXPECT_EQ(outer.order_by[0].expr, AstExpr(AstExpr::Name{"a"}));
  EXPECT_FALSE(outer.order_by[0].descending);
  EXPECT_EQ(outer.offset, (RowCount{RowCount::Literal{5}}));
  EXPECT_FALSE(outer.limit.has_value());
  // The body reads `x.a` as a property: the alias is in force only in the outer select.
  const GraphTableSelect inside =
      parsed("SELECT * FROM GRAPH_TABLE (g MATCH (x) RETURN x.a AS a) AS x");
  const auto& single = std::get<GqlUnion::Single>(inside.body.unions[0].value);
  EXPECT_EQ(single.part.ret.items[0].expr, AstExpr(AstExpr::Property{"x", "a"}));
}

TEST(GqlGraphTable, Aliases) {
  // Unquoted aliases are folded to lower case and quoted ones kept as written. Quoting also frees
  // a reserved word: `"left"` is an alias, while a bare LEFT starts a join. WHERE directly after
  // the body is a clause and leaves the alias empty.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) AS Friends", "friends"},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) AS \"Friends\"", "Friends"},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) Friends", "friends"},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) \"left\"", "left"},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) WHERE 1 = 1", std::nullopt},
  };
  for (const auto& [text, alias] : cases) EXPECT_EQ(parsed(text).alias, alias) << text;
  EXPECT_EQ(error_of("SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) AS 1"),
            syntax_at("SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) AS 1", "1",
                      "expected the relation's alias, found `1`"));
}

TEST(GqlGraphTable, OffsetAndLimit) {
  // The two clauses may come in either order and give equal results, but each is read at most
  // once, so a second LIMIT is text after the statement.
  EXPECT_EQ(parsed("SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) LIMIT 5 OFFSET 2"),
            parsed("SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) OFFSET 2 LIMIT 5"));
  const std::string twice = "SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) LIMIT 5 LIMIT 6";
  EXPECT_EQ(error_of(twice), syntax_at(twice, "LIMIT 6",
                                       "one statement per call; the text continues after the "
                                       "first"));
  // 9007199254740992 is 2^53. From there on neighbouring integers share a double, as 2^53 + 1
  // reads back as 2^53, so a literal could stand for a count the user did not write. The bound
  // itself is therefore refused.
  EXPECT_EQ(
      error_of("SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) LIMIT 9007199254740992"),
      "syntax error at byte 55: LIMIT 9007199254740992 is not below 2^53, where a literal count "
      "is read exactly; bind it as a parameter (`LIMIT $1`), which reaches 9223372036854775807");
  for (const char* count : {"2.5", "1e3", "-1"}) {
    const std::string text =
        std::string("SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) LIMIT ") + count;
    const std::string written = count;
    // The error shows the token as it was read. `1e3` has become the number 1000 and is refused
    // although its value is whole, and `-1` is two tokens, of which only the minus sign is
    // reported.
    const std::string found = written == "1e3" ? "1000" : written == "-1" ? "-" : written;
    EXPECT_EQ(
        error_of(text),
        syntax_at(text, count,
                  "LIMIT is a whole number from 0 or a parameter `$n`, found `" + found + "`"));
  }
  EXPECT_EQ(parsed("SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) LIMIT $2").outer->limit,
            (RowCount{RowCount::Param{2}}));
}

TEST(GqlGraphTable, Refusals) {
  // COLUMNS gets its own refusal with advice on the replacement, because a plain syntax error
  // would not tell the user to write RETURN.
  EXPECT_EQ(error_of("SELECT * FROM GRAPH_TABLE (g MATCH (a) COLUMNS (a.x))"),
            "refused: `COLUMNS` is Tier 3 -- GQL profile, not adopted: the SQL/PGQ GRAPH_TABLE ... "
            "COLUMNS (...) body is removed, with no compatibility alias (owner decision, "
            "docs/lang/GQL_PROFILE_DESIGN.md). GRAPH_TABLE takes a GQL body: write RETURN ... "
            "instead of COLUMNS (...).");
  // Before any syntax error inside the body.
  EXPECT_EQ(error_of("SELECT * FROM GRAPH_TABLE (g MATCH (a)(b) COLUMNS (a.x))").substr(0, 20),
            "refused: `COLUMNS` i");
  // A COLUMNS after a dot or inside brackets is the GQL parser's.
  EXPECT_TRUE(graph_select("SELECT * FROM GRAPH_TABLE (g MATCH (a) RETURN a.COLUMNS)"));
  // (The primary refuses a COLUMNS call itself, so the scan's leaving it shows as the syntax
  // error before it winning.)
  EXPECT_EQ(error_of("SELECT * FROM GRAPH_TABLE (g MATCH (a)(b) RETURN [COLUMNS (1)])")
                .find("COLUMNS` is Tier"),
            std::string::npos);
  // A join is refused in each spelling: after an alias, as a comma, and with LEFT directly after
  // the body, where LEFT must not be taken for the alias.
  for (const char* text : {"SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) t JOIN u ON t.a = u.a",
                           "SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n), u",
                           "SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) LEFT JOIN u"}) {
    // `rfind` with position 0 can match only at the start, so it tests the prefix and leaves the
    // rest of the wording free.
    EXPECT_EQ(error_of(text).rfind("refused: `JOIN` is Tier 2 -- QL_CONTRACT §4.8: ", 0), 0u)
        << text;
  }
  EXPECT_EQ(error_of("SELECT DISTINCT ON (a) * FROM GRAPH_TABLE (g MATCH (n) RETURN n)")
                .rfind("refused: `DISTINCT ON` is Tier 3 -- ", 0),
            0u);
}

TEST(GqlGraphTable, OutputListEndsAtFrom) {
  // In `a b c` the `b` is already the alias of `a` without AS, so `c` can be neither a second
  // alias nor a new item.
  const std::string text = "SELECT a b c FROM GRAPH_TABLE (g MATCH (n) RETURN n.a AS a)";
  EXPECT_EQ(error_of(text), syntax_at(text, "c FROM", "expected `,` or `FROM`, found `c`"));
  const GraphTableSelect select = parsed(
      "SELECT DISTINCT a, b FROM GRAPH_TABLE (g MATCH (n) RETURN n.a AS a, n.b AS b) "
      "GROUP BY a, b HAVING a = 1");
  ASSERT_TRUE(select.outer.has_value());
  EXPECT_TRUE(select.outer->distinct);
  EXPECT_EQ(select.outer->group_by->size(), 2u);
  EXPECT_TRUE(select.outer->having.has_value());
}

TEST(GqlGraphTable, SettingsArePutBack) {
  std::vector<Token> tokens;
  // Builds the parser by hand instead of calling `parse`, since the test has to inspect the
  // parser's state afterwards.
  ASSERT_TRUE(
      tokenize_into("SELECT x.a FROM GRAPH_TABLE (g MATCH (n) RETURN n.a AS a) AS x", tokens));
  Parser parser(std::move(tokens));
  // A value set by the caller, so the check below tells restoring the slot apart from resetting it
  // to a default.
  parser.slot = "outer";
  ASSERT_TRUE(parser.parse_statement().has_value());
  EXPECT_EQ(parser.slot, "outer");
  // The mode must be off again after the body, or whatever this parser reads next would follow the
  // GQL rules.
  EXPECT_FALSE(parser.gql_mode);
}

}  // namespace graph_table_test

}  // namespace zorvial::lang
