// Catalog relations read the way a client reads them: a SELECT through a SQL session, its rows
// as JSON lines; and the same JSON lines built from expected values, so an expectation reads as
// a table of RowValues in the relation's column order.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "lang/src/base/row_json.h"
#include "lang/src/base/row_value.h"
#include "lang/tests/statement/sql_script_run.h"
#include "lang/tests/statement/sql_session.h"

namespace zorvial::lang::testing {

// Runs `sql` and answers its rows as JSON lines; a failure or an answer without rows is a test
// failure and answers nothing.
inline std::vector<std::string> catalog_json_rows(SqlSession& session, std::string_view sql) {
  auto outcome = session.run(sql);
  if (!outcome) {
    ADD_FAILURE() << sql << ": " << outcome.error().display();
    return {};
  }
  const auto* rows = std::get_if<StatementOutcome::Rows>(&outcome->value);
  if (rows == nullptr) {
    ADD_FAILURE() << sql << ": " << describe_outcome(*outcome);
    return {};
  }
  return answer_json_lines(rows->answer);
}

// The JSON lines of `rows` under `columns`, as an answer of those rows prints them.
inline std::vector<std::string> expected_json_rows(std::span<const std::string> columns,
                                                   const std::vector<std::vector<RowValue>>& rows) {
  std::vector<std::string> lines;
  for (const auto& row : rows) lines.push_back(engine::to_json_text(row_json(columns, row)));
  return lines;
}

// Runs `sql`, which must succeed.
inline void run_ok(SqlSession& session, std::string_view sql) {
  auto outcome = session.run(sql);
  ASSERT_TRUE(outcome) << sql << ": " << outcome.error().display();
}

}  // namespace zorvial::lang::testing
