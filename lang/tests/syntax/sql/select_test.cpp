/*
 * Feeds SQL text to `parse` and compares the resulting SELECT tree, or the displayed error, with
 * an exact expected string. Small helpers put a tail behind a fixed statement head, so a test
 * names just the clause it is about and a byte offset in an error can be worked out from the
 * length of that head. Trees are mostly compared through `debug_text`, which pins field order,
 * nesting and number formatting along with the values. The later tests turn to limits on nesting
 * and chaining, and to the lifetime of a `Statement` across copies, moves, reuse and threads.
 */
#include "lang/src/syntax/sql/select.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace select_test {

// The failures raised here are non-fatal: a text that does not parse is reported with its error,
// and the caller goes on with a default statement. That is why tests assert a size with ASSERT_EQ
// before they index into `columns` or `having`.
SelectStatement select_of(const std::string& text) {
  auto statement = parse(text);
  if (!statement) {
    ADD_FAILURE() << text << ": " << statement.error().display();
    return {};
  }
  EXPECT_EQ(statement->tag(), Statement::Tag::Select) << text;
  return statement->as_select();
}

// The mirror of `select_of`: a text that parses unexpectedly is the failure, and its tree is put
// in the message. The empty string returned then also fails the caller's comparison with a
// non-empty error.
std::string error_of(const std::string& text) {
  auto statement = parse(text);
  if (statement) {
    ADD_FAILURE() << text << " parsed: " << debug_text(*statement);
    return {};
  }
  return statement.error().display();
}

// The debug form of the select item of each column.
std::vector<std::string> items_of(const std::string& text) {
  std::vector<std::string> out;
  // The range is a data member of the returned temporary, so binding to it keeps the whole
  // statement alive for the loop. A reference returned by an accessor would not extend that
  // lifetime.
  for (const SelectColumn& column : select_of(text).columns) out.push_back(debug_text(column.item));
  return out;
}

// The head is 25 bytes long, so the first byte of `tail` is byte 25 of the statement. A clause
// that was not recorded comes back as "none" instead of dereferencing an empty optional.
std::string order_of(const std::string& tail) {
  SelectStatement s = select_of("SELECT a FROM t ORDER BY " + tail);
  return s.order_by ? debug_text(*s.order_by) : "none";
}

// Offsets in these errors count from the start of the statement, not of `tail`: an error on the
// first character of the tail reads "byte 25".
std::string order_error(const std::string& tail) {
  return error_of("SELECT a FROM t ORDER BY " + tail);
}

// "GROUP BY " is as long as "ORDER BY ", so the tail starts at byte 25 here too.
std::string group_of(const std::string& tail) {
  SelectStatement s = select_of("SELECT a FROM t GROUP BY " + tail);
  return s.group_by ? debug_text(*s.group_by) : "none";
}

std::string group_error(const std::string& tail) {
  return error_of("SELECT a FROM t GROUP BY " + tail);
}

// Builds the long inputs for the limit tests; zero times gives an empty string.
std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// Shared because a comma in FROM, LEFT JOIN and NATURAL JOIN must all end in this same refusal.
// The text is compared in full, so a change of wording in the parser has to be made here as well.
constexpr const char* kJoinRefusal =
    "refused: `JOIN` is Tier 2 -- QL_CONTRACT §4.8: INNER/LEFT JOIN on key equality is a key "
    "lookup per driving row, scheduled after GROUP BY; a join on a non-key column and FULL OUTER "
    "JOIN are Tier 3 (they need a hash join with spill). A pattern is never compiled to a join.";
constexpr const char* kDistinctOnRefusal =
    "refused: `DISTINCT ON` is Tier 3 -- QL_CONTRACT §4.7: DISTINCT is a group with no "
    "accumulators; DISTINCT ON picks a representative ROW per group, which needs a per-group "
    "ranking the aggregate atomic does not have.";
// Expected for any of the tested aggregates given DISTINCT, `avg` as well as `count`, and in
// HAVING as well as in the select list.
constexpr const char* kCountDistinctRefusal =
    "refused: `COUNT DISTINCT` is Tier 2 -- QL_CONTRACT §4.7: an aggregate over DISTINCT values "
    "needs a per-group distinct set, which is a second unbounded structure inside each group; the "
    "bounded atomic here is one accumulator per group.";
// Just the tail of the message. The parser puts the offset in front, so tests either prepend it or
// search for this part.
constexpr const char* kNests = "statement nests deeper than 32";

TEST(SelectTest, TheStatementShape) {
  SelectStatement s = select_of("SELECT * FROM t");
  // Compares the complete debug form once, so a field added, renamed or reordered shows up here.
  // The other tests look at single fields.
  EXPECT_EQ(debug_text(s),
            "SelectStatement { distinct: false, columns: [SelectColumn { item: Star, alias: None "
            "}], table: Some(\"t\"), filters: [], group_by: None, having: [], order_by: None, "
            "limit: None }");
  EXPECT_TRUE(select_of("SELECT DISTINCT a FROM t").distinct);
  // Keywords match in lower case, and one closing semicolon is allowed; a second one is an error.
  EXPECT_EQ(select_of("select a from t;").table, "t");
}

