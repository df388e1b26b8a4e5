/*
 * Checks how GQL value expressions and bound parameters turn into the JSON arguments, numbers,
 * shapes and text queries that host functions take, and how seed points and envelopes are
 * range-checked. Small builders make the expressions, and tables of cases compare each result, or
 * its exact error text, with what is expected. Parameter numbers start at 1, so $1 is the first
 * element of the bound list. Shapes and text queries are compared with values built or parsed
 * separately, so a difference from the SQL reading shows up.
 */
#include "lang/src/gql/run/host_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/debug_fmt.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::lang {
namespace gql_host_forms_test {

using engine::GqlValue;
using engine::JsonValue;

// With the flag false a whole value stays a float: num(3.0) renders as "3.0", while whole(3)
// renders as "3 (integer)".
ValueExpr num(double value) { return ValueExpr::Num{value, false, std::nullopt}; }
ValueExpr whole(int64_t value) {
  // Carries the sign and magnitude beside the double, which alone would round -9007199254740993 to
  // -9007199254740992. The value must be above INT64_MIN, whose negation does not fit in int64_t.
  return ValueExpr::Num{static_cast<double>(value), true,
                        WholeNumber{value < 0, static_cast<uint64_t>(value < 0 ? -value : value)}};
}
ValueExpr param(uint64_t n) { return ValueExpr::Param{n}; }
ValueExpr text(std::string value) { return ValueExpr::Str{std::move(value)}; }

// Folds success and failure into one string so that a table needs a single expected column. The
// suffix shows whether the JSON number is stored as an integer, which the text alone need not
// reveal.
std::string outcome(const QlResult<JsonValue>& result) {
  if (!result) return "error: " + result.error().display();
  return engine::to_json_text(*result) + (result->is_integer() ? " (integer)" : "");
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GqlHostForms, ArgumentsTakeLiteralsAndBoundParameters) {
  // The cases refer to these by position, $1 to $10, so inserting a value shifts every later
  // number.
  std::vector<GqlValue> params = {
      GqlValue::integer(-7),    GqlValue::real(1.5),
      GqlValue::vector({1, 2}), GqlValue::real(kNaN),
      GqlValue::text("it's"),   GqlValue::json(engine::JsonValue(engine::JsonArray{1, 2})),
      GqlValue::null(),         GqlValue::boolean(true),
      GqlValue::real(-kInf),    GqlValue::node(engine::EntityId{})};
  // 10^19 fits in uint64_t but exceeds INT64_MAX, about 9.22 * 10^18. It is expected to come out
  // as the float 1e19, not as an integer.
  const ValueExpr u64_literal =
      ValueExpr::Num{1e19, true, WholeNumber{false, 10000000000000000000ull}};
  // A Num flagged whole but without its exact digits, such as 4.0, still becomes an integer.
  // Errors name a literal by its value, as in `inf`, and a parameter by its number, as in `$4`.
  struct Case {
    ValueExpr arg;
    std::string expected;
  } cases[] = {
      {ValueExpr::Null{}, "null"},
      {ValueExpr::Bool{false}, "false"},
      {whole(3), "3 (integer)"},
      {whole(-9007199254740993), "-9007199254740993 (integer)"},
      {u64_literal, "1e19"},
      {num(3.0), "3.0"},
      {ValueExpr::Num{4.0, true, std::nullopt}, "4 (integer)"},
      {num(0.1), "0.1"},
      {text("x"), "\"x\""},
      {num(kInf),
       "error: parameter: `inf` is not a finite number: a shape, a radius or a text query takes "
       "finite numbers"},
      {num(-kInf),
       "error: parameter: `-inf` is not a finite number: a shape, a radius or a text query "
       "takes finite numbers"},
      {param(1), "-7 (integer)"},
      {param(2), "1.5"},
      {param(3), "error: $3 is a vector, not a value a shape or a query takes (SQLSTATE 42804)"},
      {param(4),
       "error: parameter: `$4` is not a finite number: a shape, a radius or a text query takes "
       "finite numbers"},
      {param(5), "\"it's\""},
      {param(6), "[1,2]"},
      {param(7), "null"},
      {param(8), "true"},
      {param(9),
       "error: parameter: `$9` is not a finite number: a shape, a radius or a text query takes "
       "finite numbers"},
      {param(10), "error: $10 is a node, not a value a shape or a query takes (SQLSTATE 42804)"},
  };
  for (const Case& c : cases) {
    // Prints the expression on failure, since the rows share one assertion.
    EXPECT_EQ(outcome(host_arguments(c.arg, params)), c.expected) << kernel::debug_string(c.arg);
  }
}

TEST(GqlHostForms, OtherArgumentFormsAreRefused) {
  // A call is neither a literal nor a parameter, so it is refused with an error and not evaluated.
  const ValueExpr call = ValueExpr::Call{CallExpr{"gen_random_uuid", {}}};
  const auto result = host_arguments(call, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), std::string("42804"));
  // Matches only a fragment, leaving the rest of the message free to change.
  EXPECT_NE(result.error().message().find("is not a literal a GQL host form takes"),
            std::string::npos)
      << result.error().display();
}

