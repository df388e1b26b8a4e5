/*
 * Runs fixed INSERT texts through `parse` and compares the whole debug form of the statement, or
 * the whole display text of the error, so message wording and byte offsets are part of what is
 * checked. Two helpers reach inside the parsed statement: one hands back the INSERT itself for
 * tests that read its fields, the other prints just its ON CONFLICT clause. The exact numbers need
 * a test of their own, because the debug form prints only the rounded double.
 */
#include "lang/src/syntax/sql/insert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/syntax/sql/parse_answer.h"

namespace zorvial::lang {
namespace insert_test {

// On a parse error or another kind of statement this records a failure without stopping the test
// and returns an empty statement, so callers must check the row count before indexing.
InsertStatement insert_of(const std::string& text) {
  auto statement = parse(text);
  // The error case is tested first, since there is no statement to ask for a tag when parsing
  // failed.
  if (!statement || statement->tag() != Statement::Tag::Insert) {
    ADD_FAILURE() << text << ": " << parse_answer(text);
    return {};
  }
  return std::get<InsertStatement>(statement->value);
}

// The ON CONFLICT clause's debug form, or the error's display text.
std::string on_conflict_of(const std::string& text) {
  auto statement = parse(text);
  if (!statement) return statement.error().display();
  // Refers into the local `statement`, so the clause is turned into text before returning.
  // std::get requires an INSERT and throws for any other statement that parses.
  const std::optional<OnConflict>& conflict =
      std::get<InsertStatement>(statement->value).on_conflict;
  return conflict ? "Some(" + debug_text(*conflict) + ")" : "None";
}

// A row of the wrong width is reported at the token after its closing parenthesis, once its values
// have been counted: in the second such case byte 40 is the `ON` that follows `(3)`. The message
// numbers rows from 1.
TEST(InsertTest, RowsColumnsAndTables) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"INSERT INTO t VALUES (1, 'a'), (2, 'b')",
       "Insert(InsertStatement { table: \"t\", columns: [], rows: [[Num(1.0), Str(\"a\")], "
       "[Num(2.0), Str(\"b\")]], on_conflict: None })"},
      {"insert into public.\"My T\" (_key, \"A b\") values ($1, NULL);",
       "Insert(InsertStatement { table: \"My T\", columns: [\"_key\", \"A b\"], rows: [[Param(1), "
       "Null]], on_conflict: None })"},
      {"INSERT INTO s.t (a) VALUES (-2.5), (TRUE)",
       "Insert(InsertStatement { table: \"s\\0t\", columns: [\"a\"], rows: [[Num(-2.5)], "
       "[Bool(true)]], on_conflict: None })"},
      {"INSERT INTO t VALUES (ST_SetSRID(ST_MakePoint(1, 2), 4326))",
       "Insert(InsertStatement { table: \"t\", columns: [], rows: [[Geo(Point(PointArg { lon: "
       "Num(1.0), lat: Num(2.0) }))]], on_conflict: None })"},
      {"INSERT INTO t VALUES (encode(digest($1, 'sha256'), 'hex'), 9007199254740993)",
       "Insert(InsertStatement { table: \"t\", columns: [], rows: [[Call(CallExpr { name: "
       "\"encode\", args: [Call(CallExpr { name: \"digest\", args: [Param(1), Str(\"sha256\")] }), "
       "Str(\"hex\")] }), Num(9007199254740992.0)]], on_conflict: None })"},
      {"INSERT INTO t (a, b) VALUES (1)",
       "syntax error at byte 31: row 1 has 1 value(s) for 2 column(s)"},
      {"INSERT INTO t (a, b) VALUES (1, 2), (3) ON CONFLICT DO NOTHING",
       "syntax error at byte 40: row 2 has 1 value(s) for 2 column(s)"},
      {"INSERT INTO t VALUES (ST_MakePoint(1, 2))",
       "unsupported: this shape has no SRID. A geometry column here is SRID 4326, and PostGIS "
       "refuses to store a shape of another SRID in it. Give it the SRID: `ST_SetSRID(ST_MakePoint("
       "lon, lat), 4326)` or `ST_GeomFromWKB(bytes, 4326)`."},
      {"INSERT INTO GRAPH g VALUES (1)",
       "refused: `INSERT INTO GRAPH` is Tier 2 -- QL_CONTRACT §2: an edge is written through its "
       "EDGE TABLE, `INSERT INTO t VALUES (...)`, the PostgreSQL 19 / Oracle 23ai / Spanner "
       "spelling (docs/core/EDGE_TABLES.md); `INSERT INTO GRAPH` is not adopted."},
      {"INSERT INTO t SELECT * FROM u",
       "syntax error at byte 14: expected `VALUES`, found `SELECT`"},
      {"INSERT INTO t DEFAULT VALUES",
       "syntax error at byte 14: expected `VALUES`, found `DEFAULT`"},
      {"INSERT INTO t VALUES ()",
       "syntax error at byte 22: expected a literal or a parameter, "
       "found `)`"},
      {"INSERT INTO t VALUES (1) RETURNING a",
       "unsupported: INSERT ... RETURNING: a write reports the rows it affected, not their "
       "contents"},
      {"INSERT INTO t VALUES (1) (2)",
       "syntax error at byte 25: one statement per call; the text continues after the first"},
  };
  // EXPECT rather than ASSERT, so one failing case does not hide those after it.
  for (const Case& c : cases) EXPECT_EQ(parse_answer(c.text), c.expected) << c.text;
  // The explicit length of 28 carries the text past the NUL; built from the bare literal, the
  // string would end after `"a`. Byte 12 is the opening quote of the table name.
  EXPECT_EQ(parse_answer(std::string("INSERT INTO \"a\0b\" VALUES (1)", 28)),
            "syntax error at byte 12: a name cannot contain NUL");
  // The same check for a column name, whose opening quote is at byte 15, just after the
  // parenthesis.
  EXPECT_EQ(parse_answer(std::string("INSERT INTO t (\"a\0b\") VALUES (1)", 32)),
            "syntax error at byte 15: a name cannot contain NUL");
}

