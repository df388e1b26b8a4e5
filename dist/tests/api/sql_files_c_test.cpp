// Every data file of lang/tests/sql run through the exported SQL calls, in single mode and in
// service mode, against the expectations the engine-level driver checks (sql_record_run.h):
//   statement  zorvial_execute; when it refuses a statement for answering rows or a plan, the
//              call its refusal names (zorvial_query, zorvial_explain) runs it instead, as a
//              host would, and must succeed or fail as the record says; a statement with
//              several `params:` lists is prepared once (zorvial_prepare) and run with each
//              (zorvial_stmt_execute);
//   query      zorvial_query; zorvial_query_open paged by 1, 7 and 4096, the pages joined; and
//              zorvial_prepare with zorvial_stmt_query run twice (compiled, then rebound): every
//              road must answer the record's rows, or its error;
//   explain    zorvial_explain;
//   restart    zorvial_close, then an open of the same directory in the same mode.
// An error is the text of zorvial_last_error().
//
// The rows a record compares are the compact JSON texts of the answer's row objects: the engine
// driver builds them with row_json from the answer's columns and values, the C calls answer the
// same objects (members in byte order of their names, Missing left out, floats with a fraction,
// NaN and the infinities as null, row identities as "collection:sequence"), so the texts compare
// unchanged. What the JSON cannot show is the column list itself: its order, a name given twice
// (one member, the later value) and a column whose every value is Missing. So where the engine
// driver compares the answer's columns with the record's, the C road checks only that each row's
// member names are among the record's columns.
//
// A query cursor pages row SELECTs, catalog listings and edge-table queries, and refuses an
// aggregate before running it. That refusal is taken for an aggregate only: the statement's
// EXPLAIN text (zorvial_explain) must be an aggregate's, which opens with its `shape:` line.
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/testing/temp_dir.h"
#include "dist/api/zorvial.h"
#include "lang/tests/statement/sql_files.h"
#include "lang/tests/statement/sql_record_run.h"

namespace zorvial::dist::testing {
namespace sql_files_c_test {

using lang::testing::SqlAnswer;
using lang::testing::SqlDone;
using lang::testing::SqlFailed;
using lang::testing::SqlPlanText;
using lang::testing::SqlRecord;
using lang::testing::SqlRows;

enum class Mode { Single, Service };

void PrintTo(Mode mode, std::ostream* out) {
  *out << (mode == Mode::Single ? "single" : "service");
}

// A small page cache, as the engine-level driver uses: many files run in one test binary. The
// service open takes no configuration.
constexpr const char* kSingleConfig = R"({"budget_bytes":4194304})";

constexpr uint64_t kPageSizes[] = {1, 7, 4096};

constexpr std::string_view kNotPaged =
    "unsupported: this statement is not a row SELECT and pages no rows";

// The text of an answer the library handed out, which is then freed.
std::string take(char* answer) {
  std::string text(answer);
  zorvial_string_free(answer);
  return text;
}

// The failure a call just reported: its last error's message.
SqlAnswer failed(std::string road) {
  if (zorvial_last_error_code() == ZORVIAL_OK) return {std::move(road), SqlDone{"NULL, code 0"}};
  char* message = zorvial_last_error();
  return {std::move(road), SqlFailed{message == nullptr ? "(no message)" : take(message)}};
}

// The row objects of a JSON array answer, each as its compact text; what is wrong otherwise,
// a text not in the compact form of the JSON answers included.
std::expected<std::vector<std::string>, std::string> row_objects(const std::string& text) {
  auto parsed = engine::parse_json_text(text);
  if (!parsed || !parsed->is_array()) return std::unexpected("not a JSON array: " + text);
  if (engine::to_json_text(*parsed) != text) return std::unexpected("not compact JSON: " + text);
  std::vector<std::string> rows;
  for (const auto& row : parsed->as_array()) {
    if (!row.is_object()) return std::unexpected("an element is not an object: " + text);
    rows.push_back(engine::to_json_text(row));
  }
  return rows;
}

// The rows answer of a call that answers a JSON array or NULL.
SqlAnswer rows_answer(std::string road, char* answer) {
  if (answer == nullptr) return failed(std::move(road));
  auto rows = row_objects(take(answer));
  if (!rows) return {std::move(road), SqlDone{rows.error()}};
  return {std::move(road), SqlRows{std::nullopt, std::move(*rows)}};
}

bool starts_and_ends(std::string_view text, std::string_view start, std::string_view end) {
  return text.size() >= start.size() + end.size() && text.starts_with(start) && text.ends_with(end);
}

class CRoad final : public lang::testing::SqlRoad {
 public:
  explicit CRoad(Mode mode) : mode_(mode), dir_("sqlc"), path_(dir_.sub("db")) { open(); }
  ~CRoad() override { zorvial_close(db_); }
  CRoad(const CRoad&) = delete;
  CRoad& operator=(const CRoad&) = delete;

