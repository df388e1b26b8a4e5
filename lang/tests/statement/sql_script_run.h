// The engine-level road of the data files: each record runs on a SQL session, its outcome turned
// into the answers the record run compares (sql_record_run.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lang/src/run/statement_outcome.h"
#include "lang/tests/statement/sql_record_run.h"
#include "lang/tests/statement/sql_records.h"
#include "lang/tests/statement/sql_session.h"

namespace zorvial::lang::testing {

// One JSON line per answer row, as the query calls answer rows.
std::vector<std::string> answer_json_lines(const RowAnswer& answer);

// A short description of a successful outcome: its rows as JSON lines, "Written(n)",
// "Plan(text)" or "Message(text)".
std::string describe_outcome(const StatementOutcome& outcome);

// The records on a session: an explain record through SqlSession::explain, every other one
// through SqlSession::run; rows keep the answer's columns.
class SessionRoad final : public SqlRoad {
 public:
  explicit SessionRoad(SqlSession& session) : session_(session) {}
  void restart() override { session_.restart(); }
  std::vector<SqlAnswer> answer(const SqlRecord& record) override;

 private:
  SqlSession& session_;
};

// Runs `records` on `session` (run_sql_records over a SessionRoad).
std::vector<std::string> run_sql_records(SqlSession& session, const std::vector<SqlRecord>& records,
                                         std::string_view file);

}  // namespace zorvial::lang::testing
