/*
 * Checks how failures from the engine's geometry code become language errors. Readers of WKT and
 * literals return engine errors, which from_geometry_reader turns into parameter, unsupported,
 * SQLSTATE or engine errors. Geometry arguments take another path: they pull their values through
 * an evaluator whose error type is QlError, and so build their refusals as language errors
 * directly. Both paths are compared by displayed text, so the wording is pinned along with the
 * kind.
 */
#include "lang/src/base/geometry_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/geometry/geo_arg.h"
#include "core/engine/src/geometry/geometry_literal.h"
#include "core/engine/src/geometry/wkt_read.h"

namespace zorvial::lang {
namespace geometry_error_test {

using engine::Error;

// Gives the converted error's text, or an empty string when the read succeeded, so one comparison
// covers both outcomes.
std::string reader_refusal(const engine::Result<engine::Geometry>& read) {
  if (read) return "";
  return from_geometry_reader(read.error()).display();
}

TEST(GeometryErrorTest, ReadersRefuseAsParameterOrUnsupportedWithTheirMessages) {
  // The text is 9 bytes long, at offsets 0 to 8, so byte 9 is its end, where the closing
  // parenthesis was due.
  EXPECT_EQ(reader_refusal(engine::parse_wkt("POINT(1 2")),
            "parameter: WKT: WKT at byte 9: expected `)`");
  EXPECT_EQ(reader_refusal(engine::parse_wkt("SRID=3857;POINT(1 2)")),
            "unsupported: a geometry of SRID 3857: storage is WGS84 (SRID 4326); ST_Transform is "
            "Tier 2");
  EXPECT_EQ(reader_refusal(engine::parse_geometry_literal("abc")),
            "parameter: WKB: hex text has an odd number of digits");
  EXPECT_EQ(reader_refusal(engine::parse_geometry_literal("POINT(1 2)")), "");
  // Any other engine error is carried as the engine's own.
  EXPECT_EQ(from_geometry_reader(Error::cancelled()), QlError::engine("Cancelled"));
  // A constraint error keeps its code as an SQLSTATE instead of being flattened into engine text.
  EXPECT_EQ(from_geometry_reader(Error::constraint("23505", "dup")),
            QlError::sqlstate("dup", "23505"));
}

// Argument expression i evaluates to values[i]; one past the end is a parameter error.
class ListEvaluator : public engine::ArgEvaluator<QlError> {
 public:
  explicit ListEvaluator(std::vector<engine::JsonValue> values) : values_(std::move(values)) {}
  QlResult<engine::JsonValue> evaluate(engine::ArgExpr expr) override {
    // The bounds check lets a case supply too few values on purpose and see the evaluator's own
    // error come out of the geometry argument.
    if (expr.id >= values_.size()) return std::unexpected(QlError::parameter("no value"));
    return values_[expr.id];
  }

 private:
  std::vector<engine::JsonValue> values_;
};

TEST(GeometryErrorTest, GeometryArgumentsBuildTheirRefusalsAsLanguageErrors) {
  // The numbers are expression ids, which ListEvaluator uses as indexes: the point takes x from
  // values[0] and y from values[1], the WKT argument its text from values[0].
  const engine::GeoArg point{engine::PointArg{{0}, {1}}};
  const engine::GeoArg wkt{engine::GeoArg::Encoded{{0}, engine::GeoArg::Format::Wkt}};
  struct Case {
    const engine::GeoArg& arg;
    std::vector<engine::JsonValue> values;
    const char* display;
  };
  // The quoted "13.4" is a JSON string and is not converted to a number. With the single value
  // 13.4, x is found but id 1 is past the end, giving "no value".
  const std::vector<Case> cases = {
      {point, {200, 10}, "engine: ST_MakePoint(200, 10): longitude is outside [-180, 180]"},
      {point, {"13.4", 52.5}, "parameter: expected a number, found \"13.4\""},
      {point, {13.4}, "parameter: no value"},
      {wkt, {"POINT(1 2"}, "parameter: WKT: WKT at byte 9: expected `)`"},
      {wkt,
       {"SRID=3857;POINT(1 2)"},
       "unsupported: a geometry of SRID 3857: storage is WGS84 (SRID 4326); ST_Transform is Tier "
       "2"},
  };
  for (const Case& c : cases) {
    ListEvaluator evaluator(c.values);
    QlResult<engine::Geometry> geometry = c.arg.evaluate(evaluator);
    ASSERT_FALSE(geometry) << c.display;
    EXPECT_EQ(geometry.error().display(), c.display);
  }
  ListEvaluator far({200, 0});
  QlResult<engine::GeometryBbox> box = wkt.overlap_envelope(far);
  ASSERT_FALSE(box);
  EXPECT_EQ(box.error().display(), "parameter: expected text, found 200");
  // The error type is named explicitly because the geometry argument does not carry it.
  EXPECT_EQ(engine::overlap_box<QlError>(engine::Geometry{engine::Geometry::Point{{190, 0}}})
                .error()
                .display(),
            "engine: &&: longitude is outside [-180, 180]");
}

}  // namespace geometry_error_test
}  // namespace zorvial::lang
