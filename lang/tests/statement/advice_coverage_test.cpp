// Every row of the refusal tables whose reason tells the user what to write has its refusal in
// the data file advice.sql, where the form it names runs next to it. A row that gains advice
// without a pair there fails here.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lang/src/refuse/refusal_table.h"
#include "lang/tests/statement/sql_files.h"

namespace zorvial::lang::testing {
namespace advice_coverage_test {

// Whether a reason names a form to write instead of its construct.
bool advises_a_form(std::string_view reason) {
  for (std::string_view mark :
       {" write ", "instead", "Tier-1 spelling", "is Tier 1 in", "compiles in exactly",
        "inside `GRAPH_TABLE", "is built and", "are built and", "`SELECT ", "`SHOW ",
        "`db_indexes`", "is written with", "a label test is a name", "already matches"})
    if (reason.find(mark) != std::string_view::npos) return true;
  return false;
}

TEST(AdviceCoverage, EveryRowThatAdvisesAFormIsPairedWithItInAdviceSql) {
  auto records = read_sql_file("advice.sql");
  ASSERT_TRUE(records) << records.error();
  std::vector<std::string> refusals;
  for (const SqlRecord& record : *records)
    if (record.kind == SqlRecord::Kind::QueryError ||
        record.kind == SqlRecord::Kind::StatementError)
      refusals.push_back(record.error);
  size_t advising = 0;
  const std::span<const refuse::RefusalRow> tables[] = {refuse::SQL_TABLE, refuse::GQL_TABLE};
  for (const std::span<const refuse::RefusalRow> table : tables) {
    for (const refuse::RefusalRow& row : table) {
      if (!advises_a_form(row.reason)) continue;
      ++advising;
      const std::string lead = "refused: `" + std::string(row.construct) + "` is Tier ";
      bool paired = false;
      for (const std::string& refusal : refusals) paired = paired || refusal.starts_with(lead);
      EXPECT_TRUE(paired) << row.construct << ": " << row.reason;
    }
  }
  EXPECT_GE(advising, 20u);
}

}  // namespace advice_coverage_test
}  // namespace zorvial::lang::testing
