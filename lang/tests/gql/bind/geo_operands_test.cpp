/*
 * Checks how the operands of a spatial argument are listed and how one operand is read as a
 * number. Parameter numbers serve as marks, so the listed order can be compared directly. The
 * number reader gets its JSON value from a callback, which lets the test supply values and
 * failures without a row.
 */
#include "lang/src/gql/bind/geo_operands.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvial::lang {
namespace gql_geo_operands_test {

ValueExpr geo_param(uint64_t index) { return ValueExpr::Param{index}; }

TEST(GqlGeoOperands, OperandsInArgumentOrder) {
  const GeoArg point{GeoArg::Point{geo_param(1), geo_param(2)}};
  const GeoArg envelope{GeoArg::Envelope{geo_param(3), geo_param(4), geo_param(5), geo_param(6)}};
  const GeoArg json{GeoArg::GeoJson{geo_param(7)}};
  const GeoArg encoded{GeoArg::Encoded{geo_param(8), EncodedFormat::Wkt}};
  auto numbers = [](const GeoArg& geo) {
    std::vector<uint64_t> out;
    for (const ValueExpr* operand : geo_arg_operands(geo)) {
      out.push_back(std::get<ValueExpr::Param>(operand->value).index);
    }
    return out;
  };
  EXPECT_EQ(numbers(point), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(numbers(envelope), (std::vector<uint64_t>{3, 4, 5, 6}));
  EXPECT_EQ(numbers(json), (std::vector<uint64_t>{7}));
  EXPECT_EQ(numbers(encoded), (std::vector<uint64_t>{8}));
}

TEST(GqlGeoOperands, NumbersReadThroughTheEvaluator) {
  engine::JsonValue given;
  // The callback captures given by reference, so each assignment below changes what the next read
  // sees.
  const SpatialOperandEval eval = [&](const ValueExpr&) -> QlResult<engine::JsonValue> {
    return given;
  };
  const ValueExpr operand = geo_param(1);
  given = engine::JsonValue(-3);
  EXPECT_EQ(*spatial_number_argument(eval, operand), -3.0);
  // The largest uint64 has no exact double; the reader's result and the expected literal both
  // round to 2^64.
  given = engine::JsonValue(uint64_t{18446744073709551615u});
  EXPECT_EQ(*spatial_number_argument(eval, operand), 18446744073709551615.0);
  given = engine::JsonValue(2.5);
  EXPECT_EQ(*spatial_number_argument(eval, operand), 2.5);
  // A string of digits is not converted: "12" is refused like true and null, and the message shows
  // the value as JSON, quotes included.
  for (auto [value, text] :
       {std::pair{engine::JsonValue(true), "true"}, std::pair{engine::JsonValue("12"), "\"12\""},
        std::pair{engine::JsonValue(), "null"}}) {
    given = value;
    auto read = spatial_number_argument(eval, operand);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().display(), std::string("parameter: expected a number, found ") + text);
  }
  // An error from the callback comes back unchanged, without the expected-a-number text.
  const SpatialOperandEval failing = [](const ValueExpr&) -> QlResult<engine::JsonValue> {
    return std::unexpected(QlError::parameter("no such parameter"));
  };
  EXPECT_EQ(spatial_number_argument(failing, operand).error().display(),
            "parameter: no such parameter");
}

}  // namespace gql_geo_operands_test
}  // namespace zorvial::lang
