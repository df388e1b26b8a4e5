// Parameter values bound against the types a plan recorded: what each type admits, lists from
// JSON arrays with their element type, and the exact refusals.
#include "lang/src/gql/plan/param_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/src/base/debug_fmt.h"
#include "lang/src/gql/bind/resolve_expr.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/gql/plan/plan_fixture.h"
#include "lang/tests/statement/sql_params.h"

namespace zorvial::lang {

namespace gql_param_values_test {

using engine::GqlType;
using K = GqlType::Kind;
using Types = std::vector<std::optional<GqlType>>;

ParamValue json(const char* text) {
  auto read = testing::params_from_text(std::string("[") + text + "]");
  EXPECT_TRUE(read && read->size() == 1) << text;
  if (!read || read->size() != 1) return ParamValue{ParamValue::Null{}};
  EXPECT_EQ((*read)[0].value.index(), 0u) << text << " is not read as JSON";
  return std::move((*read)[0]);
}
ParamValue null() { return ParamValue{ParamValue::Null{}}; }
ParamValue boolean(bool b) { return ParamValue{ParamValue::Bool{b}}; }
ParamValue integer(int64_t i) { return ParamValue{ParamValue::Int{i}}; }
ParamValue real(double d) { return ParamValue{ParamValue::Float{d}}; }
ParamValue text(const char* t) { return ParamValue{ParamValue::Text{t}}; }
ParamValue vec(std::vector<float> v) { return ParamValue{ParamValue::Vector{std::move(v)}}; }

// The bound values' debug forms joined by "; ", or "error: " and the display text.
std::string bound(const std::vector<ParamValue>& params, const Types& types) {
  auto values = bind_gql_params(params, types);
  if (!values) return "error: " + values.error().display();
  std::string out;
  for (const engine::GqlValue& value : *values) {
    if (!out.empty()) out.append("; ");
    out.append(kernel::debug_string(value));
  }
  return out;
}

std::string refusal(const ParamValue& value, const GqlType& type) { return bound({value}, {type}); }

TEST(GqlParamValues, EachScalarTypeAdmitsItsKindsAndNull) {
  const GqlType types[] = {K::Bool, K::Int, K::Float, K::Text,      GqlType::vector(4),
                           K::Json, K::Geo, K::Bytes, K::Timestamp, K::Date};
  const char* names[] = {"BOOLEAN",  "BIGINT", "DOUBLE PRECISION", "TEXT", "VECTOR", "JSONB",
                         "GEOMETRY", "BYTEA",  "TIMESTAMPTZ",      "DATE"};
  const ParamValue values[] = {boolean(true), integer(2),         real(2.5),        text("a"),
                               vec({1, 2}),   json("{\"a\": 1}"), json("[1, null]")};
  // admitted[type][value]
  const bool admitted[10][7] = {
      {true, false, false, false, false, false, false},  // BOOLEAN
      {false, true, false, false, false, false, false},  // BIGINT
      {false, true, true, false, false, false, false},   // DOUBLE PRECISION
      {false, false, false, true, false, false, false},  // TEXT
      {false, false, false, true, true, false, false},   // VECTOR
      {},
      {},
      {},
      {},
      {}};  // none but NULL
  for (size_t t = 0; t < std::size(types); ++t) {
    EXPECT_EQ(bound({null()}, {types[t]}), "Null") << names[t];
    for (size_t v = 0; v < std::size(values); ++v) {
      const std::string got = refusal(values[v], types[t]);
      if (admitted[t][v]) {
        EXPECT_EQ(got, bound({values[v]}, {std::nullopt})) << names[t] << " " << v;
      } else {
        EXPECT_EQ(got, std::string("error: parameter: $1 is ") + names[t] +
                           ", from where the statement uses it, not " +
                           describe_param_value(values[v]))
            << names[t] << " " << v;
      }
    }
  }
}

TEST(GqlParamValues, RefusalsNameTheTypeAndTheValue) {
  struct Case {
    std::vector<ParamValue> params;
    Types types;
    const char* expected;
  };
  const GqlType ints = GqlType::list(K::Int);
  const Case cases[] = {
      {{real(2.5)},
       {GqlType(K::Int)},
       "error: parameter: $1 is BIGINT, from where the statement "
       "uses it, not Float(2.5)"},
      {{integer(1), text("x")},
       {std::nullopt, GqlType(K::Bool)},
       "error: parameter: $2 is BOOLEAN, from where the statement uses it, not Text(\"x\")"},
      {{json("{\"a\": 1}")},
       {ints},
       "error: parameter: $1 is read as a list (`FOR ... IN $1`, `... IN $1`): bind a JSON array, "
       "not a JSON value that is not an array"},
      {{integer(0), text("a")},
       {std::nullopt, ints},
       "error: parameter: $2 is read as a list (`FOR ... IN $2`, `... IN $2`): bind a JSON array, "
       "not a scalar"},
      {{vec({1, 2})},
       {ints},
       "error: parameter: $1 is read as a list (`FOR ... IN $1`, `... IN $1`): bind a JSON array, "
       "not a vector"},
      {{json("[\"a\", 1]")},
       {ints},
       "error: parameter: $1 is a list mixing a value of type TEXT and a value of type BIGINT "
       "elements: a list holds one kind"},
      {{json("[null, [1], 2]")},
       {ints},
       "error: parameter: $1 is a list mixing a value of type JSONB and a value of type BIGINT "
       "elements: a list holds one kind"},
      // The first failure ends the binding.
      {{real(1.5), text("x")},
       {GqlType(K::Int), GqlType(K::Int)},
       "error: parameter: $1 is BIGINT, from where the statement uses it, not Float(1.5)"},
  };
  for (const Case& c : cases) EXPECT_EQ(bound(c.params, c.types), c.expected);
}

TEST(GqlParamValues, ListsTakeTheJoinOfTheirElements) {
  const GqlType floats = GqlType::list(K::Float);
  auto values = bind_gql_params({json("[1, 2.5, null]"), json("[null, null]"), null(),
                                 json("[\"a\", null, \"b\"]"), json("[]")},
                                {floats, floats, floats, GqlType::list(K::Text), floats});
  ASSERT_TRUE(values) << values.error().display();
  ASSERT_EQ(values->size(), 5u);
  const engine::GqlValue& mixed = (*values)[0];
  ASSERT_EQ(mixed.kind(), engine::GqlValue::Kind::List);
  EXPECT_EQ(mixed.as_list().elem(), GqlType(K::Float));
  // An integer element stays an integer value in a DOUBLE PRECISION list.
  EXPECT_EQ(
      kernel::debug_string(mixed),
      kernel::debug_string(*engine::GqlValue::list(
          {engine::GqlValue::integer(1), engine::GqlValue::real(2.5), engine::GqlValue::null()},
          GqlType(K::Float))));
  EXPECT_EQ((*values)[1].as_list().elem(), GqlType());
  EXPECT_EQ((*values)[2].kind(), engine::GqlValue::Kind::Null);
  EXPECT_EQ((*values)[3].as_list().elem(), GqlType(K::Text));
  EXPECT_EQ((*values)[4].as_list().elem(), GqlType());
}

TEST(GqlParamValues, AnUntypedParameterTakesAnyValueByItsKind) {
  const std::vector<ParamValue> all = {null(),    boolean(false), integer(-3),         real(0.5),
                                       text("t"), vec({0.5f}),    json("{\"k\": [1]}")};
  // No entry, an entry of no type and a list shorter than the parameters alike.
  const std::string none = bound(all, {});
  EXPECT_EQ(bound(all, Types(all.size())), none);
  EXPECT_EQ(bound(all, Types(2)), none);
  auto values = bind_gql_params(all, {});
  ASSERT_TRUE(values);
  using VK = engine::GqlValue::Kind;
  std::vector<VK> kinds;
  for (const engine::GqlValue& v : *values) kinds.push_back(v.kind());
  EXPECT_EQ(kinds, (std::vector<VK>{VK::Null, VK::Bool, VK::Int, VK::Float, VK::Text, VK::Vector,
                                    VK::Json}));
  // A text bound to a VECTOR parameter stays a text.
  auto vector_text = bind_gql_params({text("[1,2]")}, {GqlType::vector(2)});
  ASSERT_TRUE(vector_text);
  EXPECT_EQ((*vector_text)[0].kind(), VK::Text);
}

}  // namespace gql_param_values_test

}  // namespace zorvial::lang

