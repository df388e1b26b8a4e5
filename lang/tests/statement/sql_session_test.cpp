/*
 * Checks that a session still runs statements after one has failed to parse, and again after its
 * database is closed and reopened from the same directory.
 */
#include "lang/tests/statement/sql_session.h"

#include <gtest/gtest.h>

namespace zorvial::lang::testing {
namespace sql_session_test {

TEST(SqlSession, AFailedStatementLeavesTheSessionUsableAndRestartReopens) {
  SqlSession session;
  auto bad = session.run("SELEC 1");
  ASSERT_FALSE(bad);
  auto notice = session.run("SHOW search_path");
  EXPECT_TRUE(notice) << notice.error().display();
  session.restart();
  auto again = session.run("SHOW search_path");
  EXPECT_TRUE(again) << again.error().display();
}

}  // namespace sql_session_test
}  // namespace zorvial::lang::testing
