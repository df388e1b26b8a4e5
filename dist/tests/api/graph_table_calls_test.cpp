// GRAPH_TABLE queries through the exported calls: the cursor against the one-shot answer, a
// prepared statement against a fresh query of the same values, the EXPLAIN text, and the codes
// of GQL failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dist/tests/support/statement_fixture.h"

namespace zorvial::dist::testing {
namespace graph_table_calls_test {

class GraphTableCalls : public StatementFixture {
 protected:
  // 30 people p00 .. p29 of age 0 .. 29, each knowing the next two.
  void make_people() {
    run("CREATE TABLE person (name TEXT, age BIGINT)");
    run("CREATE TABLE knows (src TEXT REFERENCES person, dst TEXT REFERENCES person, "
        "PRIMARY KEY (src, dst))");
    run("CREATE PROPERTY GRAPH g VERTEX TABLES (person) EDGE TABLES (knows SOURCE KEY (src) "
        "REFERENCES person DESTINATION KEY (dst) REFERENCES person)");
    std::string people = "INSERT INTO person (_key, name, age) VALUES ";
    std::string edges = "INSERT INTO knows (src, dst) VALUES ";
    for (int i = 0; i < kPeople; ++i) {
      if (i > 0) people += ", ";
      people += "('" + key(i) + "', 'n" + std::to_string(i) + "', " + std::to_string(i) + ")";
      for (int step : {1, 2}) {
        if (i + step >= kPeople) continue;
        if (edges.back() == ')') edges += ", ";
        edges += "('" + key(i) + "', '" + key(i + step) + "')";
      }
    }
    run(people.c_str());
    run(edges.c_str());
  }
  static std::string key(int i) { return (i < 10 ? "p0" : "p") + std::to_string(i); }

  // zorvial_query's answer, or "NULL {code}: {message}".
  std::string query(const std::string& sql, const char* params = nullptr) {
    std::string answer = take_text(zorvial_query(db(), sql.c_str(), params));
    return answer == "NULL" ? "NULL " + failure_text() : answer;
  }
  // Every page of a cursor on `sql`, then the end's "NULL {last error}"; or the failed open.
  std::vector<std::string> pages(const std::string& sql, uint64_t page_size,
                                 const char* params = nullptr) {
    zorvial_cursor* cursor = zorvial_query_open(db(), sql.c_str(), params, page_size);
    if (cursor == nullptr) return {"NULL " + failure_text()};
    std::vector<std::string> out;
    for (int guard = 0; guard < 200; ++guard) {
      std::string page = take_text(zorvial_query_next(cursor));
      out.push_back(page == "NULL" ? "NULL " + failure_text() : page);
      if (page == "NULL") break;
    }
    zorvial_query_close(cursor);
    return out;
  }

