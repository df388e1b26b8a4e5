/*
 * Exercises Parser::value_operand on its own, without a surrounding statement. Most tests go
 * through `operand`, which tokenizes a text, parses one value and returns its debug text or the
 * error as a string. Two tests bypass it because debug text cannot show what they check: the exact
 * integer kept beside a floating-point number, and the independence of a copied expression.
 */
#include "lang/src/syntax/sql/value_expr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {
namespace value_expr_test {

// The value operand at the start of `text`, in debug form, or the error's display text; a value
// that leaves tokens unread says where it stopped.
std::string operand(std::string_view text) {
  // The tokenizer and the parser can each fail. Both errors are returned as plain display text, so
  // an expected string may come from either stage.
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error().display();
  Parser p(std::move(*tokens));
  auto value = p.value_operand();
  if (!value) return value.error().display();
  std::string out = debug_text(*value);
  // Without this suffix a half-read text would pass as a full one. If the parser ignored the cast
  // in `$1::int`, for example, the answer would be `Param(1) then byte 2`, not `Param(1)`.
  if (!p.at_end()) out += " then byte " + std::to_string(p.offset());
  return out;
}

TEST(ValueOperandTest, LiteralsParametersAndWords) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Words such as NULL and TRUE match in any letter case, but a double-quoted "NULL" is a name and
  // is refused. `- -5` has a space because `--` opens a comment in SQL. `-0` keeps its sign as a
  // floating-point zero, and 1e999 lies beyond the range of a double, so it becomes infinity.
  // Minus works on numbers alone, which is why `-$1` fails.
  const std::vector<Case> cases = {
      {"NULL", "Null"},
      {"null", "Null"},
      {"True", "Bool(true)"},
      {"FALSE", "Bool(false)"},
      {"'it''s'", "Str(\"it's\")"},
      {"3", "Num(3.0)"},
      {"2.5", "Num(2.5)"},
      {"$7", "Param(7)"},
      {"-5", "Num(-5.0)"},
      {"-2.5", "Num(-2.5)"},
      {"- -5", "Num(5.0)"},
      {"-0", "Num(-0.0)"},
      {"1e999", "Num(inf)"},
      {"\"NULL\"", "syntax error at byte 0: expected a literal or a parameter, found `\"NULL\"`"},
      {"price", "syntax error at byte 0: expected a literal or a parameter, found `price`"},
      {"(1)", "syntax error at byte 0: expected a literal or a parameter, found `(`"},
      {"", "syntax error at byte 0: expected a literal or a parameter, found `end of statement`"},
      {"-'a'", "unsupported: unary minus applies to a number, not to Str(\"a\")"},
      {"-$1", "unsupported: unary minus applies to a number, not to Param(1)"},
      {"-NULL", "unsupported: unary minus applies to a number, not to Null"},
  };
  for (const Case& c : cases) EXPECT_EQ(operand(c.text), c.expected) << c.text;
}

// The expected text is taken from refuse::sql itself, so this checks that the word, in lower case
// here, leads to its own refusal and not to the general `expected a literal` error.
TEST(ValueOperandTest, ARefusedWordIsItsRefusal) {
  EXPECT_EQ(operand("case"), refuse::sql("CASE").display());
  EXPECT_EQ(operand("like"), refuse::sql("LIKE").display());
}

// The qualifier in `u.name` does not reach the result, while the schema of `s.users` does. The key
// is itself a value operand, so subqueries can nest.
TEST(ValueOperandTest, ScalarSubqueriesReadOneRowByKey) {
  EXPECT_EQ(operand("(SELECT name FROM users WHERE _key = $1)"),
            "Subquery(ScalarSubquery { column: \"name\", table: \"users\", key: Param(1) })");
  EXPECT_EQ(operand("(select u.name FROM s.users WHERE _key = 'k')"),
            "Subquery(ScalarSubquery { column: \"name\", table: \"s\\0users\", key: Str(\"k\") })");
  EXPECT_EQ(operand("(SELECT a FROM t WHERE _key = (SELECT k FROM u WHERE _key = 'x'))"),
            "Subquery(ScalarSubquery { column: \"a\", table: \"t\", key: Subquery(ScalarSubquery "
            "{ column: \"k\", table: \"u\", key: Str(\"x\") }) })");
  // The column name is checked before the operator. `id = 3` and `_KEY = 3` get this message,
  // whereas `_key > 3` passes the name check and fails on the missing `=`.
  const char* by_key =
      "unsupported: a scalar subquery reads ONE row by key: write `WHERE _key = ...`";
  EXPECT_EQ(operand("(SELECT a FROM t WHERE id = 3)"), by_key);
  EXPECT_EQ(operand("(SELECT a FROM t WHERE _KEY = 3)"), by_key);
  EXPECT_EQ(operand("(SELECT a FROM t WHERE _key > 3)"),
            "syntax error at byte 28: expected `=`, found `>`");
  EXPECT_EQ(operand("(SELECT a t WHERE _key = 3)"),
            "syntax error at byte 10: expected `FROM`, found `t`");
  EXPECT_EQ(operand("(SELECT a FROM t WHERE _key = 3"),
            "syntax error at byte 31: expected `)`, found `end of statement`");
}

