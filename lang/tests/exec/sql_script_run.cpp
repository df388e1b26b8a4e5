/*
 * Runs parsed records one after another on a single session and gathers a text for each one whose
 * result differs from what it expects. run_sql_records feeds them to a RecordRun, which picks the
 * session call and the comparison by record kind. Comparisons append to one shared list instead of
 * stopping, so later records still run, on whatever state the earlier ones left in the session.
 * The list is moved out once the last record is done.
 */
#include "lang/tests/exec/sql_script_run.h"

#include <algorithm>

#include "core/engine/src/json/json_text.h"
#include "lang/src/compile/row/value/row_json.h"
#include "lang/tests/exec/sql_params.h"

namespace zorvial::lang::testing {

namespace {

// Every line brings its own leading line feed, so the result can directly follow a heading such as
// "rows:". An empty list gives a visible placeholder instead of nothing.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n    " + line;
  return lines.empty() ? std::string("\n    (no rows)") : text;
}

// The lines of `text`, each without its line feed; a last line without one is kept and marked.
std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      // "a\nb" gives "a" and "b (no line feed at the end)", while "a\n" gives just "a". The mark
      // makes a missing final line feed visible in a mismatch text.
      lines.push_back(std::string(text) + " (no line feed at the end)");
      break;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string columns_text(const std::vector<std::string>& columns) {
  std::string text;
  for (const auto& column : columns) text += (text.empty() ? "" : " ") + column;
  return text;
}

// Borrows the session and the characters of the file name, so both must outlive it.
class RecordRun {
 public:
  RecordRun(SqlSession& session, std::string_view file) : session_(session), file_(file) {}

  void run(const SqlRecord& record) {
    // A restart has no statement to run and nothing to compare, so it returns before parameters
    // are read.
    if (record.kind == SqlRecord::Kind::Restart) {
      session_.restart();
      return;
    }
    std::vector<ParamValue> params;
    if (record.params) {
      auto read = params_from_text(*record.params);
      // Unreadable parameters count as a mismatch of this record, and its statement is not run.
      if (!read) return mismatch(record, "valid params", "params: " + read.error());
      params = std::move(*read);
    }
    // EXPLAIN records use a session call of their own with a text result, so they branch off
    // before the statement would be run.
    if (record.kind == SqlRecord::Kind::Explain) {
      return compare_explain(record, session_.explain(record.sql, std::move(params)));
    }
    auto outcome = session_.run(record.sql, std::move(params));
    switch (record.kind) {
      case SqlRecord::Kind::StatementOk:
        if (!outcome) return mismatch(record, "success", "error: " + outcome.error().display());
        return;
      case SqlRecord::Kind::StatementError:
      case SqlRecord::Kind::QueryError:
        // An unexpected success is described in full, so the report shows what the statement
        // answered in place of the error.
        if (outcome) return mismatch(record, "error: " + record.error, describe_outcome(*outcome));
        if (!expected_text_matches(record.error, outcome.error().display())) {
          return mismatch(record, "error: " + record.error, "error: " + outcome.error().display());
        }
        return;
      case SqlRecord::Kind::Query:
        return compare_rows(record, outcome);
      // Both kinds have returned above; the cases are here to keep the switch complete.
      case SqlRecord::Kind::Explain:
      case SqlRecord::Kind::Restart:
        return;
    }
  }

  // Callable only on an expiring run, because it moves the list out and leaves the run without its
  // results.
  std::vector<std::string> mismatches() && { return std::move(mismatches_); }

 private:
  void compare_rows(const SqlRecord& record, const QlResult<StatementOutcome>& outcome) {
    std::vector<std::string> expected;
    for (const auto& line : record.rows) {
      auto parsed = engine::parse_json_text(line);
      if (!parsed) return mismatch(record, "a JSON row", line + ": " + parsed.error().display());
      // Expected rows are parsed and written again by the same writer as the actual rows, so
      // spacing in the data file does not matter: {"a": 1} and {"a":1} compare equal.
      expected.push_back(engine::to_json_text(*parsed));
    }
    // Built before any sorting, so the report shows the expected rows in the order of the data
    // file.
    const std::string want =
        "columns " + columns_text(record.columns) + "; rows:" + joined_lines(expected);
    if (!outcome) return mismatch(record, want, "error: " + outcome.error().display());
    const auto* rows = std::get_if<StatementOutcome::Rows>(&outcome->value);
    if (rows == nullptr) return mismatch(record, want, describe_outcome(*outcome));
    std::vector<std::string> actual = answer_json_lines(rows->answer);
    // Only the copy is sorted; the report keeps the rows in the order the query answered them.
    std::vector<std::string> compared_actual = actual;
    // Sorting both sides ignores row order but still counts duplicates: a, a, b does not match a,
    // b, b.
    if (record.rowsort) {
      std::sort(expected.begin(), expected.end());
      std::sort(compared_actual.begin(), compared_actual.end());
    }
    // Column names are compared in order even when the rows are sorted.
    if (rows->answer.columns != record.columns || compared_actual != expected) {
      mismatch(record, want,
               "columns " + columns_text(rows->answer.columns) + "; rows:" + joined_lines(actual));
    }
  }

  void compare_explain(const SqlRecord& record, const QlResult<std::string>& text) {
    const std::string want = "EXPLAIN text:" + joined_lines(record.lines);
    if (!text) return mismatch(record, want, "error: " + text.error().display());
    // The matcher gets the text whole; it is split into lines only for the report.
    if (!explain_text_matches(record.lines, *text)) {
      mismatch(record, want, "EXPLAIN text:" + joined_lines(text_lines(*text)));
    }
  }

  void mismatch(const SqlRecord& record, const std::string& expected, const std::string& actual) {
    mismatches_.push_back(std::string(file_) + ":" + std::to_string(record.line) + ":\n  " +
                          record.sql + "\n  expected: " + expected + "\n  actual:   " + actual);
  }

  SqlSession& session_;
  std::string_view file_;
  std::vector<std::string> mismatches_;
};

}  // namespace

std::vector<std::string> answer_json_lines(const RowAnswer& answer) {
  std::vector<std::string> lines;
  lines.reserve(answer.rows.size());
  for (const auto& row : answer.rows) {
    lines.push_back(engine::to_json_text(row_json(answer.columns, row.values)));
  }
  return lines;
}

// The last branch takes every alternative not named before it and reads its text member, so a new
// alternative without one does not compile.
std::string describe_outcome(const StatementOutcome& outcome) {
  return std::visit(
      [](const auto& value) -> std::string {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, StatementOutcome::Rows>) {
          return "columns " + columns_text(value.answer.columns) +
                 "; rows:" + joined_lines(answer_json_lines(value.answer));
        } else if constexpr (std::is_same_v<V, StatementOutcome::Written>) {
          return "Written(" + std::to_string(value.count) + ")";
        } else if constexpr (std::is_same_v<V, StatementOutcome::Plan>) {
          return "Plan(" + value.text + ")";
        } else {
          return "Message(" + value.text + ")";
        }
      },
      outcome.value);
}

std::vector<std::string> run_sql_records(SqlSession& session, const std::vector<SqlRecord>& records,
                                         std::string_view file) {
  RecordRun run(session, file);
  for (const auto& record : records) run.run(record);
  return std::move(run).mismatches();
}

}  // namespace zorvial::lang::testing