TEST(GqlHostForms, ParameterOutsideTheBoundListIsABrokenInvariant) {
  // With one value bound, only $1 is valid: 2 lies past the end and 0 lies before the start. Both
  // must panic, unlike bad user input, which comes back as an error in the result.
  std::vector<GqlValue> params = {GqlValue::integer(1)};
  EXPECT_THROW((void)host_arguments(param(2), params), kernel::Panic);
  EXPECT_THROW((void)host_arguments(param(0), params), kernel::Panic);
}

TEST(GqlHostForms, ValueArgumentNamesWhatWasWritten) {
  // Here the value is already evaluated, so the caller supplies the spelling for messages, and a
  // parameter number if there is one. The spelling is what the finiteness error quotes: "inf" for
  // a literal, "$2" for a parameter.
  EXPECT_EQ(outcome(host_value_argument(GqlValue::integer(10), "10", std::nullopt)),
            "10 (integer)");
  EXPECT_EQ(outcome(host_value_argument(GqlValue::real(kInf), "inf", std::nullopt)),
            "error: parameter: `inf` is not a finite number: a shape, a radius or a text query "
            "takes finite numbers");
  EXPECT_EQ(outcome(host_value_argument(GqlValue::real(kNaN), "$2", 2)),
            "error: parameter: `$2` is not a finite number: a shape, a radius or a text query "
            "takes finite numbers");
  EXPECT_EQ(outcome(host_value_argument(GqlValue::vector({1}), "$2", 2)),
            "error: $2 is a vector, not a value a shape or a query takes (SQLSTATE 42804)");
}

TEST(GqlHostForms, NumberArguments) {
  std::vector<GqlValue> params = {GqlValue::text("x"), GqlValue::integer(-3),
                                  GqlValue::json(engine::JsonValue(engine::JsonArray{}))};
  // An empty error marks a row that must succeed, and number is compared only then. NULL is such a
  // row: it succeeds with an empty optional, so callers can tell it from a refused value.
  struct Case {
    ValueExpr arg;
    std::optional<double> number;
    std::string error;
  } cases[] = {
      {ValueExpr::Null{}, std::nullopt, ""},
      {whole(12), 12.0, ""},
      {num(-0.25), -0.25, ""},
      {param(2), -3.0, ""},
      {param(1), std::nullopt, "a longitude is a number, not \"x\" (SQLSTATE 42804)"},
      {param(3), std::nullopt, "a longitude is a number, not [] (SQLSTATE 42804)"},
      {ValueExpr::Bool{true}, std::nullopt, "a longitude is a number, not true (SQLSTATE 42804)"},
  };
  for (const Case& c : cases) {
    // The last argument becomes the subject of the error message, as in "a longitude is a number,
    // not true".
    const auto result = number_argument(c.arg, params, "a longitude");
    if (!c.error.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().display(), c.error);
      continue;
    }
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result, c.number);
  }
}

