// The questions the C calls ask of a compiled statement, one row per statement over the runner's
// table: whether a cursor pages its rows, the shape a query refuses, why an explicit transaction
// refuses it, its write plan; and the transaction word a text opens with.
#include "lang/src/api/statement_questions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/engine/src/unicode/white_space.h"
#include "lang/src/api/cursor_rows.h"
#include "lang/src/api/statement_text.h"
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
  for (const auto& [sql, word] : cases)
    EXPECT_EQ(read_statement(sql).transaction_word, word) << sql;
}

// The word as a scan of the text alone finds it: after leading White_Space, the longest run of
// ASCII letters, upper-cased, when it is one of the five.
std::optional<std::string_view> word_by_letters(std::string_view sql) {
  std::string word;
  for (char c : engine::trim_unicode_white_space(sql)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) break;
    word.push_back(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  for (std::string_view known : {"BEGIN", "START", "COMMIT", "ROLLBACK", "END"})
    if (word == known) return known;
  return std::nullopt;
}

// The word read from the parse's first token answers as the scan of the letters does, whatever
// stands before, in or after the word: white space the lexer skips or does not (a vertical tab,
// no-break and ideographic spaces, U+0085), comments, quotes, names the word only begins, texts
// that do not lex or parse, and texts that are nothing but white space.
TEST(LeadingTransactionWord, TheParseAnswersAsTheLettersDo) {
  const std::string_view words[] = {"COMMIT", "begin",  "Start", "ROLLBACK",
                                    "end",    "SELECT", "ABORT"};
  const std::string_view befores[] = {"",       " ",       "\t\n\r\f",  "\v",     "\u00a0",
                                      "\u3000", "\u0085 ", " \u2003\v", "-- c\n", "/* c */",
                                      "\"",     "_",       "\xff",      "(",      "/*"};
  const std::string_view afters[] = {"",        " xyz",   ";",      "_x",      "1 a", "TED",
                                     "\u00a0x", " 'open", " \"x\"", " \u0001", " $",  "\xc3"};
  size_t checked = 0;
  for (std::string_view before : befores)
    for (std::string_view word : words)
      for (std::string_view after : afters) {
        const std::string sql = std::string(before) + std::string(word) + std::string(after);
        EXPECT_EQ(read_statement(sql).transaction_word, word_by_letters(sql)) << sql;
        ++checked;
      }
  for (std::string_view sql : {"", " ", "\v", "\u00a0\u3000", "\v\u00a0"}) {
    EXPECT_EQ(read_statement(sql).transaction_word, std::nullopt) << sql;
    ++checked;
  }
  EXPECT_EQ(checked, std::size(befores) * std::size(words) * std::size(afters) + 5);
}

// One read answers both the word and the statement: "COMMIT xyz" carries its word beside the
// parse's error, and a text that parses carries the count of parameters it takes.
TEST(ReadStatement, TheWordStandsBesideTheParse) {
  StatementText refused = read_statement("COMMIT xyz");
  EXPECT_EQ(refused.transaction_word, "COMMIT");
  EXPECT_FALSE(refused.statement.has_value());
  StatementText select = read_statement("SELECT a FROM t WHERE a = $2 OR a = $1");
  EXPECT_EQ(select.transaction_word, std::nullopt);
  ASSERT_TRUE(select.statement.has_value());
  EXPECT_EQ(select.param_count, 2u);
}

}  // namespace statement_questions_test
}  // namespace zorvial::lang::testing