TEST(SelectTest, SelectListItems) {
  // The item holds the function and its argument but not the alias, which sits beside it in the
  // column and is checked separately below.
  EXPECT_EQ(items_of("SELECT count(*), Sum(x) AS s FROM t"),
            (std::vector<std::string>{"Aggregate { function: Count, argument: Star }",
                                      "Aggregate { function: Sum, argument: Column(\"x\") }"}));
  EXPECT_EQ(select_of("SELECT count(*), Sum(x) AS s FROM t").columns[1].alias, "s");
  // Unquoted `_id` and `_key` become their own item kinds, while the quoted name stays an ordinary
  // column. The qualifier in `t.a` is dropped.
  EXPECT_EQ(items_of("SELECT _id, _key, \"_KEY\", t.a FROM t"),
            (std::vector<std::string>{"Id", "Key", "Column(\"_KEY\")", "Column(\"a\")"}));
  EXPECT_EQ(items_of("SELECT ts / 3600 AS h FROM t"),
            (std::vector<std::string>{"Divided { column: \"ts\", divisor: 3600 }"}));
  // A divisor too large for a signed 64-bit integer is clamped to 9223372036854775807 instead of
  // being refused or wrapping round.
  EXPECT_EQ(items_of("SELECT ts / 99999999999999999999 FROM t"),
            (std::vector<std::string>{"Divided { column: \"ts\", divisor: 9223372036854775807 }"}));
  // `upper` is a function name only when a call follows; alone it is a column.
  EXPECT_EQ(items_of("SELECT upper FROM t"), (std::vector<std::string>{"Column(\"upper\")"}));
  // Quoting turns a refused keyword into a plain name: unquoted `close` in the same place is a
  // refusal.
  EXPECT_EQ(items_of("SELECT \"close\" FROM t"), (std::vector<std::string>{"Column(\"close\")"}));
  // A ranking expression in the select list is recorded by where it starts, not as a tree. "SELECT
  // " is 7 bytes, which gives byte 7.
  EXPECT_EQ(items_of("SELECT embedding <-> $1 FROM t ORDER BY embedding <-> $1 LIMIT 5"),
            (std::vector<std::string>{"OrderValue(\"expression at byte 7\")"}));
  // The same form is produced without an ORDER BY, so the parser itself does not require a
  // matching key.
  EXPECT_EQ(items_of("SELECT 2 * bm25(body, 'x'), myschema.f FROM t"),
            (std::vector<std::string>{"OrderValue(\"expression at byte 7\")", "Column(\"f\")"}));
}

TEST(SelectTest, Aliases) {
  SelectStatement s = select_of("SELECT a AS x, b y, c \"Z z\", d FROM t");
  // Must stop the test on a mismatch, because the next lines index up to `columns[3]`.
  ASSERT_EQ(s.columns.size(), 4u);
  EXPECT_EQ(s.columns[0].alias, "x");
  EXPECT_EQ(s.columns[1].alias, "y");
  EXPECT_EQ(s.columns[2].alias, "Z z");
  EXPECT_EQ(s.columns[3].alias, std::nullopt);
  // A bare word after an item is read as its alias, but a refused keyword in that position gives
  // its refusal and does not become a name.
  EXPECT_EQ(error_of("SELECT a like FROM t").rfind("refused: `LIKE` is Tier 2 -- ", 0), 0u);
}

TEST(SelectTest, FromTargets) {
  // The `public` schema is dropped in either letter case, so `public.t`, `Public.t` and `t` all
  // name the same table.
  EXPECT_EQ(select_of("SELECT a FROM public.t").table, "t");
  EXPECT_EQ(select_of("SELECT a FROM Public.t").table, "t");
  // Other schemas are joined to the table with a NUL byte. The explicit length 3 is needed, since
  // building the string from the literal alone would stop at the NUL and leave just "s".
  EXPECT_EQ(select_of("SELECT a FROM s.t").table, std::string("s\0t", 3));
  // The two catalog schemas are joined with a dot instead. The schema part is folded to lower
  // case, while the table part keeps its spelling, as `Pg_Type` shows on the next check.
  EXPECT_EQ(select_of("SELECT * FROM INFORMATION_SCHEMA.tables").table,
            "information_schema.tables");
  EXPECT_EQ(select_of("SELECT * FROM Pg_Catalog.Pg_Type").table, "pg_catalog.Pg_Type");
  // Unquoted ALL means no particular table, hence the empty optional. It has that meaning only
  // when it stands alone: quoted it is a table name, and before a dot it is a schema.
  EXPECT_EQ(select_of("SELECT count(*) FROM ALL").table, std::nullopt);
  EXPECT_EQ(select_of("SELECT * FROM \"ALL\"").table, "ALL");
  EXPECT_EQ(select_of("SELECT * FROM all.t").table, std::string("all\0t", 5));
  // The alias is read and dropped.
  EXPECT_EQ(select_of("SELECT a FROM t x WHERE a = 1").table, "t");
}

TEST(SelectTest, FromTargetErrors) {
  // A third name part is reported as unsupported and carries no offset, unlike the syntax errors
  // that follow.
  EXPECT_EQ(error_of("SELECT a FROM a.b.c"),
            "unsupported: a three-part name: a file is one database, so a name is `table` or "
            "`schema.table`");
  EXPECT_EQ(error_of("SELECT a FROM (SELECT"),
            "syntax error at byte 14: expected a name, found `(`");
  // The second part fails at the first part's offset.
  EXPECT_EQ(error_of("SELECT a FROM s.("), "syntax error at byte 14: expected a name, found `(`");
  // NUL separates schema and table in a stored name, so accepting it inside a quoted name would
  // let `"a\0b"` pass for table b in schema a. The length 19 carries the embedded byte into the
  // text: 14 bytes of head and 5 of quoted name.
  EXPECT_EQ(error_of(std::string("SELECT a FROM \"a\0b\"", 19)),
            "syntax error at byte 14: a name cannot contain NUL");
  EXPECT_EQ(error_of(std::string("SELECT \"a\0b\" FROM t", 19)),
            "syntax error at byte 7: a name cannot contain NUL");
}

