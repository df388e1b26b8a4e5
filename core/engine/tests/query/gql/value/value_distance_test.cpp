/*
 * Checks vector distances under three metrics and distances in metres between geometries.
 * vector_distance answers unequal lengths with an error but an undefined cosine with a NaN value,
 * so a result without an error can still be no number.
 */
#include "core/engine/src/query/gql/value/value_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zorvial::engine::value_distance_test {

TEST(ValueDistanceTest, VectorDistances) {
  struct Case {
    std::vector<float> a;
    std::vector<float> b;
    VectorMetric metric;
    double expected;
  };
  // In all three metrics a smaller result means closer. Cosine is one minus the cosine, so
  // opposite vectors give 1 - (-1) = 2; the squared difference of 3 and 5 is 4; the negated dot
  // product is -(4 + 10 + 18) = -32.
  const Case cases[] = {
      {{1, 0}, {0, 1}, VectorMetric::Cosine, 1.0},
      {{1, 0}, {2, 0}, VectorMetric::Cosine, 0.0},
      {{1, 0}, {-1, 0}, VectorMetric::Cosine, 2.0},
      {{1, 2, 3}, {1, 2, 5}, VectorMetric::SquaredL2, 4.0},
      {{1, 2}, {1, 2}, VectorMetric::SquaredL2, 0.0},
      {{1, 2, 3}, {4, 5, 6}, VectorMetric::NegativeDot, -32.0},
      {{1, 0}, {0, 1}, VectorMetric::NegativeDot, 0.0},
      {{}, {}, VectorMetric::SquaredL2, 0.0},
  };
  for (const Case& c : cases) {
    auto distance = vector_distance(c.a, c.b, c.metric);
    ASSERT_TRUE(distance.has_value());
    EXPECT_EQ(*distance, c.expected) << static_cast<int>(c.metric);
    // -0.0 equals 0.0, so the comparison above cannot tell them apart and the sign bit is checked
    // as well. Plainly negating a dot product of 0 would give -0.0.
    if (c.expected == 0.0) {
      EXPECT_FALSE(std::signbit(*distance)) << "a zero is +0.0";
    }
  }
  // A vector of zeros and an empty one both have length zero and so no direction, which leaves the
  // cosine undefined.
  for (const std::vector<float>& zero_side : {std::vector<float>{0, 0}, std::vector<float>{}}) {
    auto nan = vector_distance(std::vector<float>(zero_side.size(), 1.0f), zero_side,
                               VectorMetric::Cosine);
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
  }
}

TEST(ValueDistanceTest, UnequalDimensionsAreRefused) {
  const std::vector<float> three = {1, 2, 3};
  const std::vector<float> two = {1, 2};
  for (VectorMetric metric :
       {VectorMetric::Cosine, VectorMetric::SquaredL2, VectorMetric::NegativeDot}) {
    auto refused = vector_distance(three, two, metric);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), Error::Kind::InvalidInput);
    EXPECT_EQ(refused.error().message(), "different vector dimensions 3 and 2");
  }
  // The message names the dimensions in argument order, so swapping the vectors swaps the numbers.
  EXPECT_EQ(vector_distance(two, three, VectorMetric::Cosine).error().message(),
            "different vector dimensions 2 and 3");
}

// x is the longitude and y the latitude, both in degrees.
Geometry point(double x, double y) { return Geometry{Geometry::Point{Position{x, y}}}; }

TEST(ValueDistanceTest, GeometryDistances) {
  // The ring closes by repeating its first position. A point in the middle is at distance 0, so
  // the polygon counts as a filled area and not just as its outline; a corner counts as touching.
  const Geometry square{Geometry::Polygon{{{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}}};
  EXPECT_EQ(geometry_distance_m(point(0.5, 0.5), square), 0.0);
  EXPECT_EQ(geometry_distance_m(square, point(1, 1)), 0.0);
  EXPECT_EQ(geometry_distance_m(point(3, 4), point(3, 4)), 0.0);
  // One degree of latitude on the meridian: about 111 km.
  const double apart = geometry_distance_m(point(0, 0), point(0, 1));
  EXPECT_GT(apart, 110'000.0);
  EXPECT_LT(apart, 112'000.0);
  // Far from every cut-off.
  EXPECT_GT(geometry_distance_m(point(0, 0), point(180, 0)), 20'000'000.0);
}

}  // namespace zorvial::engine::value_distance_test
