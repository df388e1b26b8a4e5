/*
 * Checks how `rolled_back_error` rewords a rows-written budget refusal, held either directly in a
 * `DbError` or inside a `StatementError`, and that it leaves another language error's text alone.
 */
#include "dist/src/service/rolled_back_error.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/engine/src/query/dml/dml_pass.h"

namespace zorvial::dist {
namespace {

// Unwraps either payload shape to the language error's display text; a payload of another kind
// yields a fixed string, so the comparison fails with a readable difference.
std::string language_message_of(const DbError& error) {
  if (const auto* ql = std::get_if<lang::QlError>(&error.payload())) return ql->display();
  if (const auto* statement = std::get_if<StatementError>(&error.payload()))
    if (const auto* ql = std::get_if<lang::QlError>(&statement->value)) return ql->display();
  return "another payload";
}

// A budget refusal the call rolled back says so on both roads of a language error.
TEST(RolledBackError, TheRowsWrittenBudgetRefusalSaysTheCallRolledItBack) {
  // The two numbers are the budget and the rows reached, both 2 here, and both appear in the text.
  const lang::QlError refused = lang::QlError::engine(engine::rows_written_refusal("UPDATE", 2, 2));
  const std::string expected =
      "engine: UPDATE: the budget of 2 rows written was reached after 2 row(s); the statement is "
      "refused rather than truncated. The call rolled the rows written so far back with the "
      "rest of the statement, so nothing of it is committed; raise the budget and run it again.";
  EXPECT_EQ(language_message_of(rolled_back_error(DbError(refused))), expected);
  EXPECT_EQ(language_message_of(rolled_back_error(DbError(StatementError{refused}))), expected);
  // A parameter error is no budget refusal, so its message must come back without the rollback
  // sentence.
  const lang::QlError other = lang::QlError::parameter("expected text, found 1");
  EXPECT_EQ(language_message_of(rolled_back_error(DbError(other))),
            "parameter: expected text, found 1");
}

}  // namespace
}  // namespace zorvial::dist
