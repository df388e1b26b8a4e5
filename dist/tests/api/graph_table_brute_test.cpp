// MATCH bodies through the exported calls against the brute-force reference of the engine-level
// differential test (lang/tests/statement/gql_brute_model.h): each body's answer through
// zorvial_query and through query cursors paged by 1 and 8192 rows must be the reference's
// multiset (its sequence where the order is fixed), before and after indexes that give the
// bodies key, index and scan seeds. A single handle runs the first graph, a service handle the
// second.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "dist/tests/support/statement_fixture.h"
#include "lang/tests/statement/gql_brute_model.h"

namespace zorvial::dist::testing {
namespace graph_table_brute_test {

using namespace lang::testing::gql_brute;

// One row object as the reference writes a row: the values of `columns` in order, as
// RowValue::describe writes them.
Row row_of(const engine::JsonValue& object, const std::vector<std::string>& columns) {
  Row row;
  for (const std::string& name : columns) {
    const engine::JsonValue* value = object.is_object() ? object.find(name) : nullptr;
    if (value == nullptr) {
      row.push_back("missing " + name);
    } else if (value->is_null()) {
      row.push_back("Null");
    } else if (std::optional<int64_t> integer = value->to_i64(); integer && value->is_integer()) {
      row.push_back("Int(" + std::to_string(*integer) + ")");
    } else if (value->is_string()) {
      row.push_back("Text(\"" + std::string(value->as_string()) + "\")");
    } else {
      row.push_back("unexpected " + engine::to_json_text(*value));
    }
  }
  return row;
}

class GraphTableBrute : public StatementFixture {
 protected:
  // The calling thread's failure as the one row the reference never answers.
  static std::vector<Row> failure_rows() { return {{"error: " + failure_text()}}; }

  // Appends the rows of one JSON array answer; false (with `out` holding the failure) when the
  // text is no array of objects.
  static bool append_rows(const std::string& text, const std::vector<std::string>& columns,
                          std::vector<Row>& out) {
    auto parsed = engine::parse_json_text(text);
    if (!parsed || !parsed->is_array()) {
      out = {{"not a JSON array: " + text}};
      return false;
    }
    for (const engine::JsonValue& object : parsed->as_array())
      out.push_back(row_of(object, columns));
    return true;
  }

  std::vector<Row> through_query(const std::string& sql, const std::vector<std::string>& columns) {
    char* answer = zorvial_query(db(), sql.c_str(), nullptr);
    if (answer == nullptr) return failure_rows();
    std::vector<Row> rows;
    append_rows(take_text(answer), columns, rows);
    return rows;
  }

  // Every page of a cursor of `page_size` rows joined; a page holds at most that many rows.
  std::vector<Row> through_cursor(const std::string& sql, const std::vector<std::string>& columns,
                                  uint64_t page_size) {
    zorvial_cursor* cursor = zorvial_query_open(db(), sql.c_str(), nullptr, page_size);
    if (cursor == nullptr) return failure_rows();
    std::vector<Row> rows;
    for (;;) {
      char* page = zorvial_query_next(cursor);
      if (page == nullptr) {
        if (zorvial_last_error_code() != 0) rows = failure_rows();
        break;
      }
      const size_t before = rows.size();
      if (!append_rows(take_text(page), columns, rows)) break;
      if (rows.size() - before > page_size || rows.size() == before) {
        rows = {{"a page of " + std::to_string(rows.size() - before) + " rows"}};
        break;
      }
    }
    zorvial_query_close(cursor);
    return rows;
  }

  // zorvial_query's rows, then a cursor's paged by 1 and by 8192.
  bool check(const Body& body, const std::string& sql, const std::vector<Row>& expected) {
    const std::vector<std::string> columns = column_names(body);
    std::vector<Row> once = through_query(sql, columns);
    if (once.size() == 1 && once[0].size() == 1 &&
        once[0][0].starts_with("error: 3: unsupported: a label scan")) {
      // The cursor refuses as the one-shot call does.
      EXPECT_EQ(through_cursor(sql, columns, 1), once);
      return true;
    }
    expect_same(expected, once, body.ordered, "zorvial_query");
    expect_same(expected, through_cursor(sql, columns, 1), body.ordered, "pages of 1");
    expect_same(expected, through_cursor(sql, columns, 8192), body.ordered, "pages of 8192");
    return false;
  }

  void check_seed(uint64_t seed) {
    check_graph(
        seed, [&](const std::string& sql) { run(sql.c_str()); },
        [&](const Body& body, const std::string& sql, const std::vector<Row>& expected) {
          return check(body, sql, expected);
        });
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, GraphTableBrute, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Service" : "Single"; });

TEST_P(GraphTableBrute, BodiesAnswerWhatEveryAssignmentGives) {
  check_seed(seed_base() + (service() ? 2 : 1));
}

}  // namespace graph_table_brute_test
}  // namespace zorvial::dist::testing