TEST(SelectTest, Refusals) {
  // The refusal wins over reading `close` as a column, although the word stands where a column is
  // expected.
  EXPECT_EQ(error_of("SELECT close FROM t"),
            "refused: `CLOSE` is Tier 2 -- QL_CONTRACT §2: CLOSE ends a cursor declared by DECLARE "
            "(p3-wire).");
  // A second table after a comma is an implicit join and is refused under the name JOIN.
  EXPECT_EQ(error_of("SELECT a FROM t, u"), kJoinRefusal);
  EXPECT_EQ(error_of("SELECT a FROM t LEFT JOIN u ON t.a = u.b"), kJoinRefusal);
  // With the alias `x` in between, the word after it must still be recognised as the start of a
  // join.
  EXPECT_EQ(error_of("SELECT a FROM t x NATURAL JOIN u"), kJoinRefusal);
  EXPECT_EQ(error_of("SELECT a FROM t LIMIT 10 OFFSET 5"),
            "refused: `OFFSET` is Tier 2 -- QL_CONTRACT §5 deviation 4: OFFSET is a keyset "
            "continuation, never a skip count. The continuation is the prepared query's own next "
            "page; a skip count would read and discard rows, which is work proportional to the "
            "skip.");
  EXPECT_EQ(
      error_of("SELECT a FROM t ORDER BY a, b"),
      "refused: `ORDER BY <two keys>` is Tier 3 -- QL_CONTRACT §5 deviation 3: ORDER BY takes "
      "ONE key; an expression is one key (the Score atomic). Two keys are a refusal because "
      "there is no second-key atomic: a page ranks by one RankKey.");
  EXPECT_EQ(error_of("SELECT DISTINCT ON (a) a FROM t"), kDistinctOnRefusal);
  // The word ON directly after DISTINCT is enough for the refusal; no parenthesis has to follow,
  // so an unquoted column named `on` cannot be selected here.
  EXPECT_EQ(error_of("SELECT DISTINCT on FROM t"), kDistinctOnRefusal);
  // A WINDOW clause is reported under OVER, so both spellings of window functions lead to one
  // message.
  EXPECT_EQ(error_of("SELECT a FROM t WINDOW w AS ()"),
            "refused: `OVER` is Tier 3 -- QL_CONTRACT §2 and §4.7: window functions have no "
            "atomic.");
  EXPECT_EQ(error_of("SELECT a FROM t UNION SELECT b FROM u"),
            "refused: `UNION` is Tier 3 -- QL_CONTRACT §2: UNION has no atomic; recursion is a "
            "GRAPH_TABLE pattern.");
  // A refused construct after the statement is reported as that refusal.
  EXPECT_EQ(error_of("SELECT a FROM t; fetch next").rfind("refused: `FETCH` is Tier 2", 0), 0u);
  // The first semicolon is byte 15 and ends the statement, so the error points at the second one,
  // byte 16.
  EXPECT_EQ(error_of("SELECT a FROM t;;"),
            "syntax error at byte 16: one statement per call; the text continues after the first");
  EXPECT_EQ(error_of("SELECT a FROM t; SELECT b FROM u"),
            "syntax error at byte 17: one statement per call; the text continues after the first");
}

TEST(SelectTest, Aggregates) {
  EXPECT_EQ(error_of("SELECT avg(DISTINCT x) FROM t"), kCountDistinctRefusal);
  EXPECT_EQ(error_of("SELECT count(DISTINCT x) FROM t"), kCountDistinctRefusal);
  // The star is accepted for `count` alone. The message prints the function name in lower case, as
  // the `SUM(*)` check below shows.
  EXPECT_EQ(error_of("SELECT max(*) FROM t"),
            "unsupported: max(*) is not a function: only count(*) counts rows without reading a "
            "column");
  EXPECT_EQ(error_of("SELECT SUM(*) FROM t").rfind("unsupported: sum(*) is not a function", 0), 0u);
  EXPECT_EQ(error_of("SELECT count(* FROM t"),
            "syntax error at byte 15: expected `)`, found `FROM`");
  // A whole divisor of zero is recognised as a division and refused as such. With 2.5 the division
  // form does not apply at all, so the item ends after `ts` and the parser complains about the `/`
  // at byte 10.
  EXPECT_EQ(error_of("SELECT ts / 0 FROM t"),
            "unsupported: ts / 0: a divided group key takes a positive whole divisor");
  EXPECT_EQ(error_of("SELECT ts / 2.5 FROM t"),
            "syntax error at byte 10: expected `FROM`, found `/`");
}

TEST(SelectTest, Limit) {
  EXPECT_EQ(select_of("SELECT a FROM t LIMIT 5").limit, 5u);
  EXPECT_EQ(select_of("SELECT a FROM t LIMIT 0").limit, 0u);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold. Getting it back unchanged shows that
  // the limit is not rounded through a floating-point number.
  EXPECT_EQ(select_of("SELECT a FROM t LIMIT 9007199254740993").limit, 9007199254740993u);
  EXPECT_EQ(select_of("SELECT a FROM t LIMIT 18446744073709551615").limit, UINT64_MAX);
  // One past the largest unsigned 64-bit value, so the result stays at that maximum. Wrapping
  // would give 0 and return no rows.
  EXPECT_EQ(select_of("SELECT a FROM t LIMIT 18446744073709551616").limit, UINT64_MAX);
  EXPECT_EQ(select_of("SELECT a FROM t LIMIT 99999999999999999999999").limit, UINT64_MAX);
  // The head up to and including "LIMIT " is 22 bytes, so the bad token is at byte 22. A parameter
  // is not accepted as a limit, although it is in other places.
  EXPECT_EQ(error_of("SELECT a FROM t LIMIT $1"),
            "syntax error at byte 22: LIMIT needs a whole number, found `$1`");
  EXPECT_EQ(error_of("SELECT a FROM t LIMIT 2.5"),
            "syntax error at byte 22: LIMIT needs a whole number, found `2.5`");
  // The sign is a token of its own, which is why the message shows `-` and not `-1`.
  EXPECT_EQ(error_of("SELECT a FROM t LIMIT -1"),
            "syntax error at byte 22: LIMIT needs a whole number, found `-`");
  // Without the trailing space the text is 21 bytes long, and a missing token is reported at the
  // end of the text.
  EXPECT_EQ(error_of("SELECT a FROM t LIMIT"),
            "syntax error at byte 21: LIMIT needs a whole number, found `end of statement`");
}

