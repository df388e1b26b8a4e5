// One test per data file of lang/tests/sql, each in a fresh private database.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lang/tests/exec/sql_records.h"
#include "lang/tests/exec/sql_script_run.h"
#include "lang/tests/exec/sql_session.h"

namespace zorvial::lang::testing {
namespace sql_files_test {

// The folder is found from the source path the compiler records in __FILE__, not from the working
// directory: lang/tests/exec/sql_files_test.cpp leads to lang/tests/sql.
std::filesystem::path sql_folder() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "sql";
}

std::vector<std::string> sql_file_names() {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload, a folder that cannot be opened gives an empty list instead of an
  // exception while the tests are being registered.
  for (const auto& entry : std::filesystem::directory_iterator(sql_folder(), error)) {
    if (entry.path().extension() == ".sql") names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting keeps the test order the same between runs.
  std::sort(names.begin(), names.end());
  return names;
}

class SqlFile : public ::testing::TestWithParam<std::string> {};

TEST_P(SqlFile, RunsAsWritten) {
  const std::filesystem::path path = sql_folder() / GetParam();
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << path;
  std::stringstream text;
  text << in.rdbuf();
  auto records = read_sql_records(text.str());
  ASSERT_TRUE(records) << GetParam() << ": " << records.error();
  SqlSession session;
  const std::vector<std::string> mismatches = run_sql_records(session, *records, GetParam());
  for (const auto& mismatch : mismatches) ADD_FAILURE() << mismatch;
}

// googletest accepts only letters, digits and underscores here, so "group-by.sql" becomes
// "group_by". Names must stay distinct after that replacement.
std::string file_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = std::filesystem::path(info.param).stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, SqlFile, ::testing::ValuesIn(sql_file_names()), file_test_name);
// googletest adds a failing test for a parameterized suite without instances; this permits an
// empty file list.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SqlFile);

}  // namespace sql_files_test
}  // namespace zorvial::lang::testing
