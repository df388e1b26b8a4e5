/*
 * Checks that a DbError keeps its source as a typed payload: an engine error stays an
 * engine::Error, a missing row a NoRow with its key.
 */
#include "dist/ffi/db_error.h"

#include <gtest/gtest.h>

namespace zorvial::dist {
namespace db_error_test {

TEST(DbErrorTest, EngineResultsConvertImplicitly) {
  DbResult<int> r = std::unexpected(DbError(engine::Error::read_only()));
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<engine::Error>(r.error().payload()));
  DbError no_row = DbError::no_row("people", "ada");
  EXPECT_EQ(std::get<NoRow>(no_row.payload()).key, "ada");
}

}  // namespace db_error_test
}  // namespace zorvial::dist
