/*
 * Checks what `parse` makes of CREATE TABLE and CREATE SCHEMA texts, and the message it gives for
 * texts it turns down. Accepted texts are compared field by field through `table_of` or as a
 * printed statement through `debug_text`; rejected ones are compared through `error_of` as the
 * whole message, with its byte offset where there is one. The tests after the first walk tables of
 * cases and stream the row's text into the expectation, so a failure tells which row broke.
 */
#include "lang/src/syntax/sql/create_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace create_table_test {

// The tag's number is the index into the `Statement::Value` variant, so the enumerators must stay
// in the order of its alternatives. A failure is recorded with ADD_FAILURE, because ASSERT macros
// cannot be used in a function that returns a value, and a default payload comes back so that the
// caller's expectations still run.
template <Statement::Tag tag>
auto payload_of(const std::string& text) {
  using Payload = std::decay_t<decltype(std::get<static_cast<size_t>(tag)>(Statement::Value{}))>;
  auto statement = parse(text);
  if (!statement) {
    ADD_FAILURE() << text << ": " << statement.error().display();
    return Payload{};
  }
  // The tag is settled first because `std::get` throws when the variant holds another alternative.
  if (statement->tag() != tag) {
    ADD_FAILURE() << text << " gave " << debug_text(*statement);
    return Payload{};
  }
  return std::get<static_cast<size_t>(tag)>(std::move(statement->value));
}

CreateTableStatement table_of(const std::string& text) {
  return payload_of<Statement::Tag::CreateTable>(text);
}

// A text that parses after all comes back as `parsed: ` and the statement, so the comparison with
// the expected message fails and shows what was accepted.
std::string error_of(const std::string& text) {
  auto statement = parse(text);
  if (statement) return "parsed: " + debug_text(*statement);
  return statement.error().display();
}