TEST(GqlHostForms, ShapesAreReadByTheSqlReaderWithCheckedCoordinates) {
  std::vector<GqlValue> params = {GqlValue::real(3.5), GqlValue::text("POINT(10 20)"),
                                  GqlValue::real(kInf)};
  // Mixes a parameter with a literal: $1 supplies longitude 3.5 and the literal supplies latitude
  // -4, in that order.
  const GeoArg point{GeoArg::Point{param(1), whole(-4)}};
  auto geometry = host_shape(point, params);
  ASSERT_TRUE(geometry) << geometry.error().display();
  engine::Geometry expected;
  expected.shape.emplace<engine::Geometry::Point>(engine::Position{3.5, -4});
  EXPECT_EQ(*geometry, expected);

  const GeoArg wkt{GeoArg::Encoded{param(2), EncodedFormat::Wkt}};
  auto from_text = host_shape(wkt, params);
  ASSERT_TRUE(from_text) << from_text.error().display();
  engine::Geometry expected_text;
  expected_text.shape.emplace<engine::Geometry::Point>(engine::Position{10, 20});
  EXPECT_EQ(*from_text, expected_text);

  // A JSON parameter holds a GeoJSON object.
  std::vector<GqlValue> documents = {
      GqlValue::json(*engine::parse_json_text(R"({"type": "Point", "coordinates": [10, 20]})"))};
  // param(1) counts into documents here, not into params, where $1 is the number 3.5.
  auto from_json = host_shape(GeoArg{GeoArg::GeoJson{param(1)}}, documents);
  ASSERT_TRUE(from_json) << from_json.error().display();
  EXPECT_EQ(*from_json, expected_text);

  // Both coordinates are finite, so this gets as far as the range check and fails with 22000.
  const GeoArg far{GeoArg::Point{whole(200), whole(0)}};
  auto refused = host_shape(far, params);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "ST_MakePoint(200, 0): longitude is outside [-180, 180] (SQLSTATE 22000)");

  // Infinity is also outside the latitude range, yet the expected error is the finiteness one.
  // That pins the order: arguments are checked for being finite before the shape is checked.
  const GeoArg infinite{GeoArg::Point{whole(0), param(3)}};
  auto not_finite = host_shape(infinite, params);
  ASSERT_FALSE(not_finite);
  EXPECT_EQ(not_finite.error().display(),
            "parameter: `$3` is not a finite number: a shape, a radius or a text query takes "
            "finite numbers");
  auto overflow = host_shape(GeoArg{GeoArg::Point{num(kInf), whole(0)}}, params);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().display(),
            "parameter: `inf` is not a finite number: a shape, a radius or a text query takes "
            "finite numbers");

  // The envelope's arguments run west, south, east, north.
  auto box =
      host_overlap_box(GeoArg{GeoArg::Envelope{whole(1), whole(2), whole(3), whole(4)}}, params);
  ASSERT_TRUE(box) << box.error().display();
  // The comparisons are strict: the overlap box must reach beyond the envelope on all four sides,
  // so returning the envelope's own bounds would fail.
  EXPECT_LT(box->west, 1);
  EXPECT_GT(box->east, 3);
  EXPECT_LT(box->south, 2);
  EXPECT_GT(box->north, 4);
}

TEST(GqlHostForms, TextQueriesAreParsedAsSqlParsesThem) {
  std::vector<GqlValue> params = {GqlValue::text("cat & dog"), GqlValue::integer(5),
                                  GqlValue::null()};
  // An empty error means "the same outcome as SQL's reader", not "must parse". NULL is refused
  // whether it is bound or written as a literal, and a number is not turned into text.
  struct Case {
    TsQuery query;
    std::string error;
  } cases[] = {
      {TsQuery{param(1), true, false}, ""},
      {TsQuery{param(1), false, false}, ""},
      {TsQuery{text("cat | !dog"), true, false}, ""},
      {TsQuery{text("Cat"), false, true}, ""},
      {TsQuery{param(3), true, false}, "a text query is NULL (SQLSTATE 42804)"},
      {TsQuery{ValueExpr::Null{}, false, false}, "a text query is NULL (SQLSTATE 42804)"},
      {TsQuery{param(2), true, false}, "a text query is text, not 5 (SQLSTATE 42804)"},
  };
  for (const Case& c : cases) {
    auto match = host_text_query(c.query, params);
    if (!c.error.empty()) {
      ASSERT_FALSE(match);
      EXPECT_EQ(match.error().display(), c.error);
      continue;
    }
    // The reference: SQL's reader over the same text.
    const std::string source = c.query.source.get_if<ValueExpr::Str>()
                                   ? c.query.source.get_if<ValueExpr::Str>()->text
                                   : std::string(params[0].as_text());
    auto reference = parse_tsquery(source, c.query.tsquery_syntax, c.query.fuzzy);
    // Both readers must agree on success before either value or error is read. When both refuse,
    // the errors must be equal too.
    ASSERT_EQ(match.has_value(), reference.has_value());
    if (match) {
      EXPECT_EQ(*match, *reference);
    } else {
      EXPECT_EQ(match.error(), reference.error());
    }
  }
}

