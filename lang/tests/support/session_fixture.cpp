/*
 * Wraps SqlSession::run for tests: each helper runs one statement, checks that it ended in the
 * expected way and reports a mismatch as a test failure that quotes the shortened statement.
 */
#include "lang/tests/support/session_fixture.h"

#include <utility>
#include <variant>

namespace zorvial::lang::testing {

namespace {

constexpr size_t kShownSqlBytes = 200;

}  // namespace

void SessionFixture::ok(std::string_view sql, std::vector<ParamValue> params) {
  auto outcome = session_.run(sql, std::move(params));
  // A failing ASSERT returns from this helper only, so the calling test goes on unless it checks
  // for the failure itself.
  ASSERT_TRUE(outcome) << sql.substr(0, kShownSqlBytes) << ": " << outcome.error().display();
}

std::vector<AnswerRow> SessionFixture::rows(std::string_view sql, std::vector<ParamValue> params) {
  auto outcome = session_.run(sql, std::move(params));
  if (!outcome) {
    ADD_FAILURE() << sql.substr(0, kShownSqlBytes) << ": " << outcome.error().display();
    return {};
  }
  auto* rows = std::get_if<StatementOutcome::Rows>(&outcome->value);
  if (rows == nullptr) {
    ADD_FAILURE() << sql.substr(0, kShownSqlBytes) << ": answered no rows";
    return {};
  }
  // The outcome is local to this call, so its rows can be moved out rather than copied.
  return std::move(rows->answer.rows);
}

std::string SessionFixture::error(std::string_view sql, std::vector<ParamValue> params) {
  auto outcome = session_.run(sql, std::move(params));
  if (outcome) {
    ADD_FAILURE() << sql.substr(0, kShownSqlBytes) << ": succeeded";
    return "";
  }
  return outcome.error().display();
}

}  // namespace zorvial::lang::testing
