#include "lang/tests/statement/sql_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "lang/tests/statement/sql_files.h"
#include "lang/tests/statement/sql_record_run.h"
#include "lang/tests/statement/sql_script_run.h"

namespace zorvial::lang::testing {
namespace sql_records_test {

TEST(SqlRecords, ReadsEveryRecordKind) {
  const char* text =
      "# a comment\n"
      "statement ok\n"
      "CREATE TABLE t (a int)\n"
      "\n"
      "statement error unsupported: *\n"
      "params: [1, \"x\"]\n"
      "INSERT INTO t VALUES\n"
      "  ($1, $2)\n"
      "\n"
      "\n"
      "query error engine: Failed\n"
      "SELECT a FROM t\n"
      "\n"
      "restart\n"
      "\n"
      "query a  b rowsort\n"
      "SELECT a, b\n"
      "# inside a record\n"
      "FROM t\n"
      "----\n"
      "{\"a\": 1}\n"
      "{\"b\":2}\n"
      "\n"
      "query a\n"
      "SELECT a FROM t\n"
      "----\n";
  auto records = read_sql_records(text);
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->size(), 6u);
  const auto& r = *records;
  EXPECT_EQ(r[0].kind, SqlRecord::Kind::StatementOk);
  EXPECT_EQ(r[0].line, 2u);
  EXPECT_EQ(r[0].sql, "CREATE TABLE t (a int)");
  EXPECT_EQ(r[1].kind, SqlRecord::Kind::StatementError);
  EXPECT_EQ(r[1].error, "unsupported: *");
  EXPECT_EQ(r[1].params, "[1, \"x\"]");
  EXPECT_EQ(r[1].sql, "INSERT INTO t VALUES\n  ($1, $2)");
  EXPECT_EQ(r[2].kind, SqlRecord::Kind::QueryError);
  EXPECT_EQ(r[2].line, 11u);
  EXPECT_EQ(r[2].error, "engine: Failed");
  EXPECT_EQ(r[3].kind, SqlRecord::Kind::Restart);
  EXPECT_EQ(r[4].kind, SqlRecord::Kind::Query);
  EXPECT_EQ(r[4].columns, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(r[4].rowsort);
  EXPECT_EQ(r[4].sql, "SELECT a, b\nFROM t");
  EXPECT_EQ(r[4].rows, (std::vector<std::string>{"{\"a\": 1}", "{\"b\":2}"}));
  EXPECT_FALSE(r[5].rowsort);
  EXPECT_TRUE(r[5].rows.empty());
}

TEST(SqlRecords, MalformedRecordsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"statement maybe\nSELECT 1\n", "line 1: unknown record `statement maybe`"},
      {"statement ok\n", "line 1: the record has no SQL"},
      {"\n\nstatement error\nSELECT 1\n", "line 3: expected an error text"},
      {"query a\nSELECT 1\n", "line 1: a query's rows follow `----`"},
      {"query\nSELECT 1\n----\n", "line 1: a query names its columns"},
      {"statement ok\nSELECT 1\n----\n", "line 3: only a query or an explain has `----`"},
      {"explain\nSELECT 1\n", "line 1: an explain's lines follow `----`"},
      {"explain\nSELECT 1\n----\n", "line 1: an explain's lines follow `----`"},
      {"restart\nSELECT 1\n", "line 1: restart takes no SQL"},
  };
  for (const auto& c : cases) {
    auto records = read_sql_records(c.text);
    ASSERT_FALSE(records) << c.text;
    EXPECT_EQ(records.error(), c.error) << c.text;
  }
}

TEST(SqlRecords, AFinalStarMatchesAnyRest) {
  EXPECT_TRUE(expected_text_matches("engine: x", "engine: x"));
  EXPECT_FALSE(expected_text_matches("engine: x", "engine: xy"));
  EXPECT_TRUE(expected_text_matches("engine: *", "engine: xy"));
  EXPECT_TRUE(expected_text_matches("engine: x*", "engine: x"));
  EXPECT_FALSE(expected_text_matches("engine: y*", "engine: x"));
  // Only a final star is a wildcard.
  EXPECT_FALSE(expected_text_matches("a*b", "axb"));
}