  static constexpr int kPeople = 30;
};

INSTANTIATE_TEST_SUITE_P(Modes, GraphTableCalls, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Service" : "Single"; });

// The number of row objects in an answer's JSON array text (members hold no braces here).
size_t objects_in(const std::string& answer) {
  size_t count = 0;
  for (char c : answer) count += c == '{' ? 1 : 0;
  return count;
}

// The pages joined into one array, as the one-shot answer writes it.
std::string joined(const std::vector<std::string>& pages) {
  std::string all = "[";
  for (const std::string& page : pages) {
    if (page.starts_with("NULL")) continue;
    if (all.size() > 1) all += ',';
    all += page.substr(1, page.size() - 2);
  }
  return all + "]";
}

TEST_P(GraphTableCalls, ACursorPagesTheRowsTheQueryAnswers) {
  make_people();
  const std::string sql =
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a.age >= $1)-[:knows]->(b) RETURN "
      "a._key AS a, b.age AS age ORDER BY a, age)";
  const std::string whole = query(sql, "[3]");
  // People 3 .. 27 know two each, person 28 one.
  ASSERT_EQ(objects_in(whole), 51u) << whole;
  EXPECT_TRUE(whole.starts_with(R"([{"a":"p03","age":4},{"a":"p03","age":5},)")) << whole;
  for (uint64_t page_size :
       {uint64_t{1}, uint64_t{7}, uint64_t{50}, uint64_t{4096}, uint64_t{8192}, uint64_t{0}}) {
    SCOPED_TRACE(page_size);
    const std::vector<std::string> got = pages(sql, page_size, "[3]");
    const uint64_t size = page_size == 0 ? 4096 : page_size;
    ASSERT_EQ(got.size(), (51 + size - 1) / size + 1);
    for (size_t page = 0; page + 1 < got.size(); ++page) {
      EXPECT_EQ(objects_in(got[page]), std::min<uint64_t>(size, 51 - page * size));
    }
    EXPECT_EQ(got.back(), "NULL 0");
    EXPECT_EQ(joined(got), whole);
  }
  // The page size is the binder's page, which holds at most 8192 rows.
  for (uint64_t page_size : {uint64_t{8193}, UINT64_MAX}) {
    SCOPED_TRACE(page_size);
    EXPECT_EQ(pages(sql, page_size, "[3]"),
              std::vector<std::string>{
                  R"(NULL 5: engine: InvalidInput("a GQL page holds 1..8192 rows"))"});
  }
  EXPECT_EQ(pages(sql, 3, "[100]"), std::vector<std::string>{"NULL 0"});
}

// The row objects of GQL values: dates and instants as text, lists as arrays, the later of two
// equal names, and a node and a list holding NaN refused.
TEST_P(GraphTableCalls, RowObjectsCarryGqlValues) {
  make_people();
  struct Case {
    const char* ret;
    const char* expected;
  };
  const Case cases[] = {
      {"CAST(-1 AS DATE) AS d", R"([{"d":"1969-12-31"}])"},
      {"CAST(0 AS TIMESTAMPTZ) AS t", R"([{"t":"1970-01-01T00:00:00Z"}])"},
      {"[1, 2.5] AS l, [] AS e, [1, NULL] AS n", R"([{"e":[],"l":[1.0,2.5],"n":[1,null]}])"},
      {"1 AS x, 2 AS x", R"([{"x":2}])"},
      {"[CAST('NaN' AS DOUBLE PRECISION)] AS l",
       "NULL 3: unsupported: column `l` holds NaN inside "
       "a list, which a JSON array cannot carry"},
      {"a AS a",
       "NULL 5: `a` is a node, which SQL cannot represent; return `a._key` or "
       "`ELEMENT_ID(a)` (SQLSTATE 42804)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ret);
    EXPECT_EQ(query(std::string("SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = "
                                "'p00') RETURN ") +
                    c.ret + ")"),
              c.expected);
  }
}

// A property graph's name and `base` in any letter case read the base graph; another name is a
// graph context, and one that holds no edge matches no hop, with no error.
TEST_P(GraphTableCalls, GraphNamesReadTheBaseGraphOrAContext) {
  make_people();
  auto hops = [&](const char* graph) {
    return query(std::string("SELECT * FROM GRAPH_TABLE (") + graph +
                 " MATCH (a:person WHERE a._key = 'p00')-[:knows]->(b) RETURN b._key AS k ORDER "
                 "BY k)");
  };
  const std::string base = R"([{"k":"p01"},{"k":"p02"}])";
  EXPECT_EQ(hops("g"), base);
  EXPECT_EQ(hops("base"), base);
  EXPECT_EQ(hops("BaSe"), base);
  EXPECT_EQ(hops("nowhere"), "[]");
}

// A prepared GQL statement rebinds in place after its first run and answers, for each new list
// of parameters, what a fresh query with those values written into its text answers.
TEST_P(GraphTableCalls, APreparedStatementAnswersAsAFreshQueryOfItsValues) {
  make_people();
  const std::string shape =
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a.age > {1})-[:knows]->(b) FILTER "
      "b.age < {2} RETURN a.name AS who, COUNT(b) AS n ORDER BY who LIMIT {3})";
  auto text = [&](const std::vector<std::string>& values) {
    std::string out = shape;
    for (size_t index = 0; index < values.size(); ++index) {
      const std::string mark = "{" + std::to_string(index + 1) + "}";
      out.replace(out.find(mark), mark.size(), values[index]);
    }
    return out;
  };
  zorvial_stmt* stmt = zorvial_prepare(db(), text({"$1", "$2", "$3"}).c_str());
  ASSERT_NE(stmt, nullptr) << failure_text();
  EXPECT_EQ(zorvial_stmt_rebindable(stmt), 2);
  const std::vector<std::vector<std::string>> runs = {{"10", "20", "100"},  {"0", "30", "3"},
                                                      {"25", "100", "100"}, {"29", "100", "5"},
                                                      {"-1", "5", "0"},     {"5", "9", "2"}};
  for (const auto& values : runs) {
    const std::string params = "[" + values[0] + "," + values[1] + "," + values[2] + "]";
    SCOPED_TRACE(params);
    const std::string fresh = query(text(values));
    EXPECT_FALSE(fresh.starts_with("NULL")) << fresh;
    EXPECT_EQ(take_text(zorvial_stmt_query(stmt, params.c_str())), fresh);
    EXPECT_EQ(zorvial_stmt_rebindable(stmt), 1);
  }
  EXPECT_EQ(query(text({"25", "100", "100"})),
            R"([{"n":2,"who":"n26"},{"n":2,"who":"n27"},{"n":1,"who":"n28"}])");
  zorvial_stmt_free(stmt);
}

// The lines of an EXPLAIN text but for the process-wide pool counter, which other statements
// move.
std::vector<std::string> steady_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.starts_with("pool accesses")) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST_P(GraphTableCalls, ExplainAnswersTheTextOfAQueryAndOfItsExplain) {
  make_people();
  const std::string sql =
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a.age >= $1)-[:knows]->(b) RETURN "
      "b._key AS k)";
  const std::string plain = take_text(zorvial_explain(db(), sql.c_str(), "[20]"));
  ASSERT_NE(plain, "NULL") << failure_text();
  EXPECT_TRUE(plain.starts_with("GQL plan over graph ")) << plain;
  // The run the text reports is the query's: people 20 .. 27 know two, 28 one.
  EXPECT_EQ(objects_in(query(sql, "[20]")), 17u);
  EXPECT_NE(plain.find("\nrows: 17 in 1 page(s)\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\nrebind: yes -- a GQL plan folds no parameter value"), std::string::npos)
      << plain;
  const std::string explained =
      take_text(zorvial_explain(db(), ("EXPLAIN " + sql).c_str(), "[20]"));
  ASSERT_NE(explained, "NULL") << failure_text();
  EXPECT_EQ(steady_lines(explained), steady_lines(plain));

