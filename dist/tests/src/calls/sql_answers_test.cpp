/*
 * Turns hand-built result rows into the JSON answer text and compares it exactly, without running
 * a statement. A row pairs its values by position with a shared list of column names, and each
 * name appears at most once in the object, in byte order. The writer is held against literal text,
 * fed through the GQL row step, and compared with a second path that builds every row as a JSON
 * value first. The last test covers how a refusal quotes its statement.
 */
#include "dist/src/calls/sql_answers.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dist/ffi/answers.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {
namespace sql_answers_test {

using lang::RowValue;

// The two lists may differ in length on purpose, to try rows that are too short or too long for
// their columns.
std::string one_row(std::vector<std::string> columns, std::vector<RowValue> values) {
  ResultRow row{std::move(values),
                std::make_shared<const std::vector<std::string>>(std::move(columns)), std::nullopt};
  return rows_to_json_text({row});
}

// The value forms no SQL text yields here (NaN, the infinities, Missing, a short row) beside the
// common ones.
TEST(SqlAnswers, RowObjectsFollowTheValueForms) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<std::string> columns;
    std::vector<RowValue> values;
    std::string expected;
  };
  // JSON has no NaN or infinity, so these become null. Missing drops the member altogether, while
  // null is written. Values are matched to names only as far as both lists go: a short row leaves
  // members out, and the extra 9 is dropped. With columns b, a, b and values 1, 2, 3 the later `b`
  // wins, giving a 2 and b 3.
  const std::vector<Case> cases = {
      {{"f", "i"}, {RowValue::real(1.0), RowValue::integer(1)}, R"([{"f":1.0,"i":1}])"},
      {{"a", "b", "c"},
       {RowValue::real(std::numeric_limits<double>::quiet_NaN()), RowValue::real(inf),
        RowValue::real(-inf)},
       R"([{"a":null,"b":null,"c":null}])"},
      {{"m", "n"}, {RowValue::missing(), RowValue::null()}, R"([{"n":null}])"},
      {{"x", "y", "z"}, {RowValue::boolean(true)}, R"([{"x":true}])"},
      {{"x"}, {RowValue::text("a\"b"), RowValue::integer(9)}, R"([{"x":"a\"b"}])"},
      {{"b", "a", "b"},
       {RowValue::integer(1), RowValue::integer(2), RowValue::integer(3)},
       R"([{"a":2,"b":3}])"},
      {{"id"}, {RowValue::id(engine::EntityId{engine::CollectionId{3}, 42})}, R"([{"id":"3:42"}])"},
      {{"j"}, {RowValue::json(engine::JsonValue::array({1, "x"}))}, R"([{"j":[1,"x"]}])"},
  };
  for (const Case& c : cases) EXPECT_EQ(one_row(c.columns, c.values), c.expected);
  // No rows at all still make a valid JSON array.
  EXPECT_EQ(rows_to_json_text({}), "[]");
}

// Bytes, which no GQL statement yields yet (no column, cast, function or parameter holds
// them), reach an answer as "\x" text, alone and inside a list, through the GQL row step.
TEST(SqlAnswers, GqlBytesAnswerAsHexText) {
  using engine::GqlType;
  using engine::GqlValue;
  const std::vector<lang::GqlColumn> columns = {
      {"b", GqlType(GqlType::Kind::Bytes)}, {"l", GqlType::list(GqlType(GqlType::Kind::Bytes))}};
  // Building a list can fail, hence the ASSERT before it is dereferenced. The null and the empty
  // bytes side by side show that the two stay distinct in the answer.
  auto list = GqlValue::list({GqlValue::bytes({0, 255}), GqlValue::null(), GqlValue::bytes({})},
                             GqlType(GqlType::Kind::Bytes));
  ASSERT_TRUE(list);
  const std::vector<engine::GqlRow> rows = {{GqlValue::bytes({0, 255}), std::move(*list)}};
  auto names = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"b", "l"});
  std::vector<ResultRow> answer;
  // The callback gets each row's values; the test adds the column names itself, sharing one list
  // between the rows.
  auto emitted = lang::emit_gql_rows(
      [&](lang::AnswerRow row) -> lang::QlResult<void> {
        answer.push_back(ResultRow{std::move(row.values), names, std::nullopt});
        return {};
      },
      columns, rows);
  ASSERT_TRUE(emitted) << emitted.error().display();
  // JSON escapes the backslash, so `\\x00ff` in the answer is the text `\x00ff`: two hex digits
  // for each of the bytes 0 and 255. Empty bytes leave only the prefix.
  EXPECT_EQ(rows_to_json_text(answer), R"([{"b":"\\x00ff","l":["\\x00ff",null,"\\x"]}])");
}