TEST(SqlRecords, AnExplainRecordKeepsItsLinesAsWritten) {
  auto records = read_sql_records(
      "explain\n"
      "params: [1]\n"
      "EXPLAIN SELECT a\n"
      "FROM t WHERE a = $1\n"
      "----\n"
      "driver: Entities\n"
      "  walks: every row\n"
      "range rewrites: \r\n"
      "*\n");
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->size(), 1u);
  const SqlRecord& r = records->front();
  EXPECT_EQ(r.kind, SqlRecord::Kind::Explain);
  EXPECT_EQ(r.params, "[1]");
  EXPECT_EQ(r.sql, "EXPLAIN SELECT a\nFROM t WHERE a = $1");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"driver: Entities", "  walks: every row",
                                               "range rewrites: ", "*"}));
  EXPECT_TRUE(r.rows.empty());
}

TEST(SqlRecords, AnExplainTextMatchesLineByLine) {
  using Lines = std::vector<std::string>;
  struct Case {
    Lines expected;
    const char* actual;
    bool matches;
  };
  const Case cases[] = {
      {{"a", "  b"}, "a\n  b\n", true},
      // Every line ends with a line feed, the last one too.
      {{"a", "  b"}, "a\n  b", false},
      // Blanks at either end of a line count.
      {{"a", "b"}, "a\n  b\n", false},
      {{"range rewrites: "}, "range rewrites:\n", false},
      {{"range rewrites:"}, "range rewrites: \n", false},
      // The same number of lines.
      {{"a"}, "a\nb\n", false},
      {{"a", "b"}, "a\n", false},
      // A final `*` line matches any rest, none included, with or without a line feed.
      {{"a", "*"}, "a\n", true},
      {{"a", "*"}, "a\nb\nc", true},
      {{"*"}, "", true},
      {{"a", "*"}, "b\nc\n", false},
      // A line ending in `*` matches one line by its start; a `*` line inside matches one line.
      {{"pool accesses (process total): *", "notice: n"},
       "pool accesses (process total): 812\nnotice: n\n",
       true},
      {{"pool: *", "x"}, "pool: 1\ny\n", false},
      {{"*", "b"}, "a\nb\n", true},
      {{"*", "b"}, "b\n", false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& line : c.expected) shown += "[" + line + "]";
    EXPECT_EQ(explain_text_matches(c.expected, c.actual), c.matches)
        << shown << " against " << c.actual;
  }
}

TEST(SqlRecords, AnExplainRecordTakesOnlyWhatTheExplainCallTakes) {
  auto records = read_sql_records(
      "statement ok\nCREATE TABLE t (a int)\n\n"
      "statement ok\nINSERT INTO t (_key, a) VALUES ('k1', 1), ('k2', 2)\n\n"
      "explain\nINSERT INTO t (_key, a) VALUES ('k3', 3)\n----\n*\n\n"
      "explain\nDELETE FROM t WHERE a = 1\n----\n*\n\n"
      "explain\nEXPLAIN DROP TABLE t\n----\n*\n\n"
      "explain\nEXPLAIN DELETE FROM t WHERE a = 1\n----\nDELETE FROM t\n*\n\n"
      "explain\nEXPLAIN DELETE FROM t WHERE a = 1\n----\nDELETE FROM x\n*\n\n"
      "query a rowsort\nSELECT a FROM t\n----\n{\"a\": 1}\n{\"a\": 2}\n");
  ASSERT_TRUE(records) << records.error();
  SqlSession session;
  auto mismatches = run_sql_records(session, *records, "t.sql");
  const std::string refused =
      "  expected: EXPLAIN text:\n    *\n  actual:   error: unsupported: zorvial_explain "
      "RUNS the statement to explain it, so it takes a SELECT or an aggregate. A DROP TABLE or a "
      "predicated UPDATE/DELETE is explained WITHOUT being run: `EXPLAIN <statement>` through "
      "zorvial_explain, which prepares and describes it.";
  ASSERT_EQ(mismatches.size(), 3u);
  EXPECT_EQ(mismatches[0], "t.sql:7:\n  INSERT INTO t (_key, a) VALUES ('k3', 3)\n" + refused);
  EXPECT_EQ(mismatches[1], "t.sql:12:\n  DELETE FROM t WHERE a = 1\n" + refused);
  EXPECT_TRUE(
      mismatches[2].starts_with("t.sql:28:\n  EXPLAIN DELETE FROM t WHERE a = 1\n"
                                "  expected: EXPLAIN text:\n    DELETE FROM x\n    *\n"
                                "  actual:   EXPLAIN text:\n    DELETE FROM t\n"))
      << mismatches[2];
}

