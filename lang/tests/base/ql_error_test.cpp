/*
 * Pins the text, equality and conversions of the language's error type. Errors are built by kind
 * and compared through display(), then wrapped with an SQLSTATE, then converted from engine
 * errors. The conversion rule is that a constraint keeps its code while the other engine errors
 * tried here survive only as display text. The last test reaches the same conversion through
 * loop_error, the route the engine's row loops use.
 */
#include "lang/src/base/ql_error.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine/src/query/api.h"

namespace zorvial::lang {
namespace ql_error_test {

using engine::BudgetResource;
using engine::Error;

TEST(QlErrorTest, EachKindDisplaysItsText) {
  struct Case {
    QlError error;
    const char* display;
  };
  // The last argument of refused selects the tier shown: 0 reads as Tier 2 and 1 as Tier 3. For
  // syntax it is the byte offset, and 0 is printed like any other offset.
  const std::vector<Case> cases = {
      {QlError::refused("LIKE", "use a prefix range.", 0),
       "refused: `LIKE` is Tier 2 -- use a prefix range."},
      {QlError::refused("MERGE", "not built.", 1), "refused: `MERGE` is Tier 3 -- not built."},
      {QlError::syntax("expected a statement", 0), "syntax error at byte 0: expected a statement"},
      {QlError::syntax("unexpected `)`", 17), "syntax error at byte 17: unexpected `)`"},
      {QlError::unsupported("a three-part name"), "unsupported: a three-part name"},
      {QlError::parameter("$2 is not bound"), "parameter: $2 is not bound"},
      {QlError::engine("NotFound(\"row\")"), "engine: NotFound(\"row\")"},
      {QlError::sqlstate("duplicate key k", "23505"), "duplicate key k (SQLSTATE 23505)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

TEST(QlErrorTest, WithSqlstateKeepsTheWholeDisplayedText) {
  // Wrapping replaces the kind, so the offset 9 lives on only inside the message. The message is
  // the full display text of the inner error, and display() then adds the code after it.
  QlError wrapped = QlError::with_sqlstate("42601", QlError::syntax("unexpected `,`", 9));
  EXPECT_EQ(wrapped.kind(), QlError::Kind::Sqlstate);
  EXPECT_EQ(wrapped.message(), "syntax error at byte 9: unexpected `,`");
  EXPECT_EQ(wrapped.display(), "syntax error at byte 9: unexpected `,` (SQLSTATE 42601)");
}

TEST(QlErrorTest, FromEngineErrorKeepsTheSqlstateOfAConstraint) {
  QlError unique = QlError::from_engine_error(Error::constraint("23505", "duplicate key k"));
  EXPECT_EQ(unique, QlError::sqlstate("duplicate key k", "23505"));
  // Equality covers the code as well as the message: the same text under 23514 is a different
  // error.
  EXPECT_NE(unique, QlError::sqlstate("duplicate key k", "23514"));
  // Every other kind is carried as its display text, budget fields included.
  for (const Error& error : {Error::not_found("row"), Error::cancelled(),
                             Error::budget_exceeded(BudgetResource::Deadline, 5, 9)}) {
    QlError carried = QlError::from_engine_error(error);
    EXPECT_EQ(carried, QlError::engine(error.display()));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(carried.display().rfind("engine: ", 0), 0u);
  }
  EXPECT_EQ(
      QlError::from_engine_error(Error::budget_exceeded(BudgetResource::Deadline, 5, 9)).display(),
      "engine: BudgetExceeded { resource: Deadline, limit: 5, attempted: 9 }");
  // A query error is carried as the engine error it reports.
  engine::QueryError budget = engine::QueryError::budget_exceeded(BudgetResource::Deadline, 5, 9);
  // Both overloads must agree, whether the query error is converted directly or through to_error()
  // first.
  EXPECT_EQ(QlError::from_engine_error(budget), QlError::from_engine_error(budget.to_error()));
}

// The engine's row loops answer their projector's error type; their own failures reach it
// through from_engine_error.
TEST(QlErrorTest, EngineLoopsCarryTheirFailuresAsLanguageErrors) {
  EXPECT_EQ(engine::loop_error<QlError>(Error::cancelled()), QlError::engine("Cancelled"));
  EXPECT_EQ(engine::loop_error<QlError>(Error::constraint("23505", "dup")),
            QlError::sqlstate("dup", "23505"));
}

}  // namespace ql_error_test
}  // namespace zorvial::lang
