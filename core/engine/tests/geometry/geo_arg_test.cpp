/*
 * Evaluates geometry arguments whose parts are expressions, and checks the geometry, the overlap
 * envelope or the error that results. A test evaluator supplies the expression values from a list,
 * and ArgError stands for the caller's error type, so that kind and message can both be compared.
 * The eval and envelope helpers bind one argument form to one list of values. The later tests
 * follow the step from geometry to bounding box: widening in f32 steps, cutting to the longitude
 * and latitude ranges, and refusing what lies wholly outside; the last of them calls overlap_box
 * directly.
 */
#include "core/engine/src/geometry/geo_arg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine {
namespace geo_arg_test {

using testing::json;

// The language layer's error, in the three kinds geometry arguments build.
class ArgError {
 public:
  enum class Kind : uint8_t { Parameter, Unsupported, Engine };
  static ArgError parameter(std::string message) { return {Kind::Parameter, std::move(message)}; }
  static ArgError unsupported(std::string message) {
    return {Kind::Unsupported, std::move(message)};
  }
  static ArgError engine(std::string message) { return {Kind::Engine, std::move(message)}; }
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  // Private, so an error is built only through the three factories. It must not become explicit,
  // because the factories return braced lists that convert through it.
  ArgError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

template <class T>
using ArgResult = std::expected<T, ArgError>;

// Argument expression i evaluates to values[i]; an expression past the end fails.
class ListEvaluator : public ArgEvaluator<ArgError> {
 public:
  explicit ListEvaluator(std::vector<JsonValue> values) : values_(std::move(values)) {}
  // Expression ids count from 0 but the message counts from 1: with one value in the list, id 1
  // fails as "$2".
  ArgResult<JsonValue> evaluate(ArgExpr expr) override {
    if (expr.id >= values_.size())
      return std::unexpected(
          ArgError::parameter("there is no parameter $" + std::to_string(expr.id + 1)));
    return values_[expr.id];
  }