TEST(SqlRecords, TheRunReportsEachMismatchWithItsLineAndBothTexts) {
  auto records = read_sql_records(
      "query search_path\nSHOW search_path\n----\n{\"search_path\": \"nope\"}\n\n"
      "statement error syntax*\nSHOW search_path\n\n"
      "query error syntax error at byte 0: *\nSELEC 1\n\n"
      "statement ok\nSELEC 1\n");
  ASSERT_TRUE(records) << records.error();
  SqlSession session;
  auto mismatches = run_sql_records(session, *records, "t.sql");
  ASSERT_EQ(mismatches.size(), 3u);
  EXPECT_TRUE(
      mismatches[0].starts_with("t.sql:1:\n  SHOW search_path\n  expected: columns "
                                "search_path; rows:\n    {\"search_path\":\"nope\"}\n"
                                "  actual:   columns search_path; rows:\n"))
      << mismatches[0];
  EXPECT_TRUE(
      mismatches[1].starts_with("t.sql:6:\n  SHOW search_path\n  expected: error: "
                                "syntax*\n  actual:   columns search_path"))
      << mismatches[1];
  EXPECT_TRUE(
      mismatches[2].starts_with("t.sql:12:\n  SELEC 1\n  expected: success\n  actual:   "
                                "error: syntax error at byte 0: "))
      << mismatches[2];
}

// A road that sees only row objects: it answers each query record with the record's own rows,
// and fails it once more. Each answer is compared on its own and named in its mismatch, and a
// row's members must be among the record's columns (a Missing one left out).
class EchoRoad final : public SqlRoad {
 public:
  void restart() override {}
  std::vector<SqlAnswer> answer(const SqlRecord& record) override {
    SqlRows rows;
    for (const auto& line : record.rows) {
      rows.rows.push_back(engine::to_json_text(*engine::parse_json_text(line)));
    }
    return {{"echo", std::move(rows)}, {"failed", SqlFailed{"engine: Failed"}}};
  }
};

TEST(SqlRecords, EachAnswerOfARoadIsComparedAndNamed) {
  auto records = read_sql_records(
      "query a b\nSELECT a, b FROM t\n----\n{\"a\": 1}\n\n"
      "query a\nSELECT a FROM t\n----\n{\"a\": 1, \"c\": 2}\n");
  ASSERT_TRUE(records) << records.error();
  EchoRoad road;
  auto mismatches = run_sql_records(road, *records, "t.sql");
  ASSERT_EQ(mismatches.size(), 3u);
  EXPECT_EQ(mismatches[0],
            "t.sql:1 (failed):\n  SELECT a, b FROM t\n  expected: columns a b; rows:\n    "
            "{\"a\":1}\n  actual:   error: engine: Failed");
  EXPECT_EQ(mismatches[1],
            "t.sql:6 (echo):\n  SELECT a FROM t\n  expected: columns a; rows:\n    "
            "{\"a\":1,\"c\":2}\n  actual:   rows:\n    {\"a\":1,\"c\":2}");
  EXPECT_TRUE(mismatches[2].starts_with("t.sql:6 (failed):\n")) << mismatches[2];
}

