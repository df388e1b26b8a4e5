// Binding values: exact integers, refused non-finite numbers, unbound parameters, the declared
// domain of a scalar predicate, points, envelopes, vector literals and scalar subqueries.
#include "lang/src/sql/bind/resolve_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "lang/src/functions/pgcrypto/pgcrypto.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace resolve_value_test {

using engine::JsonValue;
using engine::Kind;
using testing::parsed_value;

ParamValue int_param(int64_t v) { return ParamValue{ParamValue::Int{v}}; }
ParamValue float_param(double v) { return ParamValue{ParamValue::Float{v}}; }
ParamValue vector_param(std::vector<float> v) {
  return ParamValue{ParamValue::Vector{std::move(v)}};
}

template <class T>
std::string error_of(const QlResult<T>& result) {
  return result ? std::string("no error") : result.error().display();
}

class ResolveValue : public testing::CompileFixture {
 protected:
  BindContext bind(std::vector<ParamValue> params = {}) {
    return BindContext(db(), std::move(params));
  }
  std::string resolved(std::string_view value, std::vector<ParamValue> params = {}) {
    BindContext b = bind(std::move(params));
    auto json = resolve_value(b, parsed_value(value));
    return json ? engine::to_json_text(*json) : json.error().display();
  }
  std::string int_field(std::string_view value, Kind kind = Kind{Kind::Int}) {
    BindContext b = bind();
    auto slot = bind_int_field(b, "n", kind, parsed_value(value));
    return slot ? kernel::debug_string(*slot) : slot.error().display();
  }
};

