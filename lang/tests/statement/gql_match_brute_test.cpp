// MATCH bodies run against an answer found by brute force (gql_brute_model.h): each body runs
// through the statement runner (pages of 8192 rows) and through the GQL runner in pages of one
// row, before and after indexes that give it key, index and scan seeds.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lang/src/statement/gql_statement.h"
#include "lang/src/statement/prepared_plan.h"
#include "lang/tests/statement/gql_brute_model.h"
#include "lang/tests/support/session_fixture.h"

namespace zorvial::lang {
namespace gql_match_brute_test {

using namespace testing::gql_brute;

class GqlMatchBruteTest : public testing::SessionFixture {
 protected:
  // The rows of `sql` through the statement runner, or its error as the one row.
  std::vector<Row> through_statement(const std::string& sql) {
    auto outcome = session_.run(sql);
    if (!outcome) return {{"error: " + outcome.error().display()}};
    const auto* rows = std::get_if<StatementOutcome::Rows>(&outcome->value);
    if (rows == nullptr) return {{"not rows"}};
    return lines(rows->answer);
  }

  // The rows of `sql` through the GQL runner in pages of `page_rows`; nullopt when the statement
  // is not planned as one GQL plan.
  std::optional<std::vector<Row>> through_pages(const std::string& sql, uint32_t page_rows) {
    auto prepared = session_.sql().compile(sql, {}, engine::QueryBudget{}, nullptr);
    if (!prepared) return std::vector<Row>{{"error: " + prepared.error().display()}};
    const auto* gql = std::get_if<CompiledStatement::Gql>(&prepared->compiled.value);
    if (gql == nullptr) return std::nullopt;
    auto answer = run_gql_rows(session_.db(), *gql->plan.plan, gql->params, engine::StatementStop{},
                               std::nullopt, page_rows);
    if (!answer) return std::vector<Row>{{"error: " + answer.error().display()}};
    return lines(*answer);
  }

  static std::vector<Row> lines(const RowAnswer& answer) {
    std::vector<Row> out;
    for (const AnswerRow& row : answer.rows) {
      Row line;
      for (const RowValue& value : row.values) line.push_back(value.describe());
      out.push_back(line);
    }
    return out;
  }

  // The statement runner's rows, then the GQL runner's in pages of one row.
  bool check(const Body& body, const std::string& sql, const std::vector<Row>& expected) {
    std::vector<Row> statement = through_statement(sql);
    if (refused_scan(statement)) return true;
    expect_same(expected, statement, body.ordered, "statement runner");
    if (auto paged = through_pages(sql, 1)) {
      expect_same(expected, *paged, body.ordered, "pages of one row");
    }
    return false;
  }

  void check_seed(uint64_t seed) {
    check_graph(
        seed, [&](const std::string& sql) { ok(sql); },
        [&](const Body& body, const std::string& sql, const std::vector<Row>& expected) {
          return check(body, sql, expected);
        });
  }
};

TEST_F(GqlMatchBruteTest, BodiesAnswerWhatEveryAssignmentGives) { check_seed(seed_base() + 1); }
TEST_F(GqlMatchBruteTest, BodiesOverASecondGraph) { check_seed(seed_base() + 2); }

}  // namespace gql_match_brute_test
}  // namespace zorvial::lang
