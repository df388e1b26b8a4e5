// A test over one private SQL session (SqlSession, a fresh database directory): `ok` runs a
// statement that must succeed, `rows` answers the rows of one that must answer rows, `error` the
// display text of one that must fail, and `reopen` closes the database and opens its directory
// again. Each statement runs as SqlSession::run runs it: one write, committed after success and
// rolled back after failure.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lang/tests/statement/sql_session.h"

namespace zorvial::lang::testing {

class SessionFixture : public ::testing::Test {
 protected:
  // Runs `sql`; an error fails the test, naming the statement (its first 200 bytes: a generated
  // INSERT can be long).
  void ok(std::string_view sql, std::vector<ParamValue> params = {});
  // The rows `sql` answers; an error or an answer other than rows fails the test (no rows then).
  std::vector<AnswerRow> rows(std::string_view sql, std::vector<ParamValue> params = {});
  // The display text of the error `sql` fails with; a success fails the test ("" then).
  std::string error(std::string_view sql, std::vector<ParamValue> params = {});
  // Closes the database and opens its directory again.
  void reopen() { session_.restart(); }

  SqlSession session_;
};

}  // namespace zorvial::lang::testing
