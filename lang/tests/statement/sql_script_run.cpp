/*
 * Runs data-file records on a SQL session and turns each result into the SqlAnswer values that the
 * record run compares. SessionRoad::answer picks one of three paths for a record: reruns go
 * through run_prepared, an explain record through explain, and the rest through run. The
 * session_answer helper maps an outcome to rows, a failure or a described completion. The
 * run_sql_records overload here only wraps the session in a SessionRoad and hands over to the one
 * that takes a road.
 */
#include "lang/tests/statement/sql_script_run.h"

#include "core/engine/src/json/json_text.h"
#include "lang/src/base/row_json.h"
#include "lang/tests/statement/sql_params.h"

namespace zorvial::lang::testing {

namespace {

// The road name stays empty here; the rerun path fills it in afterwards.
SqlAnswer session_answer(QlResult<StatementOutcome> outcome) {
  if (!outcome) return {"", SqlFailed{outcome.error().display()}};
  if (const auto* rows = std::get_if<StatementOutcome::Rows>(&outcome->value)) {
    return {"", SqlRows{rows->answer.columns, answer_json_lines(rows->answer)}};
  }
  return {"", SqlDone{describe_outcome(*outcome)}};
}

}  // namespace

std::vector<std::string> answer_json_lines(const RowAnswer& answer) {
  std::vector<std::string> lines;
  lines.reserve(answer.rows.size());
  for (const auto& row : answer.rows) {
    lines.push_back(engine::to_json_text(row_json(answer.columns, row.values)));
  }
  return lines;
}

std::string describe_outcome(const StatementOutcome& outcome) {
  return std::visit(
      [](const auto& value) -> std::string {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, StatementOutcome::Rows>) {
          return describe_answer(
              {"", SqlRows{value.answer.columns, answer_json_lines(value.answer)}});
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

std::vector<SqlAnswer> SessionRoad::answer(const SqlRecord& record) {
  std::vector<ParamValue> params;
  if (record.params) {
    auto read = params_from_text(*record.params);
    if (!read) return {{"", SqlFailed{"params: " + read.error()}}};
    params = std::move(*read);
  }
  // Reruns are tested before the kind, so a record that has them goes through run_prepared even
  // when its kind is Explain.
  if (!record.reruns.empty()) {
    std::vector<std::vector<ParamValue>> lists;
    // The record's own parameters form the first list, even when empty, so two reruns give three
    // runs.
    lists.push_back(std::move(params));
    for (const std::string& text : record.reruns) {
      auto read = params_from_text(text);
      // One unreadable list gives a single failure for the whole record, before any of its lists
      // has run.
      if (!read) return {{"", SqlFailed{"params: " + read.error()}}};
      lists.push_back(std::move(*read));
    }
    std::vector<SqlAnswer> answers;
    size_t run = 0;
    for (auto& outcome : session_.run_prepared(record.sql, std::move(lists))) {
      SqlAnswer answer = session_answer(std::move(outcome));
      // The pre-increment numbers the runs from 1, so the first answer's road is "prepared, run
      // 1".
      answer.road = "prepared, run " + std::to_string(++run);
      answers.push_back(std::move(answer));
    }
    return answers;
  }
  if (record.kind == SqlRecord::Kind::Explain) {
    auto text = session_.explain(record.sql, std::move(params));
    if (!text) return {{"", SqlFailed{text.error().display()}}};
    return {{"", SqlPlanText{std::move(*text)}}};
  }
  return {session_answer(session_.run(record.sql, std::move(params)))};
}

std::vector<std::string> run_sql_records(SqlSession& session, const std::vector<SqlRecord>& records,
                                         std::string_view file) {
  SessionRoad road(session);
  return run_sql_records(road, records, file);
}

}  // namespace zorvial::lang::testing