  // The other calls refuse the EXPLAIN of a GQL query before it runs.
  EXPECT_EQ(query("EXPLAIN " + sql, "[20]"),
            "NULL 1: zorvial_query on `EXPLAIN " + sql +
                "` refused: an EXPLAIN returns a plan and not rows: use zorvial_explain");
  EXPECT_EQ(pages("EXPLAIN " + sql, 4, "[20]"),
            std::vector<std::string>{
                "NULL 3: unsupported: this statement is not a row SELECT and pages no rows"});
}

// Each road of a GRAPH_TABLE query answers a failure with its code: the one-shot query, the
// cursor and the prepared statement alike.
TEST_P(GraphTableCalls, FailuresAnswerTheirCodesOnEveryRoad) {
  make_people();
  struct Case {
    const char* sql;
    const char* params;
    std::string expected;  // "{code}: {message start}"
  };
  const Case cases[] = {
      // A construct of a later profile is refused.
      {"SELECT * FROM GRAPH_TABLE (g MATCH ALL SHORTEST (a:person)-[:knows]->+(b) RETURN "
       "b._key AS k)",
       nullptr, "1: refused: `ALL SHORTEST` is Tier 2"},
      // A path search whose inline predicate names a later variable is refused.
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'p01')((x)-[f:knows WHERE "
       "f.since = b.age]->(y)){1,3}(b) RETURN b._key AS k)",
       nullptr, "3: unsupported: an inline predicate written inside a quantifier names `b`"},
      // A path search whose walks never end is refused.
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->+(b) RETURN b._key AS k)", nullptr,
       "3: unsupported: an unbounded quantifier (`*`, `+`, `{m,}`) under WALK"},
      // A selective search cannot test a variable a later pattern binds.
      {"SELECT * FROM GRAPH_TABLE (g MATCH ANY SHORTEST (a:person WHERE a._key = 'p01')-[e:knows "
       "WHERE c.age > 1]->(b), (c:person WHERE c._key = 'p02') RETURN b._key AS k)",
       nullptr, "3: unsupported: an inline predicate of this path pattern names `c`"},
      // Evaluation errors carry their SQLSTATE.
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN 1 / 0 AS x)", nullptr,
       "5: division by zero (SQLSTATE 22012)"},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN ABS(-9223372036854775807 - 1) AS x)",
       nullptr, "5: bigint out of range (SQLSTATE 22003)"},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person RETURN a.age AS x)", nullptr,
       "5: syntax error at byte "},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.age AS x LIMIT $1)", "[-1]",
       "5: parameter: $1 is an OFFSET or LIMIT count: an integer from 0 to 9223372036854775807, "
       "not Int(-1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string once = query(c.sql, c.params);
    EXPECT_TRUE(once.starts_with("NULL " + c.expected)) << once;
    const std::vector<std::string> paged = pages(c.sql, 4, c.params);
    ASSERT_EQ(paged.size(), 1u);
    EXPECT_EQ(paged[0], once);
    zorvial_stmt* stmt = zorvial_prepare(db(), c.sql);
    if (stmt == nullptr) {
      EXPECT_EQ("NULL " + failure_text(), once);
      continue;
    }
    EXPECT_EQ(take_text(zorvial_stmt_query(stmt, c.params)), "NULL");
    EXPECT_EQ("NULL " + failure_text(), once);
    zorvial_stmt_free(stmt);
  }
}

