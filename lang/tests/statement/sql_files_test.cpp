// One test per data file of lang/tests/sql, each in a fresh private database.
#include "lang/tests/statement/sql_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/tests/statement/sql_script_run.h"
#include "lang/tests/statement/sql_session.h"

namespace zorvial::lang::testing {
namespace sql_files_test {

class SqlFile : public ::testing::TestWithParam<std::string> {};

TEST_P(SqlFile, RunsAsWritten) {
  auto records = read_sql_file(GetParam());
  // The assertion ends the test here, because the lines below dereference `records`.
  ASSERT_TRUE(records) << records.error();
  SqlSession session;
  const std::vector<std::string> mismatches = run_sql_records(session, *records, GetParam());
  // Each mismatch is a non-fatal failure, so one run reports them all.
  for (const auto& mismatch : mismatches) ADD_FAILURE() << mismatch;
}

// gtest wants parameter names unique within a suite: `a-b.sql` and `a_b.sql` would both become
// `a_b` and clash.
std::string file_test_name(const ::testing::TestParamInfo<std::string>& info) {
  return sql_file_test_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(Files, SqlFile, ::testing::ValuesIn(sql_file_names()), file_test_name);

}  // namespace sql_files_test
}  // namespace zorvial::lang::testing
