// The questions the C calls ask of a compiled statement, one row per statement over the runner's
// table: whether a cursor pages its rows, the shape a query refuses, why an explicit transaction
// refuses it, its write plan; and the transaction word a text opens with.
#include "lang/src/api/statement_questions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lang/src/api/cursor_rows.h"
#include "lang/tests/statement/runner_fixture.h"

namespace zorvial::lang::testing {
namespace statement_questions_test {

class StatementQuestions : public RunnerFixture {
 protected:
  std::optional<PreparedPlan> compiled(std::string_view sql) {
    auto plan = session_.sql().compile(sql, {}, unlimited_budget(), nullptr);
    if (!plan) {
      ADD_FAILURE() << sql << ": " << plan.error().display();
      return std::nullopt;
    }
    return std::move(*plan);
  }
};

// What a query refuses, as a word: none, "written" or "plan".
std::string shape_word(const std::optional<StatementOutcome>& shape) {
  if (!shape) return "none";
  if (std::holds_alternative<StatementOutcome::Written>(shape->value)) return "written";
  if (std::holds_alternative<StatementOutcome::Plan>(shape->value)) return "plan";
  return "other";
}

TEST_F(StatementQuestions, EachKindAnswersForItself) {
  constexpr std::string_view kSchema =
      "the statement changes the schema, which commits on its own, so it cannot be part of an "
      "explicit transaction: run it through zorvial_execute outside the transaction (after "
      "zorvial_tx_commit or zorvial_tx_rollback); nothing of the transaction changed";
  struct Case {
    const char* sql;
    std::optional<std::string_view> paging;
    const char* query_shape;
    std::optional<std::string> transaction;
    bool write;
  };
  const Case cases[] = {
      {"SELECT name FROM t WHERE a = 1", std::nullopt, "none", std::nullopt, false},
      {"SELECT count(*) FROM t", kNotRowSelect, "none", std::nullopt, false},
      {"EXPLAIN SELECT name FROM t WHERE a = 1", kNotRowSelect, "plan", std::nullopt, false},
      {"SELECT * FROM db_tables", std::nullopt, "none", std::nullopt, false},
      {"EXPLAIN SELECT * FROM db_tables", kExplainPagesNoRows, "plan", std::nullopt, false},
      {"UPDATE t SET a = 9 WHERE _key = 'k1'", kNotRowSelect, "written", std::nullopt, true},
      {"CREATE TABLE u (b INT)", kNotRowSelect, "written", std::string(kSchema), true},
      {"COMMIT", kNotRowSelect, "written",
       "COMMIT would end or nest the transaction on its own: end the transaction with "
       "zorvial_tx_commit or zorvial_tx_rollback; nothing of the transaction changed",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::optional<PreparedPlan> plan = compiled(c.sql);
    ASSERT_TRUE(plan);
    EXPECT_EQ(paging_refusal(*plan), c.paging);
    EXPECT_EQ(shape_word(query_refused_shape(*plan)), c.query_shape);
    EXPECT_EQ(transaction_refusal_reason(*plan), c.transaction);
    EXPECT_EQ(write_plan_of(*plan) != nullptr, c.write);
  }
}

TEST_F(StatementQuestions, CursorRowsRunTheQuery) {
  std::optional<PreparedPlan> plan = compiled("SELECT name FROM t WHERE a = 2");
  ASSERT_TRUE(plan);
  EXPECT_EQ(lines_of(cursor_rows(session_.sql(), *plan, 4096)),
            lines_of(session_.sql().query(*plan)));
}

TEST(LeadingTransactionWord, TheFirstRunOfLettersUpperCased) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"BEGIN", "BEGIN"},          {"  \u2003begin;", "BEGIN"},     {"start transaction", "START"},
      {"Commit", "COMMIT"},        {"\nROLLBACK TO x", "ROLLBACK"}, {"end bulk", "END"},
      {"COMMITTED", std::nullopt}, {"SELECT 1", std::nullopt},      {"/* c */ BEGIN", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [sql, word] : cases) EXPECT_EQ(leading_transaction_word(sql), word) << sql;
}

}  // namespace statement_questions_test
}  // namespace zorvial::lang::testing