// A cancel stops a GQL run with code 6: a service handle's zorvial_execute is the call the
// interrupt governs, and it runs a query before refusing its answer.
TEST_P(GraphTableCalls, ACancelStopsAGovernedRunWithCodeSix) {
  if (!service()) GTEST_SKIP() << "only a service handle has the interrupt";
  make_people();
  const char* sql =
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN b._key AS k)";
  ASSERT_EQ(zorvial_cancel(db()), 0);
  for (const std::string& text : {std::string(sql), "EXPLAIN " + std::string(sql)}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(zorvial_execute(db(), text.c_str(), nullptr), -1);
    EXPECT_EQ(failure_text(), "6: engine: Cancelled");
  }
  // The queries, the cursors and zorvial_explain run without the interrupt.
  EXPECT_EQ(objects_in(query(sql)), 57u);
  EXPECT_EQ(objects_in(joined(pages(sql, 5))), 57u);
  const std::string explained = take_text(zorvial_explain(db(), sql, nullptr));
  EXPECT_NE(explained.find("\nrows: 57 in 1 page(s)\n"), std::string::npos) << explained;
  EXPECT_EQ(zorvial_clear_interrupt(db()), 1);
}

// A cancel stops a GQL run over 100,000 rows, and the database is whole after it. The C
// interface has no row callback or page hook, and its interrupt is a latch, so the latch is
// raised before the call: the run meets it at its first checked step on any machine.
TEST_P(GraphTableCalls, ACancelledRunOverManyRowsLeavesTheDatabaseWhole) {
  if (!service()) GTEST_SKIP() << "only a service handle has the interrupt";
  constexpr int kRows = 100000;
  ASSERT_EQ(zorvial_create_collection(db(), "item", R"([{"name":"n","kind":"int"}])"), 1)
      << failure_text();
  for (int first = 0; first < kRows; first += 10000) {
    std::string batch = "[";
    for (int i = first; i < first + 10000; ++i) {
      if (i > first) batch += ',';
      batch += R"({"key":"i)" + std::to_string(i) + R"(","doc":{"n":)" + std::to_string(i) + "}}";
    }
    batch += ']';
    ASSERT_EQ(zorvial_put_many(db(), "item", batch.c_str()), 10000) << failure_text();
  }
  const char* scan = "SELECT * FROM GRAPH_TABLE (base MATCH (n:item) RETURN n._key AS k, n.n AS n)";
  const char* count = "SELECT * FROM GRAPH_TABLE (base MATCH (n:item) RETURN COUNT(*) AS c)";

  ASSERT_EQ(zorvial_cancel(db()), 0);
  EXPECT_EQ(zorvial_execute(db(), scan, nullptr), -1);
  EXPECT_EQ(failure_text(), "6: engine: Cancelled");
  EXPECT_EQ(zorvial_clear_interrupt(db()), 1);

  // Cleared, the same run goes to its end (and is refused for answering rows); every row is
  // there, and a write goes through.
  EXPECT_EQ(zorvial_execute(db(), scan, nullptr), -1);
  EXPECT_EQ(zorvial_last_error_code(), 1u) << failure_text();
  EXPECT_EQ(zorvial_count_rows(db(), "item"), kRows);
  EXPECT_EQ(query(count), R"([{"c":100000}])");
  EXPECT_EQ(zorvial_execute(db(), "INSERT INTO item (_key, n) VALUES ('late', 1)", nullptr), 1)
      << failure_text();
  reopen();
  EXPECT_EQ(zorvial_count_rows(db(), "item"), kRows + 1);
  EXPECT_EQ(query(count), R"([{"c":100001}])");
}