TEST_F(ResolveValue, LiteralsAndParametersResolveExactly) {
  const std::pair<const char*, const char*> cases[] = {
      {"42", "42"},
      {"42.5", "42.5"},
      {"9007199254740993", "9007199254740993"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"'it''s'", "\"it's\""},
      {"NULL", "null"},
      {"TRUE", "true"},
      {"1e999", "parameter: inf is not a finite number"},
      {"-1e999", "parameter: -inf is not a finite number"},
      {"$3", "parameter: $3 is not bound; 2 parameter(s) were given"},
      {"$1", "7"},
      {"$2", "parameter: $2 is not a finite number"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(resolved(value, {int_param(7), float_param(INFINITY)}), expected) << value;

  EXPECT_EQ(resolved("$1", {float_param(std::nan(""))}), "parameter: $1 is not a finite number");
  // The parser refuses `$0`; a hand-built one names itself.
  BindContext two = bind({int_param(1), int_param(2)});
  EXPECT_EQ(error_of(resolve_value(two, ValueExpr::Param{0})),
            "parameter: $0 is not bound; 2 parameter(s) were given");
  EXPECT_EQ(resolved("$1", {vector_param({1, std::nanf(""), 3})}),
            "parameter: $1[2] is not a finite number");
  EXPECT_EQ(resolved("$1", {vector_param({1, 2.5})}), "[1.0,2.5]");
  EXPECT_EQ(resolved("$1", {ParamValue{ParamValue::Text{"\xff"}}}),
            "parameter: $1 is not valid UTF-8");
  // A whole number the parser holds only as a float: an integer below 9e18, a float above.
  BindContext b = bind();
  auto below = resolve_value(b, ValueExpr::Num{8e18, true, std::nullopt});
  auto above = resolve_value(b, ValueExpr::Num{9e18, true, std::nullopt});
  EXPECT_EQ(engine::to_json_text(*below), "8000000000000000000");
  EXPECT_TRUE(above->is_float());
}

TEST_F(ResolveValue, ScalarValuesStayInsideTheDeclaredDomain) {
  const std::string domain =
      "; a scalar predicate stays inside the index's declared domain rather than coercing: "
      "give a value of the column's type";
  // The values are literals: a fault is the literal's datatype mismatch, not a parameter's.
  const std::string kMismatch = " (SQLSTATE 42804)";
  const std::tuple<const char*, Kind, std::string> cases[] = {
      {"9007199254740993", Kind{Kind::Int}, "I64(9007199254740993)"},
      {"-9223372036854775808", Kind{Kind::Int}, "I64(-9223372036854775808)"},
      {"9223372036854775808", Kind{Kind::Int},
       "`n` is INT and 9223372036854775808 is not a whole number (SQLSTATE 42804)"},
      {"3.0", Kind{Kind::Int}, "`n` is INT and 3.0 is not a whole number (SQLSTATE 42804)"},
      {"'3'", Kind{Kind::Int}, "`n` is declared Int and the literal is \"3\"" + domain + kMismatch},
      {"NULL", Kind{Kind::Text},
       "`n` is declared Text and the literal is null" + domain + kMismatch},
      {"'a'", Kind::vector(384),
       "`n` is declared Vector(384) and the literal is \"a\"" + domain + kMismatch},
      {"3", Kind{Kind::Real}, "F64(3.0)"},
      {"'abc'", Kind{Kind::Text}, "Text(\"abc\")"},
      {"FALSE", Kind{Kind::Bool}, "Bool(false)"},
      {"1", Kind{Kind::Bool}, "`n` is declared Bool and the literal is 1" + domain + kMismatch},
  };
  for (const auto& [value, kind, expected] : cases)
    EXPECT_EQ(int_field(value, kind), expected) << value;
}

TEST_F(ResolveValue, PointsAndEnvelopesAreCheckedAsLongitudeAndLatitude) {
  BindContext b = bind({float_param(-90)});
  EXPECT_EQ(bind_point(b, parsed_value("180"), parsed_value("$1")),
            QlResult<LonLat>(LonLat{180, -90}));
  EXPECT_EQ(error_of(bind_point(b, parsed_value("181"), parsed_value("0"))),
            "engine: ST_MakePoint(181, 0): longitude is outside [-180, 180]");
  EXPECT_EQ(error_of(bind_point(b, parsed_value("0"), parsed_value("'x'"))),
            "parameter: expected a number, found \"x\"");

  auto envelope = [&](double w, double s, double e, double n) {
    return GeoArg{GeoArg::Envelope{
        ValueExpr::Num{w, false, std::nullopt}, ValueExpr::Num{s, false, std::nullopt},
        ValueExpr::Num{e, false, std::nullopt}, ValueExpr::Num{n, false, std::nullopt}}};
  };
  auto across = bind_envelope(b, envelope(170, -10, -170, 10));
  ASSERT_TRUE(across) << across.error().display();
  EXPECT_EQ(across->west, 170);
  EXPECT_EQ(across->east, -170);
  EXPECT_EQ(error_of(bind_envelope(b, envelope(0, 10, 1, -10))),
            "engine: ST_MakeEnvelope: south latitude exceeds north latitude");
  EXPECT_EQ(error_of(bind_envelope(b, envelope(0, 0, 200, 95))),
            "engine: ST_MakeEnvelope: longitude is outside [-180, 180]");
  EXPECT_EQ(error_of(bind_envelope(b, GeoArg{GeoArg::Point{ValueExpr::Null{}, ValueExpr::Null{}}})),
            "unsupported: a rectangle over a Point column is ST_Within(col, "
            "ST_MakeEnvelope(...)): the rectangle is a lon/lat envelope and has no other shape");
}

TEST_F(ResolveValue, VectorLiteralsAndParameters) {
  using Lanes = std::vector<float>;
  const std::pair<const char*, QlResult<Lanes>> cases[] = {
      {"[1, 2 ,3]", Lanes{1, 2, 3}},
      {"\u00a0[+1.5,-2e1]\u3000", Lanes{1.5f, -20}},
      {"[]", Lanes{}},
      {"[   ]", Lanes{}},
      {"1,2,3", std::unexpected(QlError::parameter(
                    "a vector literal is written `[a,b,c]`, as pgvector writes it"))},
      {"[", std::unexpected(QlError::parameter(
                "a vector literal is written `[a,b,c]`, as pgvector writes it"))},
      {"[1,,2]",
       std::unexpected(QlError::parameter("vector literal: cannot parse float from empty string"))},
      {"[1,x]", std::unexpected(QlError::parameter("vector literal: invalid float literal"))},
      {"[1,+-2]", std::unexpected(QlError::parameter("vector literal: invalid float literal"))},
      {"[1,inf]",
       std::unexpected(QlError::parameter("vector literal: inf is not a finite number"))},
      {"[NaN]", std::unexpected(QlError::parameter("vector literal: NaN is not a finite number"))},
      {"[1e39]",
       std::unexpected(QlError::parameter("vector literal: 1e39 is not a finite number"))},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parse_vector_literal(text), expected) << text;

  BindContext b = bind({vector_param({1, 2}), float_param(1), vector_param({INFINITY})});
  EXPECT_EQ(bind_vector(b, parsed_value("$1")), QlResult<Lanes>(Lanes{1, 2}));
  EXPECT_EQ(bind_vector(b, parsed_value("'[3,4]'")), QlResult<Lanes>(Lanes{3, 4}));
  EXPECT_EQ(error_of(bind_vector(b, parsed_value("$2"))),
            "parameter: expected a vector literal, found 1.0");
  EXPECT_EQ(error_of(bind_vector(b, parsed_value("$3"))),
            "parameter: $3[1] is not a finite number");
  EXPECT_EQ(error_of(bind_vector(b, parsed_value("$4"))),
            "parameter: $4 is not bound; 3 parameter(s) were given");
  BindContext json_array =
      bind({ParamValue{ParamValue::Json{engine::testing::json("[1, \"a\"]")}}});
  EXPECT_EQ(error_of(bind_vector(json_array, parsed_value("$1"))),
            "parameter: vector holds a non-number");
}

TEST_F(ResolveValue, ScalarSubqueryReadsOneRowByKeyAndIsFoldedAtPrepare) {
  engine::CollectionId t = table("t", {engine::LayoutField{"c", Kind{Kind::Int}}});
  put(t, "k2", R"({"c": 5})");
  put(t, "k3", R"({})");
  const std::pair<const char*, const char*> cases[] = {
      {"(SELECT c FROM t WHERE _key = 'k2')", "5"},
      {"(SELECT c FROM t WHERE _key = 'k3')", "null"},
      {"(SELECT _key FROM t WHERE _key = $1)", "\"k2\""},
      {"(SELECT c FROM t WHERE _key = 'k')", "engine: scalar subquery: `t` has no row at key `k`"},
      {"(SELECT c FROM nowhere WHERE _key = 'k')", "engine: no collection named `nowhere`"},
      {"(SELECT c FROM t WHERE _key = 5)", "expected text and the literal is 5 (SQLSTATE 42804)"},
  };
  for (const auto& [value, expected] : cases) {
    BindContext b = bind({ParamValue{ParamValue::Text{"k2"}}});
    auto json = resolve_value(b, parsed_value(value));
    EXPECT_EQ(json ? engine::to_json_text(*json) : json.error().display(), expected) << value;
    EXPECT_TRUE(b.folded_at_prepare) << value;
  }
  BindContext plain = bind({int_param(1)});
  ASSERT_TRUE(resolve_value(plain, parsed_value("$1")));
  EXPECT_FALSE(plain.folded_at_prepare);
}

TEST_F(ResolveValue, OnlyParametersSubqueriesAndCallsRecordSlots) {
  EXPECT_TRUE(reads_parameter(parsed_value("$1")));
  EXPECT_TRUE(reads_parameter(parsed_value("(SELECT c FROM t WHERE _key = 'k')")));
  EXPECT_FALSE(reads_parameter(parsed_value("'a'")));
  EXPECT_FALSE(reads_parameter(parsed_value("3")));
  EXPECT_FALSE(reads_parameter(parsed_value("NULL")));
  GeoArg constant{GeoArg::Point{ValueExpr::Num{1, true, std::nullopt}, ValueExpr::Null{}}};
  GeoArg with_param{GeoArg::Point{ValueExpr::Num{1, true, std::nullopt}, ValueExpr::Param{2}}};
  EXPECT_FALSE(reads_parameter(ValueExpr::Geo(constant)));
  EXPECT_TRUE(reads_parameter(ValueExpr::Geo(with_param)));
}

TEST_F(ResolveValue, CallsGoToPgcryptoAndAreFoldedAtPrepare) {
  CallExpr call{"crypt", {ValueExpr::Str{"x"}, ValueExpr::Param{1}}};
  std::vector<ParamValue> params = {ParamValue{ParamValue::Text{"$1$abcdefgh"}}};
  const std::vector<RowValue> args = {RowValue::text("x"), RowValue::text("$1$abcdefgh")};
  const QlResult<RowValue> direct = pgcrypto::call("crypt", args);
  ASSERT_TRUE(direct) << direct.error().display();

  BindContext b = bind(params);
  auto resolved = resolve_value(b, ValueExpr::Call(call));
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_EQ(engine::to_json_text(*resolved),
            engine::to_json_text(JsonValue(std::string_view(direct->as_text()))));
  EXPECT_TRUE(b.folded_at_prepare);
  call.name = "nope";
  EXPECT_EQ(error_of(resolve_value(b, ValueExpr::Call(call))),
            pgcrypto::call("nope", args).error().display());
  EXPECT_TRUE(reads_parameter(ValueExpr::Call(call)));
}

TEST(TrimWhiteSpaceTest, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\u2003a b\u00a0\n"), "a b");
  EXPECT_EQ(trim_white_space("\u200b x"), "\u200b x");  // zero width space is no White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space(""), "");
}

}  // namespace resolve_value_test
}  // namespace zorvial::lang
