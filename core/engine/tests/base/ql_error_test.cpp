/*
 * Checks how engine errors turn into query-language errors: a constraint keeps its message and
 * SQLSTATE as separate parts, and the other kinds tried are flattened to display text.
 */
#include "core/engine/src/base/ql_error.h"

#include <gtest/gtest.h>

namespace zorvial::engine {
namespace ql_error_test {

TEST(QlErrorTest, FromEngineErrorKeepsTheSqlstateOfAConstraint) {
  QlError unique = QlError::from_engine_error(Error::constraint("23505", "duplicate key k"));
  EXPECT_EQ(unique.kind(), QlError::Kind::Sqlstate);
  EXPECT_EQ(unique.message(), "duplicate key k");
  EXPECT_STREQ(unique.code(), "23505");
  // Same message but another code, so equality has to take the SQLSTATE into account.
  EXPECT_NE(unique, QlError::sqlstate("duplicate key k", "23514"));
  // Every other kind is carried as its display text, budget fields included.
  for (const Error& error : {Error::not_found("row"), Error::cancelled(),
                             Error::budget_exceeded(BudgetResource::Deadline, 5, 9)}) {
    // Compared with an error built directly from the display text, which covers both kind and
    // message.
    QlError carried = QlError::from_engine_error(error);
    EXPECT_EQ(carried, QlError::engine(error.display()));
  }
  EXPECT_EQ(
      QlError::from_engine_error(Error::budget_exceeded(BudgetResource::Deadline, 5, 9)).message(),
      "BudgetExceeded { resource: Deadline, limit: 5, attempted: 9 }");
}

}  // namespace ql_error_test
}  // namespace zorvial::engine