// A GQL run holds at most 8 MiB of sort keys: past that the run stops with the cap, code 6, and
// no answer is cut short.
TEST_P(GraphTableCalls, ASortPastItsCapAnswersCodeSix) {
  ASSERT_EQ(zorvial_create_collection(db(), "note", "[]"), 1) << failure_text();
  const std::string body(1 << 20, 'x');
  for (int i = 0; i < 9; ++i) {
    const std::string key = "k" + std::to_string(i);
    const std::string doc = "{\"body\":\"" + std::to_string(i) + body + "\"}";
    ASSERT_EQ(zorvial_put(db(), "note", key.c_str(), doc.c_str()), 0) << failure_text();
  }
  const std::string sql =
      "SELECT * FROM GRAPH_TABLE (base MATCH (n:note) RETURN n._key AS k ORDER BY n.body LIMIT $1)";
  // The two smallest keys are all a top-2 sort holds.
  EXPECT_EQ(query(sql, "[2]"), R"([{"k":"k0"},{"k":"k1"}])");
  const std::string capped = query(sql, "[9]");
  EXPECT_TRUE(capped.starts_with(
      "NULL 6: engine: BudgetExceeded { resource: SortBytes, limit: 8388608, attempted: "))
      << capped;
  EXPECT_EQ(pages(sql, 4, "[9]"), std::vector<std::string>{capped});
  zorvial_stmt* stmt = zorvial_prepare(db(), sql.c_str());
  ASSERT_NE(stmt, nullptr) << failure_text();
  EXPECT_EQ(take_text(zorvial_stmt_query(stmt, "[2]")), R"([{"k":"k0"},{"k":"k1"}])");
  EXPECT_EQ(take_text(zorvial_stmt_query(stmt, "[9]")), "NULL");
  EXPECT_EQ("NULL " + failure_text(), capped);
  zorvial_stmt_free(stmt);
}