// An `include` record stands for the records of the file it names, read by the caller's reader,
// nested includes too; a record of an included file keeps its line there and names the file in
// a mismatch. A malformed include, an unreadable file, a fault inside an included file and a file
// that includes itself are refused with the line of the include.
TEST(SqlRecords, AnIncludeReadsTheNamedFilesRecordsInPlace) {
  const std::map<std::string, std::string, std::less<>> files = {
      {"fixtures/a.sql", "statement ok\nCREATE TABLE a (x INT)\n\ninclude fixtures/b.sql\n"},
      {"fixtures/b.sql", "# b\nquery x\nSELECT x FROM a\n----\n{\"x\": 1}\n"},
      {"fixtures/bad.sql", "statement ok\nSELECT 1\n\nquery\nSELECT 1\n----\n"},
      {"fixtures/self.sql", "include fixtures/self.sql\n"},
  };
  const SqlIncludeReader reader =
      [&](std::string_view name) -> std::expected<std::string, std::string> {
    auto found = files.find(name);
    if (found == files.end()) return std::unexpected("cannot read " + std::string(name));
    return found->second;
  };
  auto records =
      read_sql_records("statement ok\nSELECT 0\n\ninclude fixtures/a.sql\n\nrestart\n", reader);
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->size(), 4u);
  const auto& r = *records;
  EXPECT_EQ(r[0].sql, "SELECT 0");
  EXPECT_EQ(r[0].file, "");
  EXPECT_EQ(r[1].sql, "CREATE TABLE a (x INT)");
  EXPECT_EQ(r[1].file, "fixtures/a.sql");
  EXPECT_EQ(r[1].line, 1u);
  EXPECT_EQ(r[2].kind, SqlRecord::Kind::Query);
  EXPECT_EQ(r[2].file, "fixtures/b.sql");
  EXPECT_EQ(r[2].line, 2u);
  EXPECT_EQ(r[3].kind, SqlRecord::Kind::Restart);
  EXPECT_EQ(r[3].file, "");

  EchoRoad road;
  auto mismatches = run_sql_records(road, *records, "t.sql");
  // The road fails every record once: each mismatch names the file its record was read from.
  ASSERT_EQ(mismatches.size(), 3u);
  EXPECT_TRUE(mismatches[0].starts_with("t.sql:1 (failed):\n")) << mismatches[0];
  EXPECT_TRUE(mismatches[1].starts_with("fixtures/a.sql:1 (failed):\n")) << mismatches[1];
  EXPECT_TRUE(mismatches[2].starts_with("fixtures/b.sql:2 (failed):\n")) << mismatches[2];

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"include\n", "line 1: an include names a file"},
      {"include fixtures/b.sql\nSELECT 1\n", "line 1: include takes no SQL"},
      {"statement ok\nSELECT 1\n\ninclude fixtures/none.sql\n",
       "line 4: cannot read fixtures/none.sql"},
      {"include fixtures/bad.sql\n", "line 1: fixtures/bad.sql: line 4: a query names its columns"},
      {"include fixtures/self.sql\n",
       "line 1: fixtures/self.sql: line 1: fixtures/self.sql: line 1: fixtures/self.sql: line 1: "
       "fixtures/self.sql: line 1: fixtures/self.sql: line 1: fixtures/self.sql: line 1: "
       "fixtures/self.sql: line 1: fixtures/self.sql: line 1: includes nest deeper than 8 files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto refused = read_sql_records(c.text, reader);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
  }
  // Without a reader there is no folder to include from.
  auto alone = read_sql_records("include fixtures/a.sql\n");
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error(), "line 1: no file can be included here");
}

// The shared preambles under fixtures/ are included, never run as data files of their own.
TEST(SqlFiles, TheFixturesAreIncludedAndNotRunAsFiles) {
  const std::vector<std::string> names = sql_file_names();
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_EQ(name.find('/'), std::string::npos) << name;
  auto match = read_sql_file("gql_match.sql");
  ASSERT_TRUE(match) << match.error();
  EXPECT_TRUE(std::ranges::any_of(
      *match, [](const SqlRecord& record) { return record.file == "fixtures/person_graph.sql"; }));
}

}  // namespace sql_records_test
}  // namespace zorvial::lang::testing