  void restart() override {
    zorvial_close(db_);
    open();
  }

  std::vector<SqlAnswer> answer(const SqlRecord& record) override {
    if (db_ == nullptr) return {{"open", SqlFailed{open_error_}}};
    const char* sql = record.sql.c_str();
    const char* params = record.params ? record.params->c_str() : nullptr;
    switch (record.kind) {
      case SqlRecord::Kind::StatementOk:
      case SqlRecord::Kind::StatementError:
        if (!record.reruns.empty()) return execute_prepared(sql, params, record.reruns);
        return {execute(sql, params)};
      case SqlRecord::Kind::Explain:
        return {explain(sql, params)};
      case SqlRecord::Kind::Query:
      case SqlRecord::Kind::QueryError:
        return query(sql, params);
      case SqlRecord::Kind::Restart:
        break;
    }
    return {};
  }

 private:
  void open() {
    db_ = mode_ == Mode::Single ? zorvial_open_with_config(path_.c_str(), kSingleConfig)
                                : zorvial_open_service(path_.c_str());
    open_error_.clear();
    if (db_ == nullptr) {
      char* message = zorvial_last_error();
      open_error_ = "the open failed: " + (message == nullptr ? std::string() : take(message));
      ADD_FAILURE() << open_error_;
    }
  }

  SqlAnswer execute(const char* sql, const char* params) {
    const int64_t written = zorvial_execute(db_, sql, params);
    if (written >= 0)
      return {"zorvial_execute", SqlDone{"Written(" + std::to_string(written) + ")"}};
    SqlAnswer answer = failed("zorvial_execute");
    const auto* refusal = std::get_if<SqlFailed>(&answer.value);
    if (refusal == nullptr) return answer;
    constexpr std::string_view kCall = "zorvial_execute on `";
    if (starts_and_ends(
            refusal->message, kCall,
            "` refused: the statement returns rows: use zorvial_query or zorvial_query_open")) {
      return rows_answer("zorvial_execute refused, then zorvial_query",
                         zorvial_query(db_, sql, params));
    }
    if (starts_and_ends(refusal->message, kCall,
                        "` refused: an EXPLAIN returns a plan: use zorvial_explain")) {
      SqlAnswer explained = explain(sql, params);
      explained.road = "zorvial_execute refused, then zorvial_explain";
      return explained;
    }
    return answer;
  }

  // One statement handle run with `params`, then with each of `reruns`.
  std::vector<SqlAnswer> execute_prepared(const char* sql, const char* params,
                                          const std::vector<std::string>& reruns) {
    zorvial_stmt* stmt = zorvial_prepare(db_, sql);
    if (stmt == nullptr) return {failed("zorvial_prepare")};
    std::vector<SqlAnswer> answers;
    for (size_t run = 0; run <= reruns.size(); ++run) {
      const char* list = run == 0 ? params : reruns[run - 1].c_str();
      const std::string road = "zorvial_stmt_execute, run " + std::to_string(run + 1);
      const int64_t written = zorvial_stmt_execute(stmt, list);
      answers.push_back(written >= 0
                            ? SqlAnswer{road, SqlDone{"Written(" + std::to_string(written) + ")"}}
                            : failed(road));
    }
    zorvial_stmt_free(stmt);
    return answers;
  }

  SqlAnswer explain(const char* sql, const char* params) {
    char* text = zorvial_explain(db_, sql, params);
    if (text == nullptr) return failed("zorvial_explain");
    return {"zorvial_explain", SqlPlanText{take(text)}};
  }