// Covers the exact value kept beside the double, at the points where the double alone would lose
// digits.
TEST(InsertTest, ExactNumbersAreKept) {
  InsertStatement insert = insert_of(
      "INSERT INTO t VALUES (9007199254740993, -9223372036854775808, "
      "18446744073709551615, 1e999)");
  // Stops the test here if parsing failed, because `rows[0]` does not exist in the empty statement
  // that insert_of then returns.
  ASSERT_EQ(insert.rows.size(), 1u);
  const std::vector<ValueExpr>& row = insert.rows[0];
  ASSERT_EQ(row.size(), 4u);
  // This is 2^53 + 1; as a double it would round to 9007199254740992.
  EXPECT_EQ(row[0].get_if<ValueExpr::Num>()->exact, (WholeNumber{false, 9007199254740993u}));
  // The magnitude 2^63 does not fit a positive i64, so the sign has to be taken into account
  // before converting.
  EXPECT_EQ(row[1].get_if<ValueExpr::Num>()->exact->as_i64(), INT64_MIN);
  // Beyond the i64 range, so it is read back as u64.
  EXPECT_EQ(row[2].get_if<ValueExpr::Num>()->exact->as_u64(), UINT64_MAX);
  // An infinite number stays infinite, for binding to refuse.
  EXPECT_EQ(row[3].get_if<ValueExpr::Num>()->value, HUGE_VAL);
}

// `excluded` matches in either case, and the update accepts only the same column on both sides.
// `EXCLUDED.b` for column `a` is a syntax error, whereas a literal, or `EXCLUDED` with no column,
// is reported as unsupported.
TEST(InsertTest, OnConflict) {
  struct Case {
    const char* tail;
    const char* expected;
  } cases[] = {
      {"ON CONFLICT DO NOTHING", "Some(OnConflict { target: [], action: DoNothing })"},
      {"ON CONFLICT (k) DO UPDATE SET a = EXCLUDED.a, \"B\" = excluded.\"B\"",
       "Some(OnConflict { target: [\"k\"], action: DoUpdate { columns: [\"a\", \"B\"] } })"},
      {"ON CONFLICT (k, l) DO NOTHING",
       "Some(OnConflict { target: [\"k\", \"l\"], action: DoNothing })"},
      {"ON CONFLICT (k) DO UPDATE SET a = EXCLUDED.b",
       "syntax error at byte 59: SET a = EXCLUDED.b: a column takes the proposed row's value of "
       "itself"},
      {"ON CONFLICT (k) DO UPDATE SET a = 1",
       "unsupported: ON CONFLICT DO UPDATE SET a = ...: the value is `EXCLUDED.a`, the proposed "
       "row's own; another expression has no atomic"},
      {"ON CONFLICT (k) DO UPDATE SET a = EXCLUDED",
       "unsupported: ON CONFLICT DO UPDATE SET a = ...: the value is `EXCLUDED.a`, the proposed "
       "row's own; another expression has no atomic"},
      {"ON CONFLICT ON CONSTRAINT t_pkey DO NOTHING",
       "unsupported: ON CONFLICT ON CONSTRAINT: the one constraint is the primary key; name its "
       "columns"},
      {"ON CONFLICT (k) DO UPDATE SET a = EXCLUDED.a WHERE a > 1",
       "unsupported: ON CONFLICT DO UPDATE ... WHERE: a conditional update of the conflicting edge "
       "has no atomic"},
      {"ON CONFLICT (k) DO NOTHING RETURNING *",
       "unsupported: INSERT ... RETURNING: a write reports the rows it affected, not their "
       "contents"},
      {"ON CONFLICT (k) DO",
       "syntax error at byte 43: expected `UPDATE`, found `end of statement`"},
  };
  for (const Case& c : cases) {
    // The prefix is 25 bytes long and counts towards the expected offsets: `EXCLUDED.b` starts at
    // byte 34 of its tail, hence byte 59. Changing the prefix shifts them.
    const std::string text = std::string("INSERT INTO t VALUES (1) ") + c.tail;
    EXPECT_EQ(on_conflict_of(text), c.expected) << text;
  }
}

}  // namespace insert_test
}  // namespace zorvial::lang