// The comma has no space after it: the names a and b give `a,b`, and an empty list gives an empty
// string.
std::string names_of(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

std::string column_names_of(const CreateTableStatement& table) {
  std::vector<std::string> names;
  for (const ColumnDef& c : table.columns) names.push_back(c.name);
  return names_of(names);
}

// The key list as the error messages print it, in the same order. A key added to the parser's list
// has to be added here too.
constexpr const char* kKeys = "index, hash, range, fulltext, bm25, spatial, vector, quantized";

TEST(CreateTableTest, TheStatementShape) {
  // Comparing the whole debug text also pins the defaults of what was not written, such as `All`
  // automatic indexes. PRIMARY KEY on a column sets that column's flag and leaves the table's
  // `primary_key` list empty.
  EXPECT_EQ(
      debug_text(*parse("CREATE TABLE t (id TEXT PRIMARY KEY, body TEXT)")),
      "CreateTable(CreateTableStatement { name: \"t\", columns: [ColumnDef { name: \"id\", "
      "column_type: ColumnType { kind: Text, display: \"TEXT\" }, references: None, rule: None, "
      "primary_key: true, unique: false }, ColumnDef { name: \"body\", column_type: ColumnType { "
      "kind: Text, display: \"TEXT\" }, references: None, rule: None, primary_key: false, "
      "unique: false }], primary_key: [], unique: [], family_indexes: [], automatic_indexes: "
      "All, if_not_exists: false })");

  CreateTableStatement t = table_of(
      "create table if not exists s.t (a INT, b INT, PRIMARY KEY (a), UNIQUE (b), UNIQUE (a, "
      "b));");
  // A qualified name is held as schema, NUL, table. The length 3 is needed because a string built
  // from the bare literal would stop at the NUL and hold just `s`.
  EXPECT_EQ(t.name, std::string("s\0t", 3));
  EXPECT_TRUE(t.if_not_exists);
  EXPECT_EQ(column_names_of(t), "a,b");
  EXPECT_EQ(names_of(t.primary_key), "a");
  // ASSERT ends the test on a wrong count, before the groups are indexed.
  ASSERT_EQ(t.unique.size(), 2u);
  EXPECT_EQ(names_of(t.unique[0]), "b");
  EXPECT_EQ(names_of(t.unique[1]), "a,b");

  // CONSTRAINT name is read and dropped; public is the bare name.
  EXPECT_EQ(table_of("CREATE TABLE t (a INT, CONSTRAINT pk PRIMARY KEY (a))"),
            table_of("CREATE TABLE Public.t (a INT, PRIMARY KEY (a))"));
  // Only constraints: no columns.
  EXPECT_EQ(column_names_of(table_of("CREATE TABLE t (UNIQUE (a))")), "");
  // PRIMARY without KEY, and quoted constraint words, begin columns.
  EXPECT_EQ(
      column_names_of(table_of("CREATE TABLE t (primary INT, \"unique\" INT, \"CHECK\" INT)")),
      "primary,unique,CHECK");
  // The dimension beyond 64 bits, at the offset of VECTOR.
  EXPECT_EQ(error_of("CREATE TABLE t (v VECTOR(100000000000000000000))"),
            "syntax error at byte 18: VECTOR needs a positive dimension, found "
            "`100000000000000000000`");
}

TEST(CreateTableTest, ElementsThatFail) {
  struct Case {
    const char* text;
    std::string error;
  };
  // Offsets count bytes from 0 and point at the token that did not fit: in `CREATE TABLE t (unique
  // INT)` the word `unique` starts at 16, so `INT` is at 23. When the text runs out, the offset is
  // its length, 21 for `CREATE TABLE t (a INT`.
  const Case cases[] = {
      {"CREATE TABLE t (a INT, PRIMARY KEY (a), PRIMARY KEY (a))",
       "unsupported: two PRIMARY KEY clauses: a table has one key"},
      {"CREATE TABLE t (a INT, CHECK (a > 0))",
       "unsupported: table constraint `CHECK`: a table constraint here is `PRIMARY KEY (...)`, an "
       "edge table's key (docs/core/EDGE_TABLES.md §3), or `UNIQUE (column)`"},
      {"CREATE TABLE t (a INT, foreign KEY (a) REFERENCES u)",
       "unsupported: table constraint `FOREIGN`: a table constraint here is `PRIMARY KEY (...)`, "
       "an edge table's key (docs/core/EDGE_TABLES.md §3), or `UNIQUE (column)`"},
      {"CREATE TABLE t (unique INT)", "syntax error at byte 23: expected `(`, found `INT`"},
      {"CREATE TABLE t ()", "syntax error at byte 16: expected a name, found `)`"},
      {"CREATE TABLE t (a INT, PRIMARY KEY ())",
       "syntax error at byte 36: expected a name, found `)`"},
      {"CREATE TABLE t (n INT NOT)", "syntax error at byte 22: expected `)`, found `NOT`"},
      {"CREATE TABLE t (a VARCHAR(255))", "syntax error at byte 25: expected `)`, found `(`"},
      {"CREATE TABLE t (a INT", "syntax error at byte 21: expected `)`, found `end of statement`"},
      {"CREATE TABLE t (a INT) x",
       "syntax error at byte 23: one statement per call; the text "
       "continues after the first"},
      {"CREATE TABLE IF EXISTS t (a INT)",
       "syntax error at byte 16: expected `NOT`, found `EXISTS`"},
      {"CREATE TABLE a.b.c (a INT)",
       "unsupported: a three-part name: a file is one database, so a name is `table` or "
       "`schema.table`"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
  // A NUL byte in a quoted name, in the table name and in a column name.
  EXPECT_EQ(error_of(std::string("CREATE TABLE \"t\0\" (a INT)", 25)),
            "syntax error at byte 13: a name cannot contain NUL");
  // The length is passed because the literal holds a NUL: 16 bytes through the bracket, 4 for the
  // quoted name, 5 for the rest. The error points at the opening quote, not at the NUL. As NUL
  // separates schema from table in a stored name, one inside a name would blur the two parts.
  EXPECT_EQ(error_of(std::string("CREATE TABLE t (\"a\0\" INT)", 25)),
            "syntax error at byte 16: a name cannot contain NUL");
}

TEST(CreateTableTest, TheWithClause) {
  CreateTableStatement t =
      table_of("CREATE TABLE t (a TEXT, v VECTOR(3)) WITH (index: [a], quantized: [v], bm25: [a])");
  // `index` decides the automatic indexes, while the other keys add to `family_indexes` in the
  // order written.
  EXPECT_EQ(debug_text(t.automatic_indexes), "Columns([\"a\"])");
  EXPECT_EQ(debug_text(t.family_indexes[0]), "FamilyIndex { key: \"quantized\", column: \"v\" }");
  EXPECT_EQ(debug_text(t.family_indexes[1]), "FamilyIndex { key: \"bm25\", column: \"a\" }");
  EXPECT_EQ(t.family_indexes.size(), 2u);

  struct Case {
    const char* with;
    const char* automatic;
    const char* families;
  };
  // No clause means `All`, and `None` is kept apart from the empty `Columns([])`. A family key may
  // be repeated and its entries are appended: `Hash` with one name and `hash` with two give three.
  // Keys are stored in lower case, but the quoted column `C d` keeps its spelling.
  const Case cases[] = {
      {"", "All", "[]"},
      {"WITH (INDEX = NONE)", "None", "[]"},
      {"WITH (index: All)", "All", "[]"},
      {"WITH (index: [])", "Columns([])", "[]"},
      {"WITH (Hash: [a], hash = [b, \"C d\"], SPATIAL: [g])", "All",
       "[FamilyIndex { key: \"hash\", column: \"a\" }, FamilyIndex { key: \"hash\", column: \"b\" "
       "}, FamilyIndex { key: \"hash\", column: \"C d\" }, FamilyIndex { key: \"spatial\", column: "
       "\"g\" }]"},
      {"WITH (range: [a], fulltext: [b], vector: [v], index: [a, b])", "Columns([\"a\", \"b\"])",
       "[FamilyIndex { key: \"range\", column: \"a\" }, FamilyIndex { key: \"fulltext\", column: "
       "\"b\" }, FamilyIndex { key: \"vector\", column: \"v\" }]"},
  };
  for (const Case& c : cases) {
    // The table has just the column `a`, yet the lists name b, g and v: parsing does not check
    // that an indexed column exists.
    CreateTableStatement w = table_of(std::string("CREATE TABLE t (a TEXT) ") + c.with);
    EXPECT_EQ(debug_text(w.automatic_indexes), c.automatic) << c.with;
    // Printing the list into one string lets a single comparison cover the number of entries,
    // their order and their fields.
    std::string families;
    DebugFmt f(families);
    debug_list(f, w.family_indexes, [](DebugFmt& g, const FamilyIndex& i) { i.debug(g); });
    EXPECT_EQ(families, c.families) << c.with;
  }
}

TEST(CreateTableTest, WithClausesThatFail) {
  struct Case {
    const char* with;
    std::string error;
  };
  // The text before the clause is 24 bytes long, so `WITH` starts at 24 and the first key inside
  // the bracket at 30. A value of the wrong form is reported at its key, byte 30, although the
  // message quotes the value, as with `some`. Inside a list the offset is that of the unexpected
  // token, as with the `]` at 37 in `hash: []`.
  const Case cases[] = {
      {"WITH (fillfactor = 70)",
       std::string("unsupported: CREATE TABLE ... WITH (fillfactor: ...): `fillfactor` is not an "
                   "index key. The keys are ") +
           kKeys +
           " (QL_CONTRACT §2); PostgreSQL's storage parameters are not among them, because "
           "nothing here is settable per table"},
      {"WITH (FillFactor = 70)",
       std::string("unsupported: CREATE TABLE ... WITH (fillfactor: ...): `fillfactor` is not an "
                   "index key. The keys are ") +
           kKeys +
           " (QL_CONTRACT §2); PostgreSQL's storage parameters are not among them, because "
           "nothing here is settable per table"},
      {"WITH (index: all,)", std::string("unsupported: CREATE TABLE ... WITH ()): the clause "
                                         "takes an index key, and the keys are ") +
                                 kKeys + " (QL_CONTRACT §2)"},
      {"WITH (\"index\": all)", std::string("unsupported: CREATE TABLE ... WITH (\"index\"): the "
                                            "clause takes an index key, and the keys are ") +
                                    kKeys + " (QL_CONTRACT §2)"},
      {"WITH (index: all, index: none)",
       "unsupported: CREATE TABLE ... WITH (index: ...) written twice: the key says which columns "
       "get their AUTOMATIC index and there is one answer per statement; write one `index:` entry "
       "naming every column (docs/lang/INDEX_CONTRACT.md)"},
      {"WITH (index: some)",
       "syntax error at byte 30: WITH (index: ...) takes `none`, `all`, or a bracketed column "
       "list -- `index: none` or `index: [one, two]` -- found `some`"},
      {"WITH (index: 'all')",
       "syntax error at byte 30: WITH (index: ...) takes `none`, `all`, or a bracketed column "
       "list -- `index: none` or `index: [one, two]` -- found `'all'`"},
      {"WITH (hash a)",
       "syntax error at byte 30: expected `:` after the WITH key `hash`, found `a`"},
      {"WITH (BM25: a)",
       "syntax error at byte 30: WITH (bm25: ...) takes a bracketed column list -- `bm25: "
       "[column]` or `bm25: [one, two]` -- found `a`"},
      {"WITH (hash: [])", "syntax error at byte 37: expected a name, found `]`"},
      {"WITH (hash: [a)", "syntax error at byte 38: expected `]`, found `)`"},
      {"WITH (index: [a] hash: [a])", "syntax error at byte 41: expected `)`, found `hash`"},
      {"WITH index: all", "syntax error at byte 29: expected `(`, found `index`"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(std::string("CREATE TABLE t (a TEXT) ") + c.with), c.error) << c.with;
}

TEST(CreateTableTest, TheWordAfterCreate) {
  // The first word after CREATE is enough for this refusal, so `create materialized` gets it with
  // no VIEW following.
  const std::string view_refusal =
      "refused: `CREATE VIEW` is Tier 3 -- QL_CONTRACT §2: a user view has no atomic.";
  struct Case {
    const char* text;
    std::string error;
  };
  // An unexpected word is reported at byte 7, right after `CREATE `, and a missing one at byte 6,
  // the end of the text. The quoted `"TABLE"` is a name rather than a keyword, so it fails like an
  // unknown word.
  const Case cases[] = {
      {"CREATE VIEW v AS SELECT 1", view_refusal},
      {"CREATE MATERIALIZED VIEW v AS SELECT a FROM t", view_refusal},
      {"create materialized", view_refusal},
      {"CREATE TRIGGER x",
       "refused: `CREATE TRIGGER` is Tier 3 -- QL_CONTRACT §2: triggers have "
       "no atomic."},
      {"CREATE OR REPLACE VIEW v",
       "syntax error at byte 7: expected TABLE or INDEX after CREATE, found `OR`"},
      {"CREATE TEMP TABLE t (a INT)",
       "syntax error at byte 7: expected TABLE or INDEX after CREATE, found `TEMP`"},
      {"CREATE EXTENSION pgcrypto",
       "syntax error at byte 7: expected TABLE or INDEX after CREATE, found `EXTENSION`"},
      {"CREATE \"TABLE\" t (a INT)",
       "syntax error at byte 7: expected TABLE or INDEX after CREATE, found `\"TABLE\"`"},
      {"CREATE",
       "syntax error at byte 6: expected TABLE or INDEX after CREATE, found `end of "
       "statement`"},
      {"CREATE SCHEMA s AUTHORIZATION bob",
       "unsupported: CREATE SCHEMA ... AUTHORIZATION: there are no roles; the process that opened "
       "the file is the only user"},
      {"CREATE SCHEMA s x",
       "syntax error at byte 16: one statement per call; the text continues "
       "after the first"},
      {"CREATE SCHEMA a.b.c",
       "unsupported: a three-part name: a file is one database, so a name is `table` or "
       "`schema.table`"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;

  EXPECT_EQ(debug_text(*parse("CREATE SCHEMA IF NOT EXISTS s")),
            "CreateSchema(CreateSchemaStatement { name: \"s\", if_not_exists: true })");
  EXPECT_EQ(debug_text(*parse("create schema \"My Schema\";")),
            "CreateSchema(CreateSchemaStatement { name: \"My Schema\", if_not_exists: false })");
}

}  // namespace create_table_test
}  // namespace zorvial::lang