// The answer text against a second road, each row's object built as a JSON value and written:
// rows of one column list with Missing in varying places under repeated names, names whose
// bytes order above ASCII, a short row, and a row of another column list.
TEST(SqlAnswers, AnswerTextMatchesTheRowObjectsWritten) {
  // `k` stands at positions 0, 2 and 5. In byte order the names are `Z`, `a"q`, `k`, then the
  // two-byte one, which starts at 0xC3.
  auto columns = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"k", "\xc3\xa9", "k", "Z", "a\"q", "k"});
  // For a repeated name the last value that is not Missing counts: `k` is 3 in the first row, 2 in
  // the second, where position 5 is Missing, and 1 in the third. The last two rows have no member
  // left and become `{}`.
  const std::vector<std::vector<RowValue>> value_rows = {
      {RowValue::integer(1), RowValue::text("x"), RowValue::integer(2), RowValue::null(),
       RowValue::boolean(false), RowValue::integer(3)},
      {RowValue::integer(1), RowValue::missing(), RowValue::integer(2), RowValue::real(0.5),
       RowValue::text("\n"), RowValue::missing()},
      {RowValue::integer(1), RowValue::text(""), RowValue::missing(), RowValue::missing(),
       RowValue::missing(), RowValue::missing()},
      {RowValue::missing(), RowValue::missing(), RowValue::missing()},
      {RowValue::missing(), RowValue::missing(), RowValue::missing(), RowValue::missing(),
       RowValue::missing(), RowValue::missing()},
  };
  std::vector<ResultRow> rows;
  for (const std::vector<RowValue>& values : value_rows)
    rows.push_back(ResultRow{values, columns, std::nullopt});
  rows.push_back(
      ResultRow{{RowValue::id(engine::EntityId{engine::CollectionId{1}, 2})},
                std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"id"}),
                std::nullopt});
  // Returns to the first column list after a row of another, so anything worked out per list must
  // switch back. The standard allows push_back of the vector's own element even when it grows.
  rows.push_back(rows.front());
  std::string expected = "[";
  for (const ResultRow& row : rows) {
    // Every row adds at least `{}`, so a length above 1 means a row is already there and a comma
    // is due.
    if (expected.size() > 1) expected.push_back(',');
    expected += answer_json(row_to_json(row));
  }
  expected.push_back(']');
  EXPECT_EQ(rows_to_json_text(rows), expected);
  EXPECT_EQ(rows_to_json_text({rows[1]}), R"([{"Z":0.5,"a\"q":"\n","k":2}])");
}

TEST(SqlAnswers, RefusalsShowTheTextWithItsWhiteSpaceCollapsed) {
  // Line breaks, tabs and the ideographic space U+3000 count as white space; runs become one space
  // and the ends are trimmed.
  EXPECT_EQ(normalised_sql("  INSERT\n  INTO t\t VALUES (1)\xe3\x80\x80"),
            "INSERT INTO t VALUES (1)");
  // A no-break space leads and a line separator splits the words. The literal is cut before the 1
  // because a hex escape would otherwise take that digit in.
  EXPECT_EQ(normalised_sql("\xc2\xa0 SELECT\xe2\x80\xa8"
                           "1 "),
            "SELECT 1");
  EXPECT_EQ(normalised_sql(" \n "), "");
  // The outcome says one row was written, so there are no rows to answer with, and the refusal
  // names the call with the collapsed text.
  auto refused = query_result(lang::StatementOutcome::written(1), "  INSERT\n  INTO t VALUES (1)");
  ASSERT_FALSE(refused.has_value());
  const auto* reason = std::get_if<Refused>(&refused.error().payload());
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->call, "zorvial_query on `INSERT INTO t VALUES (1)`");
  EXPECT_EQ(reason->reason,
            "the statement writes rows rather than returning them: use zorvial_execute");
}

}  // namespace sql_answers_test
}  // namespace zorvial::dist
