// The run of a data file's records on a SQL session: each record runs in file order and is
// compared with what it expects; a mismatch is reported and the run goes on with the next
// record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lang/src/compile/exec/frame/statement_outcome.h"
#include "lang/tests/exec/sql_records.h"
#include "lang/tests/exec/sql_session.h"

namespace zorvial::lang::testing {

// One JSON line per answer row, as the query calls answer rows.
std::vector<std::string> answer_json_lines(const RowAnswer& answer);

// A short description of a successful outcome: its rows as JSON lines, "Written(n)",
// "Plan(text)" or "Message(text)".
std::string describe_outcome(const StatementOutcome& outcome);

// Runs `records` on `session`. Answers one text per mismatch: "{file}:{line}", the SQL, then
// the expected and the actual texts.
std::vector<std::string> run_sql_records(SqlSession& session, const std::vector<SqlRecord>& records,
                                         std::string_view file);

}  // namespace zorvial::lang::testing
