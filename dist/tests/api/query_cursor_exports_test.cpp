// The query cursor seen from inside: the pages of a finished result, the kinds that page no
// rows, and the plan that goes back to the handle's cache after a successful open.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dist/api/cursor_handle.h"
#include "dist/src/plans/handle_plans.h"
#include "dist/tests/support/statement_fixture.h"

namespace zorvial::dist::testing {
namespace query_cursor_exports_test {

// The number of row objects in a page's JSON array text.
size_t rows_in(const std::string& page) {
  if (page == "[]" || page == "NULL") return 0;
  size_t rows = 0;
  int depth = 0;
  for (char c : page) {
    if (c == '[' || c == '{') {
      if (c == '{' && depth == 1) ++rows;
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return rows;
}

class QueryCursorExports : public StatementFixture {
 protected:
  // Table t with rows k0 .. k9, n 0 .. 9.
  void make_ten() {
    run("CREATE TABLE t (n INT)");
    std::string insert = "INSERT INTO t (_key, n) VALUES ";
    for (int i = 0; i < 10; ++i) {
      if (i > 0) insert += ", ";
      insert += "('k" + std::to_string(i) + "', " + std::to_string(i) + ")";
    }
    run(insert.c_str());
  }
  // Every page of a cursor opened on `sql` with `page_size`, then the end's last error; the
  // cursor is closed.
  std::vector<std::string> pages(const char* sql, uint64_t page_size,
                                 const char* params = nullptr) {
    std::vector<std::string> out;
    zorvial_cursor* cursor = zorvial_query_open(db(), sql, params, page_size);
    if (cursor == nullptr) return {"NULL " + failure_text()};
    for (int guard = 0; guard < 100; ++guard) {
      std::string page = take_text(zorvial_query_next(cursor));
      out.push_back(page == "NULL" ? "NULL " + failure_text() : page);
      if (page == "NULL") break;
    }
    zorvial_query_close(cursor);
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, QueryCursorExports, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Service" : "Single"; });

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

TEST_P(QueryCursorExports, PagesSplitTheWholeResultThenEndWithCodeZero) {
  make_ten();
  const char* sql = "SELECT _key, n FROM t WHERE n >= $1 ORDER BY n";
  std::string whole = rows(sql, "[0]");
  ASSERT_EQ(rows_in(whole), 10u) << whole;
  struct Case {
    uint64_t page_size;
    std::vector<size_t> sizes;
  } cases[] = {{4, {4, 4, 2}}, {1, std::vector<size_t>(10, 1)}, {10, {10}}, {0, {10}}, {7, {7, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_size);
    std::vector<std::string> got = pages(sql, c.page_size, "[0]");
    ASSERT_EQ(got.size(), c.sizes.size() + 1);
    for (size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(rows_in(got[i]), c.sizes[i]) << got[i];
    EXPECT_EQ(got.back(), "NULL 0");
    EXPECT_EQ(joined(got), whole);
  }
  // A result without rows is a cursor whose first page is the end.
  EXPECT_EQ(pages(sql, 4, "[100]"), std::vector<std::string>{"NULL 0"});
  // The end stays the end.
  zorvial_cursor* cursor = zorvial_query_open(db(), sql, "[9]", 0);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(take_text(zorvial_query_next(cursor)), R"([{"_key":"k9","n":9}])");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(take_text(zorvial_query_next(cursor)), "NULL");
    EXPECT_EQ(failure_text(), "0");
  }
  zorvial_query_close(cursor);
}

TEST(QueryCursor, PageSizeZeroPagesBy4096) {
  QueryCursor cursor(std::vector<std::string>(4097, "{}"), 0);
  EXPECT_EQ(cursor.page_size(), kDefaultQueryPageSize);
  std::optional<std::string> first = cursor.next_page();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 2 + 4096 * 2 + 4095);
  EXPECT_EQ(cursor.next_page(), std::optional<std::string>("[{}]"));
  EXPECT_EQ(cursor.next_page(), std::nullopt);
  EXPECT_EQ(cursor.next_page(), std::nullopt);
}

TEST_P(QueryCursorExports, ACursorIsAFinishedResult) {
  make_ten();
  zorvial_cursor* cursor = zorvial_query_open(db(), "SELECT _key FROM t WHERE n >= 8", nullptr, 1);
  ASSERT_NE(cursor, nullptr) << failure_text();
  EXPECT_EQ(cursor->handle.reads_database(), false);
  std::string first = take_text(zorvial_query_next(cursor));
  // A row written after the open, and a dropped table, change nothing in the later pages.
  run("INSERT INTO t (_key, n) VALUES ('k10', 10)");
  run("DROP TABLE t");
  std::string second = take_text(zorvial_query_next(cursor));
  EXPECT_EQ(take_text(zorvial_query_next(cursor)), "NULL");
  EXPECT_EQ(failure_text(), "0");
  std::vector<std::string> seen = {first, second};
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{R"([{"_key":"k8"}])", R"([{"_key":"k9"}])"}));
  zorvial_query_close(cursor);
}

TEST_P(QueryCursorExports, StatementsThatPageNoRowsAreRefusedBeforeTheyRun) {
  make_ten();
  const std::string not_rows =
      "3: unsupported: this statement is not a row SELECT and pages no rows";
  struct Case {
    const char* sql;
    std::string failure;
  } cases[] = {
      {"SELECT count(*) AS c FROM t", not_rows},
      {"SELECT n, count(*) AS c FROM t GROUP BY n", not_rows},
      {"INSERT INTO t (_key, n) VALUES ('new', 11)", not_rows},
      {"UPDATE t SET n = 0 WHERE n >= 0", not_rows},
      {"EXPLAIN SELECT _key FROM t WHERE n = 1", not_rows},
      {"EXPLAIN SELECT count(*) AS c FROM t", not_rows},
      {"CREATE TABLE u (a TEXT)", not_rows},
      {"EXPLAIN SELECT name FROM db_tables",
       "3: unsupported: an EXPLAIN pages no rows: it is one text answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(zorvial_query_open(db(), c.sql, nullptr, 4), nullptr);
    EXPECT_EQ(failure_text(), c.failure);
  }
  // None of them ran.
  reopen();
  EXPECT_EQ(rows("SELECT count(*) AS c FROM t WHERE n >= 0"), R"([{"c":10}])");
  EXPECT_EQ(rows("SELECT _key FROM t WHERE n = 11"), "[]");
  EXPECT_EQ(rows("SELECT name FROM db_tables WHERE name = 'u'"), "[]");
}

TEST_P(QueryCursorExports, ASuccessfulOpenGivesThePlanBackToTheCache) {
  make_ten();
  HandlePlanCache& cache = plan_cache_of(handle());
  auto cached = [&](const std::string& text) {
    std::lock_guard lock(cache.mutex());
    std::vector<std::string> texts = cache.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  const std::string select = "SELECT _key FROM t WHERE n = $1";
  EXPECT_EQ(pages(select.c_str(), 0, "[3]"),
            (std::vector<std::string>{R"([{"_key":"k3"}])", "NULL 0"}));
  EXPECT_TRUE(cached(select));
  // The next open of the text takes the cached plan (the entry leaves while it runs) and
  // rebinds it; the answer follows the new parameter.
  EXPECT_EQ(pages(select.c_str(), 0, "[4]"),
            (std::vector<std::string>{R"([{"_key":"k4"}])", "NULL 0"}));
  EXPECT_TRUE(cached(select));
  // A zorvial_query of the same text under the same catalog generation finds it.
  {
    std::lock_guard lock(cache.mutex());
    uint64_t now = cache.generation().load();
    std::optional<lang::PreparedPlan> plan = cache.take(select, now);
    ASSERT_TRUE(plan);
    cache.insert(select, now, std::move(*plan));
  }
  // A catalog listing is computed at prepare: it never goes back. Nor does a failed open.
  const std::string listing = "SELECT name FROM db_tables";
  EXPECT_EQ(pages(listing.c_str(), 0), (std::vector<std::string>{R"([{"name":"t"}])", "NULL 0"}));
  EXPECT_FALSE(cached(listing));
  const std::string missing = "SELECT _key FROM nowhere";
  EXPECT_EQ(zorvial_query_open(db(), missing.c_str(), nullptr, 0), nullptr);
  EXPECT_NE(zorvial_last_error_code(), 0u);
  EXPECT_FALSE(cached(missing));
}

TEST_P(QueryCursorExports, NullHandlesAndBadArgumentsAnswerInTheFrameOrder) {
  EXPECT_EQ(zorvial_query_open(nullptr, nullptr, "[", 0), nullptr);
  EXPECT_EQ(failure_text(), "5: `db` is NULL");
  EXPECT_EQ(zorvial_query_open(db(), nullptr, "[", 0), nullptr);
  EXPECT_EQ(failure_text(), "5: `sql` is NULL; it is required");
  EXPECT_EQ(zorvial_query_open(db(), "SELECT \xff", "[", 0), nullptr);
  EXPECT_EQ(failure_text(), "5: `sql` is not valid UTF-8");
  EXPECT_EQ(zorvial_query_open(db(), "SELECT 1 AS one", "[1,]", 0), nullptr);
  EXPECT_EQ(failure_text(), "5: `params` is not JSON: expected a JSON value at line 1 column 4");
  EXPECT_EQ(take_text(zorvial_query_next(nullptr)), "NULL");
  EXPECT_EQ(failure_text(), "5: `scan` is NULL");
  // The release leaves the last error alone.
  zorvial_query_close(nullptr);
  EXPECT_EQ(failure_text(), "5: `scan` is NULL");
}

}  // namespace query_cursor_exports_test
}  // namespace zorvial::dist::testing