// A double cannot hold 9007199254740993, which is 2^53 + 1, so whole numbers also carry an exact
// integer. It exists from -2^63 up to 2^64 - 1 and is absent one step outside either end. `1.0`
// and `1e3` have whole values but are not written as plain digits, so they carry none.
TEST(ValueOperandTest, WholeNumbersKeepTheirExactValue) {
  auto exact = [](std::string_view text) -> std::string {
    auto tokens = tokenize(text);
    Parser p(std::move(*tokens));
    auto value = p.value_operand();
    if (!value) return value.error().display();
    const auto* num = value->get_if<ValueExpr::Num>();
    if (num == nullptr || !num->exact) return "none";
    // The unsigned reading is tried first because values above 2^63 - 1 do not fit a signed one.
    // Negating -2^63 gives 9223372036854775808, which is read this way.
    if (auto u = num->exact->as_u64()) return std::to_string(*u);
    return std::to_string(*num->exact->as_i64());
  };
  EXPECT_EQ(exact("9007199254740993"), "9007199254740993");
  EXPECT_EQ(exact("18446744073709551615"), "18446744073709551615");
  EXPECT_EQ(exact("18446744073709551616"), "none");
  EXPECT_EQ(exact("-9223372036854775808"), "-9223372036854775808");
  EXPECT_EQ(exact("-9223372036854775809"), "none");
  EXPECT_EQ(exact("- -9223372036854775808"), "9223372036854775808");
  EXPECT_EQ(exact("-7"), "-7");
  EXPECT_EQ(exact("1.0"), "none");
  EXPECT_EQ(exact("1e3"), "none");
}

// 31 signs and the number itself make 32 levels, the most allowed, and an odd count of signs
// leaves -5. One more sign fails at the number: 32 signs of two bytes each put the `5` at byte 64.
TEST(ValueOperandTest, EveryMinusCountsANestingLevel) {
  std::string signs;
  for (int i = 0; i < 31; ++i) signs += "- ";
  EXPECT_EQ(operand(signs + "5"), "Num(-5.0)");  // 32 levels
  EXPECT_EQ(operand("- " + signs + "5"), "syntax error at byte 64: statement nests deeper than 32");
}

// An accepted cast leaves the value unchanged, so '[1,2]'::vector stays a string. An integer cast
// takes 5.0 but refuses 3.7, since the fraction would be lost.
TEST(ValueOperandTest, CastSuffixesAfterALiteral) {
  EXPECT_EQ(operand("'[1,2]'::vector"), "Str(\"[1,2]\")");
  EXPECT_EQ(operand("$1::int"), "Param(1)");
  EXPECT_EQ(operand("5::bigint"), "Num(5.0)");
  EXPECT_EQ(operand("5.0::integer"), "Num(5.0)");
  EXPECT_EQ(operand("3.7::int"), "unsupported: cast `::INT` has no Tier-1 meaning here");
  EXPECT_EQ(operand("3.7::real"), "Num(3.7)");
  EXPECT_EQ(operand("1::numeric"), "unsupported: cast `::NUMERIC` has no Tier-1 meaning here");
  EXPECT_EQ(operand("-5::int"), "Num(-5.0)");  // the literal reads its casts
  EXPECT_EQ(operand("-3.7::int"), "unsupported: cast `::INT` has no Tier-1 meaning here");
}

// The original is overwritten after copying. A copy that shared the nested subquery would change
// or dangle at that point. The last check compares two separate trees, so equality has to go by
// content and not by pointer.
TEST(ValueExprTest, DeepCopiesAreEqualAndIndependent) {
  auto tokens = tokenize("(SELECT a FROM t WHERE _key = (SELECT k FROM u WHERE _key = 'x'))");
  Parser p(std::move(*tokens));
  auto value = p.value_operand();
  ASSERT_TRUE(value.has_value());
  auto copy = std::make_unique<ValueExpr>(*value);
  std::string before = debug_text(*value);
  value = ValueExpr(ValueExpr::Null{});
  EXPECT_EQ(debug_text(*copy), before);
  EXPECT_EQ(*copy, ValueExpr(*copy));
}

}  // namespace value_expr_test
}  // namespace zorvial::lang