 private:
  std::vector<JsonValue> values_;
};

// The numbers in these arguments are expression ids, that is, positions in the value list given to
// eval or envelope, not coordinates.
const GeoArg kPoint{PointArg{{0}, {1}}};
// The four values are the x and y of one corner, then the x and y of the opposite corner.
const GeoArg kEnvelope{GeoArg::Envelope{{0}, {1}, {2}, {3}}};
const GeoArg kGeoJson{GeoArg::GeoJson{{0}}};
const GeoArg kWkt{GeoArg::Encoded{{0}, GeoArg::Format::Wkt}};
const GeoArg kWkb{GeoArg::Encoded{{0}, GeoArg::Format::Wkb}};

// Each call gets its own evaluator, which lives just as long as the evaluation, so no values carry
// over between checks.
ArgResult<Geometry> eval(const GeoArg& arg, std::vector<JsonValue> values) {
  ListEvaluator e(std::move(values));
  return arg.evaluate(e);
}

ArgResult<GeometryBbox> envelope(const GeoArg& arg, std::vector<JsonValue> values) {
  ListEvaluator e(std::move(values));
  return arg.overlap_envelope(e);
}

Geometry ring(std::vector<Position> positions) {
  return Geometry{Geometry::Polygon{{std::move(positions)}}};
}

// The fatal assertion guards the reads of r.error() below, which need a failed result. It leaves
// only this helper; the calling test goes on with its next check.
void expect_error(const ArgResult<Geometry>& r, ArgError::Kind kind, const std::string& message) {
  ASSERT_FALSE(r) << message;
  EXPECT_EQ(r.error().kind(), kind) << message;
  EXPECT_EQ(r.error().message(), message);
}

TEST(GeoArg, MadePointsAreCheckedAndNamedInTheirShortestText) {
  auto berlin = eval(kPoint, {13.4, 52.5});
  ASSERT_TRUE(berlin);
  EXPECT_EQ(*berlin, (Geometry{Geometry::Point{{13.4, 52.5}}}));
  // Both limits are inclusive, and JSON integers are accepted as coordinates.
  auto corner = eval(kPoint, {180, -90});
  ASSERT_TRUE(corner);
  EXPECT_EQ(*corner, (Geometry{Geometry::Point{{180.0, -90.0}}}));
  expect_error(eval(kPoint, {200, 10}), ArgError::Kind::Engine,
               "ST_MakePoint(200, 10): longitude is outside [-180, 180]");
  expect_error(eval(kPoint, {10, 95}), ArgError::Kind::Engine,
               "ST_MakePoint(10, 95): latitude is outside [-90, 90]");
  // The message names the value and not its spelling: 0.1e3 is reported as 100.
  expect_error(eval(kPoint, {-73.5, 0.1e3}), ArgError::Kind::Engine,
               "ST_MakePoint(-73.5, 100): latitude is outside [-90, 90]");
  expect_error(eval(kPoint, {1e300, 0}), ArgError::Kind::Engine,
               "ST_MakePoint(1" + std::string(300, '0') + ", 0): longitude is outside [-180, 180]");
  // Text that looks like a number is not converted, and the message shows it in its JSON quotes.
  expect_error(eval(kPoint, {"13.4", 52.5}), ArgError::Kind::Parameter,
               "expected a number, found \"13.4\"");
  expect_error(eval(kPoint, {13.4, nullptr}), ArgError::Kind::Parameter,
               "expected a number, found null");
  expect_error(eval(kPoint, {13.4}), ArgError::Kind::Parameter, "there is no parameter $2");
  // A NaN or an infinity never comes from a JSON value, but the message copes with them.
  EXPECT_EQ(make_point_error<ArgError>(std::numeric_limits<double>::quiet_NaN(), 0,
                                       "longitude must be finite")
                .message(),
            "ST_MakePoint(nan, 0): longitude must be finite");
}

TEST(GeoArg, EnvelopesAreBuiltAsGiven) {
  auto box = eval(kEnvelope, {0, 0, 10, 5});
  ASSERT_TRUE(box);
  // Corners run from the first one along x, then y, then back, and the first is repeated to close
  // the ring: five positions for four corners.
  EXPECT_EQ(*box, ring({{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}));
  // Corners given in the opposite order are not sorted, so the ring starts at (10, 5).
  auto reversed = eval(kEnvelope, {10, 5, 0, 0});
  ASSERT_TRUE(reversed);
  EXPECT_EQ(*reversed, ring({{10, 5}, {0, 5}, {0, 0}, {10, 0}, {10, 5}}));
  // Unlike a made point, an envelope has no range check at this stage; 200 and 1e300 go into the
  // ring as they are.
  auto wide = eval(kEnvelope, {0, 0, 200, 1e300});
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, ring({{0, 0}, {200, 0}, {200, 1e300}, {0, 1e300}, {0, 0}}));
  expect_error(eval(kEnvelope, {0, 0, true, 5}), ArgError::Kind::Parameter,
               "expected a number, found true");
}

TEST(GeoArg, ValuesAndTextsGoToTheirReaders) {
  const Geometry p{Geometry::Point{{1, 2}}};
  // One GeoJSON argument takes WKT text, a GeoJSON object, GeoJSON as text and hexadecimal WKB,
  // and all four give the same point.
  for (const JsonValue& v :
       {JsonValue("POINT(1 2)"), json(R"({"type":"Point","coordinates":[1,2]})"),
        JsonValue(R"({"type":"Point","coordinates":[1,2]})"),
        JsonValue("0101000000000000000000f03f0000000000000040")}) {
    auto g = eval(kGeoJson, {v});
    ASSERT_TRUE(g) << g.error().message();
    EXPECT_EQ(*g, p);
  }
  expect_error(eval(kGeoJson, {json("[1,2]")}), ArgError::Kind::Parameter, "GeoJSON has no `type`");
  auto wkt = eval(kWkt, {"SRID=4326;POINT(1 2)"});
  ASSERT_TRUE(wkt);
  EXPECT_EQ(*wkt, p);
  auto wkb = eval(kWkb, {"\\x0101000000000000000000f03f0000000000000040"});
  ASSERT_TRUE(wkb);
  EXPECT_EQ(*wkb, p);
  expect_error(eval(kWkt, {7}), ArgError::Kind::Parameter, "expected text, found 7");
  expect_error(eval(kWkb, {json(R"({"a":1})")}), ArgError::Kind::Parameter,
               "expected text, found {\"a\":1}");
  expect_error(eval(kWkb, {"POINT(1 2)"}), ArgError::Kind::Parameter,
               "WKB: `P` is not a hex digit");
  // The text is 9 bytes long, so byte 9 is the position just past its end, where the bracket was
  // expected.
  expect_error(eval(kWkt, {"POINT(1 2"}), ArgError::Kind::Parameter,
               "WKT: WKT at byte 9: expected `)`");
  // A well-formed text in another SRID is Unsupported, whereas malformed text is a Parameter
  // error. SRID 4326 was accepted above.
  expect_error(eval(kWkt, {"SRID=3857;POINT(1 2)"}), ArgError::Kind::Unsupported,
               "a geometry of SRID 3857: storage is WGS84 (SRID 4326); ST_Transform is Tier 2");
  expect_error(eval(kGeoJson, {json(R"({"type":"Circle","coordinates":[]})")}),
               ArgError::Kind::Unsupported,
               "GeoJSON type `Circle`: the stored geometries are Point, LineString, Polygon and "
               "their Multi forms (docs/core/SPATIAL_FUNCTIONS.md)");
}

// An evaluator's own error, of any kind, is what evaluation answers.
class BrokenEvaluator : public ArgEvaluator<ArgError> {
 public:
  // The id in the message tells which expression's failure is reported. The test below expects 0
  // for every form of argument, so the first expression's error is the one returned.
  ArgResult<JsonValue> evaluate(ArgExpr expr) override {
    return std::unexpected(ArgError::engine("expression " + std::to_string(expr.id) + " broke"));
  }
};

TEST(GeoArg, AnEvaluatorsErrorPassesThroughUnchanged) {
  for (const GeoArg& arg : {kPoint, kEnvelope, kGeoJson, kWkt, kWkb}) {
    BrokenEvaluator broken;
    expect_error(arg.evaluate(broken), ArgError::Kind::Engine, "expression 0 broke");
    // The envelope path adds no "&&: " prefix to an error that came from the evaluator.
    auto box = arg.overlap_envelope(broken);
    ASSERT_FALSE(box);
    EXPECT_EQ(box.error().message(), "expression 0 broke");
  }
}

TEST(GeoArg, OverlapEnvelopeWidensEachBoundByOneFloatStep) {
  auto box = envelope(kPoint, {10, 20});
  ASSERT_TRUE(box);
  // Strictly outside the point, by a little less than one f32 step beyond its f32 rounding.
  const double lon_step = std::nextafter(10.0f, 11.0f) - 10.0f;
  const double lat_step = std::nextafter(20.0f, 21.0f) - 20.0f;
  EXPECT_LT(box->min_lon, 10);
  EXPECT_GT(box->min_lon, 10 - lon_step);
  EXPECT_GT(box->max_lon, 10);
  EXPECT_LT(box->max_lon, 10 + lon_step);
  EXPECT_LT(box->min_lat, 20);
  EXPECT_GT(box->min_lat, 20 - lat_step);
  EXPECT_GT(box->max_lat, 20);
  EXPECT_LT(box->max_lat, 20 + lat_step);
  // The exact lower bound. The f32 just below 10 is 10 - 2^-20, about 9.99999905, and the result
  // is the next double above it, so it stays strictly within one step of 10.
  EXPECT_EQ(box->min_lon, std::nextafter(static_cast<double>(std::nextafter(10.0f, 0.0f)), 11.0));
  // A zero of either sign widens to the subnormals nearest zero.
  auto zero = envelope(kEnvelope, {-0.0, 0, 0, -0.0});
  ASSERT_TRUE(zero);
  const double sub = std::numeric_limits<float>::denorm_min();
  // Each bound is the smallest f32 subnormal on its side, moved one double step back towards zero.
  EXPECT_EQ(zero->min_lon, std::nextafter(-sub, 1.0));
  EXPECT_EQ(zero->max_lon, std::nextafter(sub, -1.0));
}

TEST(GeoArg, OverlapEnvelopeIsCutToTheRangesAndTested) {
  // Reading GeoJSON does not refuse longitude 190 here. The box from 170 to 190 overlaps the valid
  // range, so its upper bound is cut to 180; a line from 190 to 200 has nothing left and fails in
  // the table below.
  auto cut = envelope(kGeoJson, {json(R"({"type":"LineString","coordinates":[[170,0],[190,0]]})")});
  ASSERT_TRUE(cut) << cut.error().message();
  EXPECT_EQ(cut->max_lon, 180);
  auto whole = envelope(kEnvelope, {-1e300, -1e300, 1e300, 1e300});
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(*whole, (GeometryBbox{-180, 180, -90, 90}));
  struct Case {
    GeoArg arg;
    std::vector<JsonValue> values;
    ArgError::Kind kind;
    // Empty when the envelope is expected to succeed; the kind is then ignored.
    std::string message;
  };
  const Case cases[] = {
      {kGeoJson,
       {json(R"({"type":"LineString","coordinates":[[190,0],[200,0]]})")},
       ArgError::Kind::Engine,
       "&&: longitude is outside [-180, 180]"},
      {kGeoJson,
       {json(R"({"type":"LineString","coordinates":[]})")},
       ArgError::Kind::Parameter,
       "&&: the shape has no coordinates"},
      // Bounds far beyond the float range saturate there (no conversion out of range).
      {kEnvelope,
       {1e300, 0, 1e300, 1},
       ArgError::Kind::Engine,
       "&&: longitude is outside [-180, 180]"},
      {kEnvelope,
       {0, -1e300, 1, -1e300},
       ArgError::Kind::Engine,
       "&&: latitude is outside [-90, 90]"},
      {kEnvelope, {0, 95, 1, 96}, ArgError::Kind::Engine, "&&: latitude is outside [-90, 90]"},
      {kEnvelope, {0, 0, 1e300, 1}, ArgError::Kind::Engine, ""},
      {kPoint,
       {200, 0},
       ArgError::Kind::Engine,
       "ST_MakePoint(200, 0): longitude is outside [-180, 180]"},
  };
  // What decides is whether the box meets the range. Longitudes 0 to 1e300 succeed, while 1e300 to
  // 1e300 fail. The point at 200 fails earlier, while it is being made, so its message starts with
  // ST_MakePoint and not with "&&".
  for (const Case& c : cases) {
    auto r = envelope(c.arg, c.values);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << r.error().message();
      continue;
    }
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind(), c.kind) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(GeoArg, OverlapBoxCopesWithNonFiniteAndHugeBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto line = [](Position a, Position b) { return Geometry{Geometry::LineString{{a, b}}}; };
  // Infinite bounds on both sides are cut to the full ranges like any other oversized box. A
  // single point at infinity is refused in the table below.
  auto whole = overlap_box<ArgError>(line({-inf, -inf}, {inf, inf}));
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(*whole, (GeometryBbox{-180, 180, -90, 90}));
  auto huge = overlap_box<ArgError>(line({-1e300, -1e300}, {1e300, 1e300}));
  ASSERT_TRUE(huge) << huge.error().message();
  EXPECT_EQ(*huge, (GeometryBbox{-180, 180, -90, 90}));
  // Just beyond the f32 range, where a plain conversion to float is undefined.
  const double past_float = static_cast<double>(std::numeric_limits<float>::max()) * 1.5;
  auto edge = overlap_box<ArgError>(line({-past_float, 0}, {past_float, 1}));
  ASSERT_TRUE(edge) << edge.error().message();
  EXPECT_EQ(edge->min_lon, -180);
  EXPECT_EQ(edge->max_lon, 180);
  struct Case {
    Geometry geometry;
    const char* message;
  };
  // Finite values beyond the f32 range must be reported as outside the range. The "must be finite"
  // messages are kept for NaN and infinity, so saturating to f32 must not blur the two.
  const Case cases[] = {
      {Geometry{Geometry::Point{{nan, 0}}}, "&&: longitude must be finite"},
      {Geometry{Geometry::Point{{inf, 0}}}, "&&: longitude must be finite"},
      {Geometry{Geometry::Point{{0, nan}}}, "&&: latitude must be finite"},
      {Geometry{Geometry::Point{{0, -inf}}}, "&&: latitude must be finite"},
      {Geometry{Geometry::Point{{1e300, 0}}}, "&&: longitude is outside [-180, 180]"},
      {Geometry{Geometry::Point{{past_float, 0}}}, "&&: longitude is outside [-180, 180]"},
      {Geometry{Geometry::Point{{0, -1e300}}}, "&&: latitude is outside [-90, 90]"},
  };
  for (const Case& c : cases) {
    auto r = overlap_box<ArgError>(c.geometry);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind(), ArgError::Kind::Engine);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

}  // namespace geo_arg_test
}  // namespace zorvial::engine