namespace zorvial::lang {

namespace gql_param_values_test {

// Every place inference records a parameter's type, over the planner fixture's catalog: the
// types recorded are the ones binding admits values for (BOOLEAN, BIGINT, DOUBLE PRECISION,
// TEXT, VECTOR and lists of them, or of an unknown element), never JSONB, GEOMETRY, BYTEA,
// TIMESTAMPTZ or DATE, whose parameters would bind only NULL.
class GqlParamInference : public testing::PlanFixture {
 protected:
  void SetUp() override {
    PlanFixture::SetUp();
    scope_.emplace(&db());
    bind("n", GqlType::node({person_}));
    bind("d", GqlType::node({doc_}));
    bind("flag", K::Bool);
    bind("count", K::Int);
    bind("ratio", K::Float);
  }

  void bind(const std::string& name, GqlType type) {
    auto slot = scope_->bind(Slot{std::move(type), name, SlotOrigin::pattern(0, 0), false});
    ASSERT_TRUE(slot) << slot.error().display();
  }

  // The types the expression records, by SQL name ("untyped" for a read without one), in
  // parameter order; or the error's display text.
  std::vector<std::string> recorded(const std::string& text) {
    ParamTable params;
    auto tokens = tokenize(text);
    if (!tokens) return {"tokenize failed"};
    Parser parser(std::move(*tokens));
    parser.gql_mode = true;
    auto parsed = parser.or_expr();
    if (!parsed) return {parsed.error().display()};
    StageTypes stage{*scope_, params};
    auto resolved = resolve_expr(stage, *parsed, ResolveCtx::Mode::Horizontal, std::nullopt,
                                 ExprPlace::Plain, text);
    if (!resolved) return {resolved.error().display()};
    std::vector<std::string> out;
    for (const ParamConstraint& c : params) {
      if (c.state == ParamConstraint::State::Typed) {
        out.push_back(c.type.sql_name());
        types_.push_back(c.type);
      } else {
        out.push_back(c.state == ParamConstraint::State::Untyped ? "untyped" : "unread");
      }
    }
    return out;
  }

