// The text functions over evaluated arguments: each function's result, the arity check before any
// conversion, the conversions in each function's order with its SQL name, and the full case
// mappings.
#include "lang/src/functions/text_func_eval.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/engine/tests/support/json_fixture.h"
#include "lang/src/functions/gql/scalar_functions.h"
#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {
namespace text_func_eval_test {

RowValue t(const char* text) { return RowValue::text(text); }
RowValue i(int64_t n) { return RowValue::integer(n); }

// One expected string covers success and failure, since shown() turns either outcome into text.
struct Case {
  StrFunc func;
  std::vector<RowValue> args;
  std::string expected;  // the value's description, or the error's display
};

// Values print with their kind, as in Int(4) or Text("ab"), and errors start with "unsupported:"
// or "parameter:", so a row cannot mistake a refusal for a value, or a number for its text.
std::string shown(const QlResult<RowValue>& result) {
  return result ? result->describe() : result.error().display();
}

TEST(TextFuncEval, EachFunctionOverCharacters) {
  // The case rows need mappings that change the number of characters: U+0130 lowers to i plus a
  // combining dot, ß uppers to SS, and the ﬁ ligature to FI. The sigma stands before a C, so it
  // takes the medial form and not the final one. Among the others, Left accepts the real 2.0 as a
  // whole number, SplitPart counts from the end for -1, and Concat skips null and missing, writes
  // 1e20 without an exponent and keeps the sign of -0.0.
  const Case cases[] = {
      {StrFunc::Lower, {t("ÀB\u03A3C\u0130")}, "Text(\"àbσci\u0307\")"},
      {StrFunc::Upper, {t("straße")}, "Text(\"STRASSE\")"},
      {StrFunc::Upper, {t("ﬁx ǆ µ")}, "Text(\"FIX Ǆ Μ\")"},
      {StrFunc::Length, {t("héllo")}, "Int(5)"},
      {StrFunc::Length, {i(-120)}, "Int(4)"},  // the number's text
      {StrFunc::Substring, {t("hello"), i(0), i(3)}, "Text(\"he\")"},
      {StrFunc::Substring, {t("héllo"), i(2), i(2)}, "Text(\"él\")"},
      {StrFunc::Substring, {t("hello"), i(2)}, "Text(\"ello\")"},
      {StrFunc::Left, {t("héllo"), i(-1)}, "Text(\"héll\")"},
      {StrFunc::Left, {t("abc"), RowValue::real(2.0)}, "Text(\"ab\")"},
      {StrFunc::Right, {t("héllo"), i(2)}, "Text(\"lo\")"},
      {StrFunc::Trim, {t("  a b  ")}, "Text(\"a b\")"},
      {StrFunc::Trim, {t("\ta ")}, "Text(\"\\ta\")"},
      {StrFunc::SplitPart, {t("a,b,,c"), t(","), i(3)}, "Text(\"\")"},
      {StrFunc::SplitPart, {t("a,b,,c"), t(","), i(-1)}, "Text(\"c\")"},
      {StrFunc::SplitPart, {t("a,b"), t(","), i(5)}, "Text(\"\")"},
      {StrFunc::Replace, {t("ab"), t(""), t("-")}, "Text(\"-a-b-\")"},
      {StrFunc::Replace, {t("aaa"), t("aa"), t("b")}, "Text(\"ba\")"},
      {StrFunc::Position, {t("abcabc"), t("c")}, "Int(3)"},
      {StrFunc::Position, {t("abc"), t("x")}, "Int(0)"},
      {StrFunc::Position, {t("abc"), t("")}, "Int(1)"},
      {StrFunc::StartsWith, {t("abc"), t("")}, "Bool(true)"},
      {StrFunc::StartsWith, {t("ab"), t("abc")}, "Bool(false)"},
      {StrFunc::StartsWith, {i(12), i(1)}, "Bool(true)"},
      {StrFunc::Concat,
       {t("a"), RowValue::null(), i(1), RowValue::boolean(true), RowValue::real(2.5)},
       "Text(\"a1true2.5\")"},
      {StrFunc::Concat, {}, "Text(\"\")"},
      {StrFunc::Concat, {RowValue::missing(), RowValue::null()}, "Text(\"\")"},
      {StrFunc::Concat,
       {RowValue::real(1e20), RowValue::real(-0.0)},
       "Text(\"100000000000000000000-0\")"},
  };
  // The failure message names only the function, which several rows share; the expected string
  // tells them apart.
  for (const Case& c : cases)
    EXPECT_EQ(shown(eval_text_func(c.func, c.args)), c.expected) << text_func_name(c.func);
}

TEST(TextFuncEval, TheArityIsCheckedFirstThenEachConversionInOrder) {
  // An object is refused wherever text or a number is wanted, so placing it in several arguments
  // at once shows which one is converted first.
  const RowValue json = RowValue::json(engine::testing::json(R"({"a":1})"));
  const std::string json_text = "Json(Object {\"a\": Number(1)})";
  // A row id is refused as text too; its expected message is built from describe(), so it follows
  // whatever form the id prints in.
  const RowValue id = RowValue::id({engine::CollectionId{3}, 7});
  // Most rows hold more than one reason to fail, or could fail at more than one step, and the
  // message shows which check ran first. Substring with a lone object reports the argument count,
  // not the object. Left with an object and "x" reports the text before the number. SplitPart with
  // an empty delimiter and field 0 reports the delimiter. Concat names the offending argument by
  // its one-based position.
  const Case cases[] = {
      {StrFunc::Lower,
       {t("a"), t("b")},
       "unsupported: lower() takes 1..=1 arguments and was given 2"},
      {StrFunc::Upper, {}, "unsupported: upper() takes 1..=1 arguments and was given 0"},
      {StrFunc::Substring,
       {json},
       "unsupported: substring() takes 2..=3 arguments and was given 1"},
      {StrFunc::Replace,
       {json, json},
       "unsupported: replace() takes 3..=3 arguments and was given 2"},
      {StrFunc::StartsWith,
       {t("a"), t("b"), t("c")},
       "unsupported: starts_with() takes 2..=2 arguments and was given 3"},
      {StrFunc::Lower, {json}, "parameter: lower takes text and the row holds " + json_text},
      // substring converts its count, then the text, then the start.
      {StrFunc::Substring,
       {json, json, t("x")},
       "parameter: substring takes a whole number and the row holds Text(\"x\")"},
      {StrFunc::Substring,
       {json, t("x"), i(1)},
       "parameter: substring takes text and the row holds " + json_text},
      {StrFunc::Substring,
       {t("abc"), RowValue::real(1.5)},
       "parameter: substring takes a whole number and the row holds Float(1.5)"},
      {StrFunc::Substring,
       {t("abc"), i(1), i(-1)},
       "unsupported: substring(...) FOR a negative length: Postgres raises here and so does this"},
      {StrFunc::Left, {json, t("x")}, "parameter: left takes text and the row holds " + json_text},
      {StrFunc::Right,
       {t("abc"), t("x")},
       "parameter: right takes a whole number and the row holds Text(\"x\")"},
      {StrFunc::SplitPart,
       {t("a"), id, i(1)},
       "parameter: split_part takes text and the row holds " + id.describe()},
      {StrFunc::SplitPart,
       {t("a"), t(""), i(0)},
       "unsupported: split_part(s, '', n): an empty delimiter splits nothing"},
      {StrFunc::SplitPart,
       {t("a"), t(","), i(0)},
       "unsupported: split_part(s, d, 0): the field number is one-based"},
      {StrFunc::Position,
       {t("a"), json},
       "parameter: position takes text and the row holds " + json_text},
      {StrFunc::Concat, {t("a"), json}, "parameter: concat() argument 2 is not text"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(eval_text_func(c.func, c.args)), c.expected) << text_func_name(c.func);
}

// The text functions both languages have answer alike over texts and whole numbers, which both
// convert the same way: the SQL call and the GQL call of one function, over the same arguments,
// give the same text or count, or both fail.
TEST(TextFuncEval, SqlAndGqlAgree) {
  // The arguments are kept in neutral form, a string or an integer, so that one list can build the
  // values of both languages.
  struct Shared {
    StrFunc sql;
    uint8_t gql;
    std::vector<std::variant<std::string, int64_t>> args;
  };
  // No expected result is written here: the rows check agreement only, and the results themselves
  // are pinned by the other tests. The last substring row has a negative count, which must fail in
  // both languages.
  const Shared cases[] = {
      {StrFunc::Lower, GqlScalarFn::Lower, {"ÀB\u03A3C\u0130"}},
      {StrFunc::Upper, GqlScalarFn::Upper, {"straße ﬁx"}},
      {StrFunc::Trim, GqlScalarFn::Trim, {"  a b  "}},
      {StrFunc::Trim, GqlScalarFn::Trim, {"\t a \t"}},
      {StrFunc::Length, GqlScalarFn::Length, {"héllo"}},
      {StrFunc::Substring, GqlScalarFn::Substring, {"héllo", int64_t{2}, int64_t{2}}},
      {StrFunc::Substring, GqlScalarFn::Substring, {"hello", int64_t{0}, int64_t{3}}},
      {StrFunc::Substring, GqlScalarFn::Substring, {"hello", int64_t{-5}}},
      {StrFunc::Substring, GqlScalarFn::Substring, {"hello", int64_t{4}, int64_t{100}}},
      {StrFunc::Substring, GqlScalarFn::Substring, {"hello", int64_t{1}, int64_t{-1}}},
  };
  // The two argument lists are built side by side, so position k holds the same value in both.
  for (const Shared& c : cases) {
    std::vector<RowValue> row_args;
    std::vector<engine::GqlValue> gql_args;
    for (const auto& arg : c.args) {
      if (const auto* text = std::get_if<std::string>(&arg)) {
        row_args.push_back(RowValue::text(*text));
        gql_args.push_back(engine::GqlValue::text(*text));
      } else {
        row_args.push_back(RowValue::integer(std::get<int64_t>(arg)));
        gql_args.push_back(engine::GqlValue::integer(std::get<int64_t>(arg)));
      }
    }
    const QlResult<RowValue> sql = eval_text_func(c.sql, row_args);
    const QlResult<engine::GqlValue> gql = call_scalar_function(c.gql, gql_args);
    // Only success or failure has to match, not the wording of the errors. This check must come
    // before the comparisons below: it stops the test if one side failed alone, so gql holds a
    // value whenever sql does.
    ASSERT_EQ(sql.has_value(), gql.has_value()) << text_func_name(c.sql);
    if (!sql) continue;
    // The SQL result's kind chooses the accessor for both sides: Length gives an integer, and the
    // other functions in the table give text.
    if (sql->kind() == RowValue::Kind::Int)
      EXPECT_EQ(sql->as_int(), gql->as_int()) << text_func_name(c.sql);
    else
      EXPECT_EQ(sql->as_text(), gql->as_text()) << text_func_name(c.sql);
  }
}

}  // namespace text_func_eval_test
}  // namespace zorvial::lang