TEST(SelectTest, GroupBy) {
  EXPECT_EQ(group_of("category"), "Column(\"category\")");
  EXPECT_EQ(group_of("t.category"), "Column(\"category\")");
  EXPECT_EQ(group_of("ts / 3600"), "Divided { column: \"ts\", divisor: 3600 }");
  // 9223372036854775808 is one more than the signed 64-bit maximum and is clamped to it, as in the
  // select list.
  EXPECT_EQ(group_of("ts / 9223372036854775808"),
            "Divided { column: \"ts\", divisor: 9223372036854775807 }");
  // The key has to end where the next clause starts, so neither ORDER BY nor LIMIT may be taken
  // into the grouping expression.
  EXPECT_EQ(group_of("a ORDER BY a"), "Column(\"a\")");
  EXPECT_EQ(group_of("a LIMIT 5"), "Column(\"a\")");
  // Ends with an opening backtick on purpose: each check below appends the token that was found
  // and the closing backtick.
  const std::string divisor =
      "unsupported: GROUP BY ts / n takes a positive whole divisor -- only then is the expression "
      "monotone in the index's own order, which is what lets it stream; found `";
  EXPECT_EQ(group_error("ts / 0"), divisor + "0`");
  EXPECT_EQ(group_error("ts / 1.5"), divisor + "1.5`");
  EXPECT_EQ(group_error("ts / -2"), divisor + "-`");
  // The exponent form is refused too, and the message prints the number's value, 1000, not its
  // spelling.
  EXPECT_EQ(group_error("ts / 1e3"), divisor + "1000`");
  EXPECT_EQ(group_error("a, b"),
            "refused: `GROUP BY <two keys>` is Tier 3 -- QL_CONTRACT §4.7: GROUP BY takes ONE key. "
            "A composite key has no atomic: the streaming shape is the statement that ONE index's "
            "own order delivers the groups contiguously, and two columns are not one index's "
            "order.");
  EXPECT_EQ(group_error("a + 1"),
            "unsupported: GROUP BY a: the only grouping expression this slice accepts is `col` or "
            "`col / n`");
  EXPECT_EQ(
      group_error("CUBE (a, b)"),
      "refused: `CUBE` is Tier 3 -- QL_CONTRACT §4.7: GROUPING SETS and CUBE have no atomic.");
  EXPECT_EQ(group_error("GROUPING SETS ((a))").rfind("refused: `GROUPING SETS` is Tier 3", 0), 0u);
  // CUBE and GROUPING SETS have refusals of their own; ROLLUP is read like a column name, so it
  // ends in the general message for an expression that is not `col` or `col / n`.
  EXPECT_EQ(
      group_error("ROLLUP (a)"),
      "unsupported: GROUP BY ROLLUP: the only grouping expression this slice accepts is `col` "
      "or `col / n`");
}

TEST(SelectTest, Having) {
  SelectStatement s = select_of("SELECT a FROM t GROUP BY a HAVING count(*) > 100");
  // Guards the indexing that follows.
  ASSERT_EQ(s.having.size(), 1u);
  EXPECT_EQ(debug_text(s.having[0]),
            "HavingComparison { argument: Star, value: Num(100.0), function: Count, op: 4 }");
  // The members of an AND become separate entries in source order. The operator is stored as a
  // number: `>` is 4, `>=` is 5 and `!=` is 1, so renumbering the operators breaks these checks.
  s = select_of("SELECT a FROM t GROUP BY a HAVING sum(x) >= $1 AND min(y) != 0");
  ASSERT_EQ(s.having.size(), 2u);
  EXPECT_EQ(debug_text(s.having[0]),
            "HavingComparison { argument: Column(\"x\"), value: Param(1), function: Sum, op: 5 }");
  EXPECT_EQ(s.having[1].op, 1);
  EXPECT_EQ(s.having[1].function, AggregateFn::Min);
  const std::string head = "SELECT a FROM t GROUP BY a HAVING ";
  EXPECT_EQ(error_of(head + "count(*) > 1 OR count(*) < 5"),
            "unsupported: OR inside HAVING: a HAVING predicate is applied to a finished group, and "
            "a union of group predicates has no accumulator atomic (QL_CONTRACT §4.7)");
  // A bare column belongs to a row, not to a finished group, so it is refused here instead of
  // being treated as an aggregate.
  EXPECT_EQ(error_of(head + "price > 3"),
            "unsupported: HAVING is a predicate on a group's ACCUMULATOR value: write `HAVING "
            "count(*) > 100`, not a row predicate (that is WHERE)");
  // `head` is 34 bytes long. The offset is that of the comparison's first token, `count`, while
  // the message names the token that did not fit, `IS`, at byte 43.
  EXPECT_EQ(error_of(head + "count(*) IS NULL"),
            "syntax error at byte 34: HAVING compares an accumulator, found `IS`");
  EXPECT_EQ(error_of(head + "avg(DISTINCT a) > 1"), kCountDistinctRefusal);
}

