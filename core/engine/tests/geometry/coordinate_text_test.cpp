/*
 * Checks how doubles become coordinate text: the shortest digits that read back as the same value,
 * written without an exponent, and the rounding of that decimal text to a given number of places.
 * The last check covers a longitude and latitude pair appended as WKT.
 */
#include "core/engine/src/geometry/coordinate_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace zorvial::engine {
namespace coordinate_text_test {

std::string positional(double v) {
  std::string out;
  append_shortest_positional(v, out);
  return out;
}

TEST(CoordinateText, ShortestDigitsInPositionalNotation) {
  EXPECT_EQ(positional(1e21), "1" + std::string(21, '0'));
  EXPECT_EQ(positional(1e300), "1" + std::string(300, '0'));
  EXPECT_EQ(positional(1e-7), "0.0000001");
  EXPECT_EQ(positional(-73.5), "-73.5");
  EXPECT_EQ(positional(0.1), "0.1");
  EXPECT_EQ(positional(200), "200");
  EXPECT_EQ(positional(123.456), "123.456");
  EXPECT_EQ(positional(0.0), "0");
  EXPECT_EQ(positional(-0.0), "-0");
  // The smallest subnormal, about 4.9e-324, needs just the digit 5 in the 324th decimal place,
  // hence 323 zeros before it.
  EXPECT_EQ(positional(std::numeric_limits<double>::denorm_min()),
            "0." + std::string(323, '0') + "5");
  EXPECT_EQ(positional(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(positional(-std::numeric_limits<double>::infinity()), "-inf");
  // Every text reads back as the same f64.
  for (double v : {0.1 + 0.2, 1.7976931348623157e308, 2.2250738585072014e-308, -123456.789e-30,
                   5e-324, 9007199254740993.0, 1e23}) {
    const std::string text = positional(v);
    double back = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(ec, std::errc()) << text;
    // from_chars stops without an error at the first character it cannot use, so this check is
    // what shows that the whole text was read.
    EXPECT_EQ(end, text.data() + text.size()) << text;
    EXPECT_EQ(back, v) << text;
  }
}

TEST(CoordinateText, RoundsTheDecimalTextOnItsFirstDroppedDigit) {
  struct Case {
    unsigned digits;
    double value;
    std::string text;
  };
  // 99.96 at one digit drops a 6 and carries through to 100. At two digits -0.004 becomes zero and
  // loses its sign, while -0.005 drops a 5 and rounds away from zero to -0.01.
  const Case cases[] = {
      {15, 0.1 + 0.2, "0.3"},
      {15, -0.0, "0"},
      {15, 1e-20, "0"},
      {15, -1e-20, "0"},
      {15, 2.5, "2.5"},
      {15, 180, "180"},
      {2, 0.125, "0.13"},
      {0, 9.5, "10"},
      {1, 99.96, "100"},
      {1, -99.96, "-100"},
      {2, -0.004, "0"},
      {2, -0.005, "-0.01"},
      {0, 0.49, "0"},
      {3, 1.0005, "1.001"},
      {0, 1e21, "1" + std::string(21, '0')},
      {15, -73.9857, "-73.9857"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_coordinate(c.digits, c.value), c.text) << c.digits << " " << c.value;
  std::string out = "(";
  write_wkt_coordinates(out, -73.9857, 40.7484);
  EXPECT_EQ(out, "(-73.9857 40.7484");
}

}  // namespace coordinate_text_test
}  // namespace zorvial::engine
