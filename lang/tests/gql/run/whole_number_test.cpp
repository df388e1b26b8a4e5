/*
 * Feeds as_whole_number a table of values that must become an int64_t and a table of values that
 * must be refused. The second argument names the calling function, and the refusal message opens
 * with it. Each row of the refusal table is checked for its kind, its SQLSTATE code and its
 * message text.
 */
#include "lang/src/gql/run/whole_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace zorvial::lang::whole_number_test {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(WholeNumberTest, WholeNumbers) {
  struct Case {
    GqlValue value;
    int64_t expected;
  };
  // Reals outside the int64_t range clamp to the nearer end: 0x1p63 is one more than kMax, so it
  // gives kMax. The last row is the largest double below 2^63, which is 2^63 - 1024 =
  // 9223372036854774784, and must come back exact rather than clamped.
  const Case cases[] = {
      {GqlValue::real(3.0), 3},
      {GqlValue::real(-0.0), 0},
      {GqlValue::real(-4.0), -4},
      {GqlValue::integer(kMin), kMin},
      {GqlValue::integer(-7), -7},
      {GqlValue::real(1e300), kMax},
      {GqlValue::real(0x1p63), kMax},
      {GqlValue::real(-0x1p63), kMin},
      {GqlValue::real(-1e300), kMin},
      {GqlValue::real(0x1.fffffffffffffp62), int64_t{9223372036854774784}},
  };
  for (const Case& c : cases) {
    auto n = as_whole_number(c.value, "SUBSTRING");
    ASSERT_TRUE(n.has_value()) << kernel::debug_string(c.value);
    EXPECT_EQ(*n, c.expected) << kernel::debug_string(c.value);
  }
}

TEST(WholeNumberTest, Refusals) {
  struct Case {
    GqlValue value;
    std::string message;
  };
  // A fraction is never rounded away, however small: -1e-300 is refused, not read as 0. Infinity
  // is refused too, although the finite 1e300 clamps.
  const Case cases[] = {
      {GqlValue::real(2.5), "SUBSTRING takes a whole number and was given a float"},
      {GqlValue::real(-1e-300), "SUBSTRING takes a whole number and was given a float"},
      {GqlValue::real(std::nan("")), "SUBSTRING takes a whole number and was given a float"},
      {GqlValue::real(std::numeric_limits<double>::infinity()),
       "SUBSTRING takes a whole number and was given a float"},
      {GqlValue::null(), "SUBSTRING takes a whole number and was given NULL"},
      {GqlValue::text("3"), "SUBSTRING takes a whole number and was given text"},
      {GqlValue::boolean(true), "SUBSTRING takes a whole number and was given a boolean"},
  };
  for (const Case& c : cases) {
    auto n = as_whole_number(c.value, "SUBSTRING");
    ASSERT_FALSE(n.has_value()) << kernel::debug_string(c.value);
    EXPECT_EQ(n.error().kind(), QlError::Kind::Sqlstate);
    EXPECT_STREQ(n.error().code(), "42804");
    EXPECT_EQ(n.error().message(), c.message);
  }
  EXPECT_EQ(as_whole_number(GqlValue::real(0.5), "LEFT").error().message(),
            "LEFT takes a whole number and was given a float");
}

}  // namespace zorvial::lang::whole_number_test