TEST(SelectTest, OrderByKeys) {
  // Ascending is the default, so leaving the direction out gives the same tree as writing `asc`.
  EXPECT_EQ(order_of("price"), "Column { descending: false, column: \"price\" }");
  EXPECT_EQ(order_of("price DESC"), "Column { descending: true, column: \"price\" }");
  EXPECT_EQ(order_of("price asc"), "Column { descending: false, column: \"price\" }");
  // The three operators map to Cosine for `<=>`, NegativeDot for `<#>` and L2 for `<->`. The
  // quoted vector is kept as its text and is not parsed into numbers here.
  EXPECT_EQ(order_of("embedding <=> '[1,2,3]'"),
            "Vector { op: Cosine, descending: false, column: \"embedding\", vector: "
            "Literal(\"[1,2,3]\") }");
  EXPECT_EQ(order_of("embedding <#> $1"),
            "Vector { op: NegativeDot, descending: false, column: \"embedding\", vector: Param(1) "
            "}");
  // The same `<->` gives a Nearest key instead of a Vector key when its right side is a point. One
  // geography cast is enough, on the point or on the column, as the next check shows.
  EXPECT_EQ(order_of("geom <-> ST_MakePoint(13.4, 52.5)::geography"),
            "Nearest { op: L2, descending: false, point: PointArg { lon: Num(13.4), lat: "
            "Num(52.5) }, column: \"geom\" }");
  EXPECT_EQ(order_of("geom::geography <-> ST_MakePoint(13.4, 52.5)").rfind("Nearest {", 0), 0u);
  // A `bm25` call that is the whole key gets its own variant. As soon as arithmetic surrounds it,
  // as in the next check, the key becomes an Expression with the call as a leaf.
  EXPECT_EQ(order_of("BM25(body, $1)"),
            "Bm25 { descending: false, column: \"body\", query: TsQuery { source: Param(1), "
            "fuzzy: false, tsquery_syntax: false } }");
  EXPECT_EQ(order_of("2 * BM25(body, 'fast car') + price"),
            "Expression { descending: false, expression: Add(Mul(Num(2.0), Bm25 { column: "
            "\"body\", query: TsQuery { source: Str(\"fast car\"), fuzzy: false, tsquery_syntax: "
            "false } }), Column(\"price\")) }");
  EXPECT_EQ(order_of("- price"),
            "Expression { descending: false, expression: Neg(Column(\"price\")) }");
  // The parentheses make the distance a single operand of the product, and its node is then named
  // Distance, not Vector.
  EXPECT_EQ(order_of("price * (embedding <-> '[1,0]')"),
            "Expression { descending: false, expression: Mul(Column(\"price\"), Distance { column: "
            "\"embedding\", right: Literal(\"[1,0]\"), op: L2 }) }");
  // In a ranking TRUE is the number 1.0, whereas in the select list it stays a boolean literal.
  EXPECT_EQ(order_of("TRUE"), "Expression { descending: false, expression: Num(1.0) }");
  EXPECT_EQ(order_of("SEARCH_SCORE() DESC"),
            "Expression { descending: true, expression: SearchScore }");
  // `ST_Distance` yields an Expression even when it is the whole key, unlike the `<->` form, which
  // yields Nearest.
  EXPECT_EQ(order_of("ST_Distance(geom, ST_MakePoint(13.4, 52.5)::geography)"),
            "Expression { descending: false, expression: StDistance { column: \"geom\", point: "
            "PointArg { lon: Num(13.4), lat: Num(52.5) } } }");
  // Division binds tighter than subtraction, and equal operators group to the left: `a - b - c` is
  // (a - b) - c. Grouping to the right would change the value, e.g. 5 - 3 - 1 would be 3 and not
  // 1.
  EXPECT_EQ(order_of("a - b / c"),
            "Expression { descending: false, expression: Sub(Column(\"a\"), Div(Column(\"b\"), "
            "Column(\"c\"))) }");
  EXPECT_EQ(order_of("a - b - c"),
            "Expression { descending: false, expression: Sub(Sub(Column(\"a\"), Column(\"b\")), "
            "Column(\"c\")) }");
}