  std::optional<Scope> scope_;
  std::vector<GqlType> types_;
};

bool binding_admits_values(const GqlType& type) {
  switch (type.kind()) {
    case K::Bool:
    case K::Int:
    case K::Float:
    case K::Text:
    case K::Vector:
      return true;
    case K::List:
      return type.element().kind() == K::Unknown || binding_admits_values(type.element());
    default:
      return false;
  }
}

TEST_F(GqlParamInference, EverySiteRecordsATypeBindingAdmits) {
  using R = std::vector<std::string>;
  struct Case {
    const char* text;
    R expected;
  };
  const Case cases[] = {
      // A comparison with a slot or a property of a scalar or text type.
      {"flag = $1", {"BOOLEAN"}},
      {"$1 < count", {"BIGINT"}},
      {"ratio >= $1", {"DOUBLE PRECISION"}},
      {"n.age = $1", {"BIGINT"}},
      {"n.score <> $1", {"DOUBLE PRECISION"}},
      {"n.name = $1", {"TEXT"}},
      {"n._key = $1", {"TEXT"}},
      // Properties of other declared types leave the parameter untyped.
      {"n.born = $1", {"untyped"}},
      {"n.loc = $1", {"untyped"}},
      {"d.emb = $1", {"untyped"}},
      // IN over a list parameter: a list of the subject's comparable type, else of unknown.
      {"n.age IN $1", {"BIGINT[]"}},
      {"n.name IN $1", {"TEXT[]"}},
      {"n.born IN $1", {"TEXT[]"}},
      // The index forms.
      {"to_tsvector('simple', n.bio) @@ to_tsquery('simple', $1)", {"TEXT"}},
      // A radius is read as it is bound: the host form refuses what is no number.
      {"ST_DWITHIN(n.loc, ST_MAKEPOINT($1, $2)::geography, $3)",
       {"DOUBLE PRECISION", "DOUBLE PRECISION", "untyped"}},
      {"ST_INTERSECTS(n.loc, ST_MAKEENVELOPE($1, $2, $3, $4, 4326)::geography)",
       {"DOUBLE PRECISION", "DOUBLE PRECISION", "DOUBLE PRECISION", "DOUBLE PRECISION"}},
      {"ST_DISTANCE(n.loc, ST_MAKEPOINT($1, $2)::geography) < 5",
       {"DOUBLE PRECISION", "DOUBLE PRECISION"}},
      {"ST_INTERSECTS(n.loc, ST_GEOMFROMTEXT($1, 4326)::geography)", {"TEXT"}},
      {"ST_INTERSECTS(n.loc, ST_GEOMFROMGEOJSON($1)::geography)", {"TEXT"}},
      {"ST_INTERSECTS(n.loc, ST_GEOMFROMWKB($1, 4326)::geography)", {"TEXT"}},
      {"d.emb <=> $1", {"VECTOR"}},
      {"$1 <-> d.emb", {"VECTOR"}},
      // Everything else reads a parameter untyped.
      {"LOWER($1) = 'a'", {"untyped"}},
      {"$1 + 1 > count", {"untyped"}},
      {"[$1, 2]", {"untyped"}},
      {"CASE WHEN $1 THEN 1 ELSE 2 END", {"untyped"}},
  };
  for (const Case& c : cases) EXPECT_EQ(recorded(c.text), c.expected) << c.text;
  ASSERT_FALSE(types_.empty());
  for (const GqlType& type : types_)
    EXPECT_TRUE(binding_admits_values(type)) << kernel::debug_string(type);
}

}  // namespace gql_param_values_test

}  // namespace zorvial::lang