// A path search whose need passes a fixed cap stops with code 6 naming the resource, on every
// road, and never ends as if its answer were whole; the same search needing less answers every
// row. One node with a loop is graph enough: a walk around it holds two queue entries per edge
// (a frame at each end of the quantified edge; 262,144 at most), and the selective search keeps
// two predecessor arcs per edge below its lower bound, each iteration count being a state of
// its own (104,857 at most). The enumerating search goes deepest first, so it has no row to
// hand out before the cap.
TEST_P(GraphTableCalls, APathSearchPastAFixedCapAnswersCodeSixAndNoPartOfItsRows) {
  run("CREATE TABLE c (n BIGINT)");
  run("CREATE TABLE t (src TEXT REFERENCES c, dst TEXT REFERENCES c)");
  run("CREATE PROPERTY GRAPH g VERTEX TABLES (c) EDGE TABLES (t SOURCE KEY (src) REFERENCES c "
      "DESTINATION KEY (dst) REFERENCES c)");
  run("INSERT INTO c (_key, n) VALUES ('s', 0)");
  run("INSERT INTO t (src, dst) VALUES ('s', 's')");
  struct Case {
    const char* capped;
    const char* resource;
    const char* whole;
    std::vector<int> lengths;  // the whole answer's
  };
  const Case cases[] = {
      {"SELECT * FROM GRAPH_TABLE (g MATCH p = (a WHERE a._key = 's')-[:t]->{1,140000}(b) RETURN "
       "PATH_LENGTH(p) AS n)",
       "QueueEntries, limit: 262144",
       "SELECT * FROM GRAPH_TABLE (g MATCH p = (a WHERE a._key = 's')-[:t]->{1,100000}(b) RETURN "
       "PATH_LENGTH(p) AS n)",
       {}},
      {"SELECT * FROM GRAPH_TABLE (g MATCH p = ANY SHORTEST (a WHERE a._key = 's')-[:t]->"
       "{60000,}(b) RETURN PATH_LENGTH(p) AS n)",
       "PredecessorArcs, limit: 104857",
       "SELECT * FROM GRAPH_TABLE (g MATCH p = ANY SHORTEST (a WHERE a._key = 's')-[:t]->"
       "{40000,}(b) RETURN PATH_LENGTH(p) AS n)",
       {40000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capped);
    const std::string capped = query(c.capped);
    EXPECT_TRUE(
        capped.starts_with(std::string("NULL 6: engine: BudgetExceeded { resource: ") + c.resource))
        << capped.substr(0, 200);
    EXPECT_EQ(pages(c.capped, 4096), std::vector<std::string>{capped});
    zorvial_stmt* stmt = zorvial_prepare(db(), c.capped);
    ASSERT_NE(stmt, nullptr) << failure_text();
    EXPECT_EQ(take_text(zorvial_stmt_query(stmt, nullptr)), "NULL");
    EXPECT_EQ("NULL " + failure_text(), capped);
    zorvial_stmt_free(stmt);

    const std::string whole = query(c.whole);
    std::vector<int> lengths;
    for (size_t at = whole.find("{\"n\":"); at != std::string::npos;
         at = whole.find("{\"n\":", at + 1))
      lengths.push_back(static_cast<int>(std::strtol(whole.c_str() + at + 5, nullptr, 10)));
    std::sort(lengths.begin(), lengths.end());
    std::vector<int> expected = c.lengths;
    if (expected.empty()) {
      // Every walk of 1 to 100,000 edges, once.
      for (int n = 1; n <= 100000; ++n) expected.push_back(n);
    }
    EXPECT_EQ(lengths, expected) << whole.substr(0, 200);
  }
}

}  // namespace graph_table_calls_test
}  // namespace zorvial::dist::testing