TEST(SelectTest, OrderByErrors) {
  EXPECT_EQ(order_error("price ASC NULLS LAST"),
            "unsupported: NULLS FIRST / NULLS LAST: the rank order fixes where a nullish key "
            "sorts, and it is not a per-query choice");
  EXPECT_EQ(order_error("geom <-> ST_MakePoint(13.4, 52.5)"),
            "unsupported: `<->` to a point needs geography here. On geometry PostGIS orders by "
            "DEGREES, which stretches east-west distances away from the equator. zorvial orders "
            "by metres only, so write `geom <-> ST_MakePoint(lon, lat)::geography`, which PostGIS "
            "also orders by metres.");
  // With a point on the right only `<->` is accepted, even when the geography cast is present.
  EXPECT_EQ(order_error("geom <=> ST_MakePoint(13.4, 52.5)::geography"),
            "unsupported: the PostGIS KNN operator is `<->`; `<=>` and `<#>` are pgvector's and "
            "take a vector");
  EXPECT_EQ(order_error("geom <-> ST_MakeEnvelope(0, 0, 1, 1)"),
            "unsupported: ORDER BY <-> takes a point: the nearest walk starts at one centre");
  EXPECT_EQ(order_error("embedding <-> 3"),
            "unsupported: the right side of a distance operator is a vector literal, a parameter "
            "or a point; found Num(3.0)");
  EXPECT_EQ(order_error("1 + $1"),
            "unsupported: a ranking expression is arithmetic over index leaves and numbers: a "
            "string or a bare parameter is not a leaf");
  // A point distance can be the whole key but not an operand. Inside arithmetic the accepted form
  // is `ST_Distance(col, point)`, which is a leaf.
  EXPECT_EQ(order_error("price * (embedding <-> ST_Point(1, 2)::geography)"),
            "unsupported: inside an arithmetic ranking a distance operator takes a vector literal "
            "or a parameter");
  EXPECT_EQ(order_error("price + ST_MakeEnvelope(0, 0, 1, 1)"),
            "unsupported: a geometry is not a ranking leaf: ST_Distance(col, point) is");
  const std::string column_left =
      "unsupported: a distance operator takes an indexed column on its left: the index is what "
      "the walk reads";
  // The left side must be a column: a number fails, and so does a chain of two distance operators,
  // with the same message.
  EXPECT_EQ(order_error("3 <-> x"), column_left);
  EXPECT_EQ(order_error("a <-> b <-> c"), column_left);
  // Only the start is compared where the rest of the reason is not this test's concern; `rfind`
  // with position 0 is a prefix check.
  EXPECT_EQ(order_error("data -> 'k'").rfind("refused: `->` is Tier 2 -- QL_CONTRACT §4.1: ", 0),
            0u);
  EXPECT_EQ(order_error("a <+> b").rfind("refused: `<+>` is Tier 3 -- QL_CONTRACT §4.5: ", 0), 0u);
  EXPECT_EQ(order_error("coalesce(a, 0)").rfind("refused: `COALESCE` is Tier 2", 0), 0u);
  EXPECT_EQ(order_error("rank()").rfind("refused: `RANK` is Tier 3", 0), 0u);
  EXPECT_EQ(order_error("myfn(a)"), "unsupported: function `MYFN` is not in QL_CONTRACT §4");
  EXPECT_EQ(order_error("\"myfn\"(a)"), "unsupported: function `` is not in QL_CONTRACT §4");
  EXPECT_EQ(order_error("ST_Distance(geom, ST_MakeEnvelope(0, 0, 1, 1)::geography)"),
            "unsupported: ST_Distance in a ranking takes a point: write ST_Distance(col, "
            "ST_MakePoint(lon, lat)::geography), geodesic metres from one centre");
  EXPECT_EQ(order_error("ST_Distance(geom, ST_MakePoint(13.4, 52.5))"),
            "unsupported: ST_Distance needs geography here. On geometry PostGIS returns DEGREES "
            "for SRID 4326 (0.02, not 2,200 m). zorvial returns metres only, so write "
            "`ST_Distance(geom, ST_MakePoint(lon, lat)::geography)`, which PostGIS also returns "
            "in metres: ORDER BY ranks rows by it, and a GRAPH_TABLE RETURN answers it as a value "
            "(`SELECT * FROM GRAPH_TABLE (base MATCH (n:t) RETURN ST_Distance(n.geom, "
            "ST_MakePoint(lon, lat)::geography) AS metres)`).");
  // The offset is the head's 25 bytes. In the next check two more bytes, `(a`, put the end of the
  // statement at byte 27.
  EXPECT_EQ(order_error(")"), "syntax error at byte 25: expected a value, found `)`");
  EXPECT_EQ(order_error("(a"), "syntax error at byte 27: expected `)`, found `end of statement`");
}

TEST(SelectTest, RankingNestsFourLevelsAColumn) {
  // At the four levels the test's name gives, seven parentheses and the column inside them make 8
  // * 4 = 32, which just fits. An eighth pair makes 9 * 4 = 36, and the error falls on the column
  // at byte 25 + 8 = 33.
  EXPECT_TRUE(parse("SELECT a FROM t ORDER BY " + repeat("(", 7) + "a" + repeat(")", 7)));
  EXPECT_EQ(order_error(repeat("(", 8) + "a" + repeat(")", 8)),
            std::string("syntax error at byte 33: ") + kNests);
  // Unary minus counts too: each sign reads a level-2 operand.
  EXPECT_TRUE(parse("SELECT a FROM t ORDER BY " + repeat("- ", 9) + "a"));
  // A very long input has to come back as an error before recursion uses up the stack. The space
  // after each sign matters, because two adjacent hyphens start a comment in SQL.
  EXPECT_FALSE(parse("SELECT a FROM t ORDER BY " + repeat("- ", 100000) + "a"));
}

TEST(SelectTest, RankingChainsAreBounded) {
  const std::string chains = "an expression chains more than 256 operators";
  EXPECT_TRUE(parse("SELECT a FROM t ORDER BY a" + repeat(" + a", 256)));
  // The 257th `+` fails, at its own offset.
  const std::string head = "SELECT a FROM t ORDER BY a";
  // `head` is 26 bytes and each " + a" adds 4, so 256 accepted pieces end at 26 + 1024 = 1050. The
  // refused `+` comes after one more space, at byte 1051.
  EXPECT_EQ(error_of(head + repeat(" + a", 257)),
            "syntax error at byte " + std::to_string(head.size() + 256 * 4 + 1) + ": " + chains);
  // Multiplication is bounded as well as addition.
  EXPECT_EQ(error_of(head + repeat(" * a", 300)).rfind("syntax error at byte", 0), 0u);
  // Parentheses add no escape: an inner chain of 200 under an outer one of 57 passes 256.
  const std::string inner = "(a" + repeat(" + a", 200) + ")";
  // 200 inner and 56 outer operators come to exactly 256, the largest total allowed; one more
  // outer `*` makes 257.
  EXPECT_TRUE(parse("SELECT a FROM t ORDER BY " + inner + repeat(" * a", 56)));
  EXPECT_NE(error_of("SELECT a FROM t ORDER BY " + inner + repeat(" * a", 57)).find(chains),
            std::string::npos);
  // Far past the limit the answer must still be the ordinary error, which shows that the parser
  // stops early instead of building the chain.
  EXPECT_NE(error_of(head + repeat(" + a", 100000)).find(chains), std::string::npos);
}