  std::vector<SqlAnswer> query(const char* sql, const char* params) {
    std::vector<SqlAnswer> answers;
    answers.push_back(rows_answer("zorvial_query", zorvial_query(db_, sql, params)));
    std::optional<bool> aggregate;
    for (const uint64_t page_size : kPageSizes) {
      SqlAnswer paged = cursor(sql, params, page_size);
      const auto* refusal = std::get_if<SqlFailed>(&paged.value);
      if (refusal != nullptr && refusal->message == kNotPaged) {
        if (!aggregate) aggregate = is_aggregate(sql, params);
        if (*aggregate) continue;
      }
      answers.push_back(std::move(paged));
    }
    zorvial_stmt* stmt = zorvial_prepare(db_, sql);
    if (stmt == nullptr) {
      answers.push_back(failed("zorvial_prepare"));
      return answers;
    }
    answers.push_back(rows_answer("zorvial_stmt_query", zorvial_stmt_query(stmt, params)));
    answers.push_back(
        rows_answer("zorvial_stmt_query, second run", zorvial_stmt_query(stmt, params)));
    zorvial_stmt_free(stmt);
    return answers;
  }

  // The rows of a query cursor's pages, joined; every page but the last must be full.
  SqlAnswer cursor(const char* sql, const char* params, uint64_t page_size) {
    const std::string road = "zorvial_query_open, page size " + std::to_string(page_size);
    zorvial_cursor* rows_cursor = zorvial_query_open(db_, sql, params, page_size);
    if (rows_cursor == nullptr) return failed(road);
    SqlRows rows;
    std::string pages;
    bool after_short_page = false;
    std::optional<SqlAnswer> wrong;
    while (char* page = zorvial_query_next(rows_cursor)) {
      auto page_rows = row_objects(take(page));
      if (!page_rows) {
        wrong = SqlAnswer{road, SqlDone{page_rows.error()}};
        break;
      }
      pages += (pages.empty() ? "" : ", ") + std::to_string(page_rows->size());
      if (page_rows->empty() || page_rows->size() > page_size || after_short_page) {
        wrong = SqlAnswer{road, SqlDone{"pages of " + pages + " rows"}};
        break;
      }
      after_short_page = page_rows->size() < page_size;
      rows.rows.insert(rows.rows.end(), page_rows->begin(), page_rows->end());
    }
    if (!wrong && zorvial_last_error_code() != ZORVIAL_OK) wrong = failed(road + ", a page");
    zorvial_query_close(rows_cursor);
    if (wrong) return *std::move(wrong);
    return {road, std::move(rows)};
  }

  bool is_aggregate(const char* sql, const char* params) {
    char* text = zorvial_explain(db_, sql, params);
    return text != nullptr && take(text).starts_with("shape: ");
  }

  Mode mode_;
  kernel::testing::TempDir dir_;
  std::string path_;
  zorvial_db* db_ = nullptr;
  std::string open_error_;
};

using FileInMode = std::tuple<std::string, Mode>;

class SqlFileThroughC : public ::testing::TestWithParam<FileInMode> {};

TEST_P(SqlFileThroughC, RunsAsWritten) {
  const auto& [file, mode] = GetParam();
  auto records = lang::testing::read_sql_file(file);
  ASSERT_TRUE(records) << records.error();
  CRoad road(mode);
  for (const auto& mismatch : lang::testing::run_sql_records(road, *records, file)) {
    ADD_FAILURE() << mismatch;
  }
}

std::string file_in_mode_name(const ::testing::TestParamInfo<FileInMode>& info) {
  const auto& [file, mode] = info.param;
  return lang::testing::sql_file_test_name(file) + (mode == Mode::Single ? "_single" : "_service");
}

INSTANTIATE_TEST_SUITE_P(Files, SqlFileThroughC,
                         ::testing::Combine(::testing::ValuesIn(lang::testing::sql_file_names()),
                                            ::testing::Values(Mode::Single, Mode::Service)),
                         file_in_mode_name);

}  // namespace sql_files_c_test
}  // namespace zorvial::dist::testing
