/*
 * Checks two relations on GroupKey: the ordering given by cmp and the equality given by ==. A
 * table fixes the expected sign for chosen pairs, then a loop over boundary values checks that the
 * signs fit together as one order. The last test pins where equality is stricter than the order.
 * Failures print both keys through text_of, and sign reduces an ordering to -1, 0 or 1 so that
 * results can be compared and negated.
 */
#include "core/engine/src/query/aggregate/group_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zorvial::engine {
namespace group_key_test {

using G = GroupKey;

std::string text_of(const G& key) {
  switch (key.kind()) {
    case G::Kind::Null:
      return "Null";
    case G::Kind::Bool:
      return key.as_bool() ? "true" : "false";
    case G::Kind::Int:
      return "Int " + std::to_string(key.as_int());
    case G::Kind::Real: {
      char buffer[64];
      // %a prints the double in hexadecimal without rounding, so neighbours such as 2^53 and 2^53
      // + 2 stay distinct in a failure message and -0.0 keeps its sign.
      std::snprintf(buffer, sizeof buffer, "Real %a", key.as_real());
      return buffer;
    }
    case G::Kind::Text:
      return "Text '" + key.as_text() + "'";
  }
  return "?";
}

int sign(std::weak_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

TEST(GroupKeyTest, OrdersRanksAndValues) {
  struct Case {
    G a, b;
    int expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Kinds rank null, bool, number, text; integers and reals share one rank and compare by value.
  // The largest int64_t is 2^63 - 1, so it sorts below the real 2^63, though converting it to
  // double would give 2^63 and a tie. NaN lies outside the infinities, on the side of its sign.
  const std::vector<Case> cases = {
      {G::null(), G::of_bool(false), -1},
      {G::null(), G::null(), 0},
      {G::of_bool(false), G::of_bool(true), -1},
      {G::of_bool(true), G::of_int(std::numeric_limits<int64_t>::min()), -1},
      {G::of_bool(true), G::of_real(-INFINITY), -1},
      {G::of_real(INFINITY), G::of_text(""), -1},
      {G::of_int(std::numeric_limits<int64_t>::max()), G::of_text(""), -1},
      {G::of_int(2), G::of_real(2.0), 0},
      {G::of_int(1), G::of_real(1.0), 0},
      {G::of_real(-0.0), G::of_int(0), -1},
      {G::of_real(0.0), G::of_int(0), 0},
      {G::of_real(-0.0), G::of_real(0.0), -1},
      {G::of_int(-1), G::of_real(-0.0), -1},
      {G::of_int(0), G::of_real(0.5), -1},
      {G::of_int(-1), G::of_real(-0.5), -1},
      {G::of_int(-1), G::of_real(-1.5), 1},
      {G::of_int(9007199254740993), G::of_real(0x1p53), 1},  // 2^53 + 1 against 2^53
      {G::of_int(std::numeric_limits<int64_t>::max()), G::of_real(0x1p63), -1},
      {G::of_int(std::numeric_limits<int64_t>::min()), G::of_real(-0x1p63), 0},
      {G::of_int(std::numeric_limits<int64_t>::min()), G::of_real(-0x1.0000000000001p63), 1},
      {G::of_int(std::numeric_limits<int64_t>::max()), G::of_real(nan), -1},
      {G::of_int(std::numeric_limits<int64_t>::min()), G::of_real(-nan), 1},
      {G::of_real(INFINITY), G::of_real(nan), -1},
      {G::of_real(-nan), G::of_real(-INFINITY), -1},
      {G::of_text("ab"), G::of_text("abc"), -1},
      {G::of_text("abd"), G::of_text("abc"), 1},
      {G::of_text(std::string("a\xff", 2)), G::of_text("ab"), 1},  // bytes compare unsigned
      {G::of_text(std::string("a\0", 2)), G::of_text("a"), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(G::cmp(c.a, c.b)), c.expected) << text_of(c.a) << " vs " << text_of(c.b);
    // The swapped call must give the opposite sign, so each row covers both argument orders.
    EXPECT_EQ(sign(G::cmp(c.b, c.a)), -c.expected) << text_of(c.b) << " vs " << text_of(c.a);
  }
}

// Every pair and triple of a table of values around 2^53 and 2^63, where converting the integer
// to the nearest f64 merges neighbours: the order must be a strict weak order.
TEST(GroupKeyTest, IsAStrictWeakOrderAroundTheF64Precision) {
  std::vector<G> values = {G::null(),
                           G::of_bool(false),
                           G::of_bool(true),
                           G::of_text("x"),
                           G::of_real(-0.0),
                           G::of_real(0.0),
                           G::of_int(0),
                           G::of_real(0.5),
                           G::of_real(std::numeric_limits<double>::quiet_NaN()),
                           G::of_real(-std::numeric_limits<double>::quiet_NaN()),
                           G::of_real(INFINITY),
                           G::of_real(-INFINITY)};
  for (int64_t sign_of : {1, -1}) {
    for (int64_t offset = -3; offset <= 3; ++offset) {
      values.push_back(G::of_int(sign_of * ((int64_t{1} << 53) + offset)));
    }
    // The doubles next to 2^53 are 2^53 - 1 and 2^53 + 2, so the integer 2^53 + 1 falls between
    // two reals. Next to 2^63 they are 2^63 - 1024 and 2^63 + 2048.
    for (double real :
         {0x1p53, std::nextafter(0x1p53, 0.0), std::nextafter(0x1p53, 0x1p54), 0x1p53 + 4.0, 0x1p63,
          std::nextafter(0x1p63, 0.0), std::nextafter(0x1p63, 0x1p64)}) {
      values.push_back(G::of_real(sign_of * real));
    }
  }
  for (int64_t offset = 0; offset <= 3; ++offset) {
    values.push_back(G::of_int(std::numeric_limits<int64_t>::max() - offset));
    values.push_back(G::of_int(std::numeric_limits<int64_t>::min() + offset));
  }
  // This is 2^63 - 1025, one below the largest double under 2^63.
  values.push_back(G::of_int(std::numeric_limits<int64_t>::max() - 1024));
  // This is -2^63 + 1024, exactly the negated 2^63 - 1024 pushed above, so an integer and a real
  // tie here.
  values.push_back(G::of_int(std::numeric_limits<int64_t>::min() + 1024));

  for (const G& a : values) {
    EXPECT_EQ(sign(G::cmp(a, a)), 0) << text_of(a);
    for (const G& b : values) {
      ASSERT_EQ(sign(G::cmp(a, b)), -sign(G::cmp(b, a))) << text_of(a) << " vs " << text_of(b);
      for (const G& c : values) {
        int ab = sign(G::cmp(a, b)), bc = sign(G::cmp(b, c)), ac = sign(G::cmp(a, c));
        if (ab < 0 && bc < 0) {
          ASSERT_LT(ac, 0) << text_of(a) << " < " << text_of(b) << " < " << text_of(c);
        }
        // Ties must carry over too. If integers were rounded to double, 2^53 and 2^53 + 1 would
        // both tie with the real 2^53 yet differ from each other, and this check would fail.
        if (ab == 0 && bc == 0) {
          ASSERT_EQ(ac, 0) << text_of(a) << " = " << text_of(b) << " = " << text_of(c);
        }
        if ((ab == 0 && bc < 0) || (ab < 0 && bc == 0)) {
          ASSERT_LT(ac, 0) << text_of(a) << " ~ " << text_of(b) << " ~ " << text_of(c);
        }
      }
    }
  }
}

TEST(GroupKeyTest, EqualityIsIdentityNotOrder) {
  EXPECT_EQ(G::of_int(1), G::of_int(1));
  // cmp ties these two, but == keeps an integer and a real apart.
  EXPECT_NE(G::of_int(1), G::of_real(1.0));
  EXPECT_NE(G::of_real(-0.0), G::of_real(0.0));
  double nan = std::numeric_limits<double>::quiet_NaN();
  // Unlike == on doubles, a NaN key equals itself.
  EXPECT_EQ(G::of_real(nan), G::of_real(nan));
  EXPECT_EQ(G::of_text("a"), G::of_text("a"));
  EXPECT_NE(G::null(), G::of_bool(false));
}

}  // namespace group_key_test
}  // namespace zorvial::engine