TEST(SelectTest, TheFullStatement) {
  // Puts the clauses together in one text, since a clause can work alone and still consume the
  // start of the next one.
  SelectStatement s = select_of(
      "SELECT ts / 3600 AS h, count(*), lower(name), embedding <-> $1 FROM t GROUP BY ts / 3600 "
      "HAVING count(*) > 100 ORDER BY embedding <-> $1 LIMIT 5");
  ASSERT_EQ(s.columns.size(), 4u);
  EXPECT_EQ(debug_text(s.columns[0]),
            "SelectColumn { item: Divided { column: \"ts\", divisor: 3600 }, alias: Some(\"h\") }");
  EXPECT_EQ(debug_text(s.columns[1].item), "Aggregate { function: Count, argument: Star }");
  EXPECT_EQ(debug_text(s.columns[2].item),
            "Function(Str { func: Lower, args: [Column(\"name\")] })");
  // The pieces before this item take 7 + 16 + 10 + 13 = 46 bytes, counting separators and spaces.
  // The same expression is a full Vector tree in ORDER BY further down.
  EXPECT_EQ(debug_text(s.columns[3].item), "OrderValue(\"expression at byte 46\")");
  EXPECT_EQ(s.table, "t");
  EXPECT_EQ(debug_text(*s.group_by), "Divided { column: \"ts\", divisor: 3600 }");
  ASSERT_EQ(s.having.size(), 1u);
  EXPECT_EQ(debug_text(s.having[0]),
            "HavingComparison { argument: Star, value: Num(100.0), function: Count, op: 4 }");
  EXPECT_EQ(debug_text(*s.order_by),
            "Vector { op: L2, descending: false, column: \"embedding\", vector: Param(1) }");
  EXPECT_EQ(s.limit, 5u);
}

TEST(SelectTest, StatementsCopyDeeplyAndOutliveTheText) {
  std::string text =
      "SELECT a, count(*) FROM t GROUP BY a ORDER BY 2 * bm25(body, 'x') + b LIMIT 3";
  auto parsed = parse(text);
  ASSERT_TRUE(parsed);
  // Taken before anything is copied or overwritten, so it is the reference for the comparison
  // below.
  std::string form = debug_text(*parsed);
  Statement copy = *parsed;
  // Overwrites the source at its old length. A tree that still pointed into the text would now
  // print x's.
  text.assign(text.size(), 'x');
  // Replaces the original statement, so a copy that shared its nodes without owning them would be
  // left dangling. The copy has to print as before.
  parsed = parse("SELECT b FROM u");
  EXPECT_EQ(debug_text(copy), form);
  // Equality compares contents: a second copy is equal although it is a separate object, and the
  // statement parsed from other text is not.
  EXPECT_EQ(copy, Statement(copy));
  EXPECT_NE(copy, *parsed);
}

// A released statement's box is kept for the thread's next one: statements released in any
// order, on another thread than the one that parsed them, and moved or copied between, keep
// their trees whole.
TEST(SelectTest, StatementBoxesSurviveReuseAcrossReleasesAndThreads) {
  const std::vector<std::string> texts = {
      "SELECT a FROM t", "SELECT a, b FROM t WHERE a = 1", "SELECT count(*) FROM t GROUP BY a",
      "SELECT a FROM t ORDER BY b DESC LIMIT 2", "SELECT DISTINCT c FROM s.u WHERE c > 2"};
  std::vector<std::string> forms;
  // The expected forms are recorded first, from statements that each live only for one loop pass.
  for (const std::string& text : texts) forms.push_back(debug_text(*parse(text)));
  for (int round = 0; round < 3; ++round) {
    std::vector<Statement> held;
    // Twelve statements from five texts, so texts repeat. The round number shifts the start: in
    // round 2, slot 0 holds text 2.
    for (int i = 0; i < 12; ++i) held.push_back(*parse(texts[(i + round) % texts.size()]));
    // Released from the middle out, then parsed again into the kept boxes.
    for (size_t i = held.size() / 2; i < held.size(); ++i) held[i] = Statement();
    // Refills the released half without the shift by `round`, so a slot generally gets a different
    // text from the one it held before.
    for (size_t i = held.size() / 2; i < held.size(); ++i) {
      Statement fresh = *parse(texts[i % texts.size()]);
      // Round 1 assigns a copy while `fresh` still owns its own tree until the end of the pass;
      // rounds 0 and 2 move the tree out instead. Both ways of filling a slot are covered.
      held[i] = round == 1 ? Statement(fresh) : std::move(fresh);
    }
    for (size_t i = 0; i < held.size(); ++i) {
      // The halves were filled by different formulas. In round 1, slot 2 holds text (2 + 1) % 5 =
      // 3, while slot 7 was refilled with text 7 % 5 = 2.
      const size_t which = i < held.size() / 2 ? (i + round) % texts.size() : i % texts.size();
      EXPECT_EQ(debug_text(held[i]), forms[which]) << i;
    }
    // Parsed on one thread, released on another, and the other way round.
    std::vector<Statement> from_thread;
    // The lambda works on `from_thread` and `held` by reference, so the main thread must not touch
    // either until the join. Statements parsed here are released later by the main thread, at the
    // end of the round.
    std::thread parser([&] {
      for (int i = 0; i < 6; ++i) from_thread.push_back(*parse(texts[i % texts.size()]));
      held.clear();
    });
    // Makes the other thread's writes visible before they are read. Destroying a thread that is
    // still joinable would also terminate the program.
    parser.join();
    for (size_t i = 0; i < from_thread.size(); ++i)
      EXPECT_EQ(debug_text(from_thread[i]), forms[i % texts.size()]);
  }
}

}  // namespace select_test
}  // namespace zorvial::lang