TEST(GqlHostForms, SeedPointChecks) {
  // The limits themselves are accepted, as in (-180, 90). With both coordinates out of range, as
  // in (200, 91), the longitude is the one reported.
  struct Case {
    double lon;
    double lat;
    std::string error;
  } cases[] = {
      {-180, 90, ""},
      {180, -90, ""},
      {200, 0, "ST_MakePoint(200, 0): longitude is outside [-180, 180] (SQLSTATE 22000)"},
      {-180.5, 0, "ST_MakePoint(-180.5, 0): longitude is outside [-180, 180] (SQLSTATE 22000)"},
      {0, 91, "ST_MakePoint(0, 91): latitude is outside [-90, 90] (SQLSTATE 22000)"},
      {200, 91, "ST_MakePoint(200, 91): longitude is outside [-180, 180] (SQLSTATE 22000)"},
  };
  for (const Case& c : cases) {
    auto checked = check_seed_point(c.lon, c.lat);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.lon << " " << c.lat;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().display(), c.error);
    }
  }
  // NaN is tested apart from the table and only against part of the message, so the way NaN is
  // printed does not matter.
  auto nan = check_seed_point(0, kNaN);
  ASSERT_FALSE(nan);
  EXPECT_NE(nan.error().display().find("latitude must be finite (SQLSTATE 22000)"),
            std::string::npos)
      << nan.error().display();
}

TEST(GqlHostForms, SeedEnvelopeChecks) {
  // Bounds follow the argument order of check_seed_envelope. West may exceed east: 170 to -170 is
  // a box 20 degrees wide across the antimeridian. South may not exceed north, but ranges are
  // checked first, so (181, 10, 1, 5) reports its longitude and not its swapped latitudes.
  struct Case {
    double west, south, east, north;
    std::string error;
  } cases[] = {
      {1, 2, 3, 4, ""},
      {170, 0, -170, 10, ""},
      {0, 10, 1, 5, "ST_MakeEnvelope: south latitude exceeds north latitude (SQLSTATE 22000)"},
      {181, 10, 1, 5, "ST_MakeEnvelope: longitude is outside [-180, 180] (SQLSTATE 22000)"},
      {0, 10, -181, 5, "ST_MakeEnvelope: longitude is outside [-180, 180] (SQLSTATE 22000)"},
      {0, -91, 1, 95, "ST_MakeEnvelope: latitude is outside [-90, 90] (SQLSTATE 22000)"},
      {0, 0, 1, 95, "ST_MakeEnvelope: latitude is outside [-90, 90] (SQLSTATE 22000)"},
  };
  for (const Case& c : cases) {
    auto box = check_seed_envelope(c.west, c.south, c.east, c.north);
    if (!c.error.empty()) {
      ASSERT_FALSE(box);
      EXPECT_EQ(box.error().display(), c.error);
      continue;
    }
    ASSERT_TRUE(box) << box.error().display();
    EXPECT_EQ(box->kind, engine::PointFilter::Kind::Bbox);
    // Exact equality holds because the bounds come back as given, without the widening that
    // host_overlap_box applies. For the antimeridian row, west stays greater than east.
    EXPECT_EQ(box->west, c.west);
    EXPECT_EQ(box->east, c.east);
    EXPECT_EQ(box->south, c.south);
    EXPECT_EQ(box->north, c.north);
  }
}

}  // namespace gql_host_forms_test
}  // namespace zorvial::lang
