/*
 * Runs records against a SqlRoad and gathers a text for each answer that differs from what its
 * record expects. `run_sql_records` feeds the records in order to one RecordRun, which asks the
 * road for its answers, compares each by the record's kind and appends to a single list. A
 * mismatch does not stop the run, so later records still execute, and the caller decides what a
 * non-empty list means.
 */
#include "lang/tests/statement/sql_record_run.h"

#include <algorithm>
#include <type_traits>

#include "core/engine/src/json/json_text.h"

namespace zorvial::lang::testing {

namespace {

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n    " + line;
  // An empty list prints as a marker, so that a report does not end in a bare heading.
  return lines.empty() ? std::string("\n    (no rows)") : text;
}

// The lines of `text`, each without its line feed; a last line without one is kept and marked.
std::vector<std::string> text_lines(std::string_view text) {
  // `a\nb` gives `a` and `b (no line feed at the end)`, while `a\n` gives only `a`; empty text
  // gives no lines.
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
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

std::string rows_text(const SqlRows& rows) {
  const std::string head = rows.columns ? "columns " + columns_text(*rows.columns) + "; " : "";
  return head + "rows:" + joined_lines(rows.rows);
}

// Whether every member name of every row object is one of `columns`: all a road that sees only
// the row objects can tell of the answer's columns.
bool members_among(const std::vector<std::string>& rows, const std::vector<std::string>& columns) {
  // With no rows there is nothing to contradict `columns`, so the result is true; a row that is
  // not a JSON object makes it false.
  for (const auto& row : rows) {
    auto parsed = engine::parse_json_text(row);
    if (!parsed || !parsed->is_object()) return false;
    for (const auto& [name, value] : parsed->as_object()) {
      if (std::find(columns.begin(), columns.end(), name) == columns.end()) return false;
    }
  }
  return true;
}

// Holds one pass over a list of records. The road and the file name are borrowed, so both must
// outlive it.
class RecordRun {
 public:
  RecordRun(SqlRoad& road, std::string_view file) : road_(road), file_(file) {}

  void run(const SqlRecord& record) {
    if (record.kind == SqlRecord::Kind::Restart) {
      road_.restart();
      return;
    }
    for (const SqlAnswer& answer : road_.answer(record)) compare(record, answer);
  }

  // Moves the list out, so it is callable only on an rvalue, once the run is over.
  std::vector<std::string> mismatches() && { return std::move(mismatches_); }

 private:
  void compare(const SqlRecord& record, const SqlAnswer& answer) {
    const auto* failed = std::get_if<SqlFailed>(&answer.value);
    switch (record.kind) {
      case SqlRecord::Kind::StatementOk:
        if (failed != nullptr) mismatch(record, answer, "success");
        return;
      case SqlRecord::Kind::StatementError:
      case SqlRecord::Kind::QueryError:
        if (failed == nullptr || !expected_text_matches(record.error, failed->message)) {
          mismatch(record, answer, "error: " + record.error);
        }
        return;
      case SqlRecord::Kind::Query:
        return compare_rows(record, answer);
      case SqlRecord::Kind::Explain:
        return compare_explain(record, answer);
      // `run` returns before comparing a restart; the case keeps the switch complete.
      case SqlRecord::Kind::Restart:
        return;
    }
  }

  void compare_rows(const SqlRecord& record, const SqlAnswer& answer) {
    std::vector<std::string> expected;
    for (const auto& line : record.rows) {
      auto parsed = engine::parse_json_text(line);
      // An expected row that is not JSON is reported for itself, whatever the answer was.
      if (!parsed) {
        return report(record, answer, "a JSON row", line + ": " + parsed.error().display());
      }
      // Rows are compared as text, so the expected row is written out again from its parsed value
      // to shed the spacing used in the data file.
      expected.push_back(engine::to_json_text(*parsed));
    }
    // Built before the sort, so a report shows the rows in the order the record has them.
    const std::string want =
        "columns " + columns_text(record.columns) + "; rows:" + joined_lines(expected);
    const auto* rows = std::get_if<SqlRows>(&answer.value);
    if (rows == nullptr) return mismatch(record, answer, want);
    std::vector<std::string> actual = rows->rows;
    if (record.rowsort) {
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
    }
    // Known columns must match in number and order. Without them the check is only that the rows
    // use no name outside the record's list.
    const bool columns_match = rows->columns ? *rows->columns == record.columns
                                             : members_among(rows->rows, record.columns);
    if (!columns_match || actual != expected) mismatch(record, answer, want);
  }

  void compare_explain(const SqlRecord& record, const SqlAnswer& answer) {
    const auto* text = std::get_if<SqlPlanText>(&answer.value);
    if (text == nullptr || !explain_text_matches(record.lines, text->text)) {
      mismatch(record, answer, "EXPLAIN text:" + joined_lines(record.lines));
    }
  }

  void mismatch(const SqlRecord& record, const SqlAnswer& answer, const std::string& expected) {
    report(record, answer, expected, describe_answer(answer));
  }

  void report(const SqlRecord& record, const SqlAnswer& answer, const std::string& expected,
              const std::string& actual) {
    const std::string road = answer.road.empty() ? "" : " (" + answer.road + ")";
    // A record that names its own file is reported under it, so that the line number points into
    // the right text.
    const std::string_view file = record.file.empty() ? file_ : record.file;
    mismatches_.push_back(std::string(file) + ":" + std::to_string(record.line) + road + ":\n  " +
                          record.sql + "\n  expected: " + expected + "\n  actual:   " + actual);
  }

  SqlRoad& road_;
  std::string_view file_;
  std::vector<std::string> mismatches_;
};

}  // namespace

std::string describe_answer(const SqlAnswer& answer) {
  return std::visit(
      [](const auto& value) -> std::string {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, SqlFailed>) {
          return "error: " + value.message;
        } else if constexpr (std::is_same_v<V, SqlRows>) {
          return rows_text(value);
        } else if constexpr (std::is_same_v<V, SqlPlanText>) {
          return "EXPLAIN text:" + joined_lines(text_lines(value.text));
        } else {
          // An alternative not named above must have a `description`, or this does not compile.
          return value.description;
        }
      },
      answer.value);
}

std::vector<std::string> run_sql_records(SqlRoad& road, const std::vector<SqlRecord>& records,
                                         std::string_view file) {
  RecordRun run(road, file);
  for (const auto& record : records) run.run(record);
  return std::move(run).mismatches();
}

}  // namespace zorvial::lang::testing