namespace zorvial::lang {
namespace select_test {

TEST(SelectTest, RowExpressionItems) {
  // Unquoted NULL, TRUE and FALSE are literals; a quoted "NULL" is a column.
  EXPECT_EQ(
      items_of("SELECT NULL, a || NULL, true, \"NULL\" FROM t"),
      (std::vector<std::string>{"Function(Lit(Null))", "Function(Concat(Column(\"a\"), Lit(Null)))",
                                "Function(Lit(Bool(true)))", "Column(\"NULL\")"}));
  // A computed value is wrapped in Function, while a plain column is not. A cast to text has its
  // own node, and CURRENT_DATE is recognised without parentheses.
  EXPECT_EQ(items_of("SELECT lower(name), created::text, a || b, CURRENT_DATE FROM t"),
            (std::vector<std::string>{"Function(Str { func: Lower, args: [Column(\"name\")] })",
                                      "Function(CastText(Column(\"created\")))",
                                      "Function(Concat(Column(\"a\"), Column(\"b\")))",
                                      "Function(CurrentDate)"}));
  // Casts are kept for the compiler to judge against the column's kind.
  EXPECT_EQ(items_of("SELECT price::int, $1::int, 5::bigint FROM t"),
            (std::vector<std::string>{"Function(Cast { type: \"INT\", arg: Column(\"price\") })",
                                      "Function(Cast { type: \"INT\", arg: Lit(Param(1)) })",
                                      "Function(Cast { type: \"BIGINT\", arg: Lit(Num(5.0)) })"}));
  // Two signs cancel while parsing, so the tree holds 5.0 and no negation node.
  EXPECT_EQ(items_of("SELECT a || - -5 FROM t"),
            (std::vector<std::string>{"Function(Concat(Column(\"a\"), Lit(Num(5.0))))"}));
}

TEST(SelectTest, RowExpressionLimits) {
  // Puts n calls around one column. With 31 calls the column is the 32nd level and still fits;
  // with 32 calls it is the 33rd and is refused.
  auto nested_lower = [](size_t n) {
    return "SELECT " + repeat("lower(", n) + "a" + repeat(")", n) + " FROM t";
  };
  EXPECT_TRUE(parse(nested_lower(31)));
  EXPECT_NE(error_of(nested_lower(32)).find(kNests), std::string::npos);
  // n counts the operators, not the operands: 256 operators join 257 columns. The bound is the
  // same as for ranking expressions.
  auto concat_chain = [](size_t n) { return "SELECT a" + repeat(" || a", n) + " FROM t"; };
  EXPECT_TRUE(parse(concat_chain(256)));
  EXPECT_NE(error_of(concat_chain(257)).find("an expression chains more than 256 operators"),
            std::string::npos);
  // Signs in front of a number count as nesting even though they would fold into a single literal.
  EXPECT_NE(error_of("SELECT a || " + repeat("- ", 100000) + "5 FROM t").find(kNests),
            std::string::npos);
  EXPECT_EQ(error_of("SELECT now() - INTERVAL '1 month' FROM t"),
            "unsupported: interval '1 month': a month and a year are NOT fixed widths (28-31 "
            "days, 365-366 days), so there is no constant to fold at prepare. QL_CONTRACT §4.2 "
            "folds an interval to microseconds; date_trunc('month'|'year', t) is the "
            "calendar-aware spelling and is accepted");
}

TEST(SelectTest, WhereConjuncts) {
  auto filters_of = [](const std::string& where) {
    std::vector<std::string> out;
    for (const BooleanFilter& f : select_of("SELECT a FROM t WHERE " + where).filters)
      out.push_back(debug_text(f));
    return out;
  };
  // AND binds tighter than OR: one conjunct.
  EXPECT_EQ(
      filters_of("a = 1 OR b = 2 AND c = 3"),
      (std::vector<std::string>{"Or([Leaf(Compare { column: \"a\", op: Eq, value: Num(1.0) }), "
                                "And([Leaf(Compare { column: \"b\", op: Eq, value: Num(2.0) }), "
                                "Leaf(Compare { column: \"c\", op: Eq, value: Num(3.0) })])])"}));
  // The top AND chain is flattened, parenthesised members included.
  EXPECT_EQ(filters_of("(a = 1 AND b = 2) AND c = 3"),
            (std::vector<std::string>{"Leaf(Compare { column: \"a\", op: Eq, value: Num(1.0) })",
                                      "Leaf(Compare { column: \"b\", op: Eq, value: Num(2.0) })",
                                      "Leaf(Compare { column: \"c\", op: Eq, value: Num(3.0) })"}));
  // Only a top-level AND is split. Under NOT it has to stay one filter, because splitting it would
  // change the condition: NOT (p AND q) also holds when just one of the two is false.
  EXPECT_EQ(filters_of("NOT (a = 1 AND b = 2)").size(), 1u);
  // Offsets are the statement's own.
  EXPECT_EQ(error_of("SELECT a FROM t WHERE (a = 1"),
            "syntax error at byte 28: expected `)` to close a WHERE group, found `end of "
            "statement`");
  // WHERE refuses this cast at once, whereas a select item such as `price::int` keeps it in the
  // tree.
  EXPECT_EQ(error_of("SELECT a FROM t WHERE price = 3.7::int"),
            "unsupported: cast `::INT` has no Tier-1 meaning here");
  // A refused keyword is recognised after a WHERE clause as well as directly after the table.
  EXPECT_EQ(error_of("SELECT a FROM t WHERE a = 1 WINDOW w").rfind("refused: `OVER` is Tier 3", 0),
            0u);
}

}  // namespace select_test
}  // namespace zorvial::lang
