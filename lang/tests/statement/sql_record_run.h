// The run of a data file's records on a road, and their comparison with what each expects.
//
// A road is one way of executing the records: the engine-level SQL session, or the C interface's
// exported calls. It answers each record in one or more ways (the C road asks several calls the
// same question), each named for the call that gave it; every answer is compared with the record
// alone, so two roads that pass the same file agree with each other too. A mismatch is reported
// and the run goes on with the next answer and the next record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lang/tests/statement/sql_records.h"

namespace zorvial::lang::testing {

// The statement failed with this message.
struct SqlFailed {
  std::string message;
};

// The statement answered rows, each the compact JSON text of its row object. `columns` are the
// answer's column names in order when the road knows them; a road that only sees the row objects
// leaves them out, and then each row's member names must be among the record's columns.
struct SqlRows {
  std::optional<std::vector<std::string>> columns;
  std::vector<std::string> rows;
};

// The statement answered an EXPLAIN text.
struct SqlPlanText {
  std::string text;
};

// Any other success, described in a few words ("Written(2)").
struct SqlDone {
  std::string description;
};

struct SqlAnswer {
  std::string road;  // the call that answered; empty for a road that answers once
  std::variant<SqlFailed, SqlRows, SqlPlanText, SqlDone> value;
};

class SqlRoad {
 public:
  virtual ~SqlRoad() = default;
  // Closes the database and opens its directory again, in the same mode.
  virtual void restart() = 0;
  // The answers to one record that is not a restart; at least one.
  virtual std::vector<SqlAnswer> answer(const SqlRecord& record) = 0;
};

// An answer as a mismatch shows it: "error: {message}", "columns a b; rows:" (or "rows:" without
// the columns) and one line per row, "EXPLAIN text:" and its lines, or the description.
std::string describe_answer(const SqlAnswer& answer);

// Runs `records` on `road`. Answers one text per mismatch: "{file}:{line}:" ("{file}:{line}
// ({road}):" for a named answer; the included file's name for a record of one), the SQL, then
// the expected and the actual texts.
std::vector<std::string> run_sql_records(SqlRoad& road, const std::vector<SqlRecord>& records,
                                         std::string_view file);

}  // namespace zorvial::lang::testing
