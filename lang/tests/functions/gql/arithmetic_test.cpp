/*
 * Checks how arithmetic, unary minus and || are evaluated on GQL values, for answers and for
 * errors. The table tests send rows of operands through eval_arithmetic and pass the result to
 * answers or, with an SQLSTATE and the full message, to fails_with. Integer + - * are also
 * compared with 128-bit results over pairs of values near the range ends. The tests share no
 * mutable state, so they can run in any order.
 */
#include "lang/src/functions/gql/arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "lang/tests/functions/gql/scalar_expect.h"

namespace zorvial::lang::arithmetic_test {

using engine::GqlValue;
using testing::answers;
using testing::fails_with;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();

GqlValue I(int64_t i) { return GqlValue::integer(i); }
GqlValue F(double d) { return GqlValue::real(d); }
GqlValue T(const char* s) { return GqlValue::text(s); }

// The operator goes to eval_arithmetic as a bare uint8_t, so the order here has to agree with the
// evaluator's numbering.
enum : uint8_t { kAdd, kSub, kMul, kDiv, kMod, kPow };

TEST(GqlArithmeticTest, Answers) {
  struct Case {
    uint8_t op;
    GqlValue left, right, expected;
  };
  // Integer division drops the fraction toward zero, so -7 / 2 is -3 and not -4, and the remainder
  // takes the sign of the left operand: 7 % -3 is 1, -7 % 3 is -1. The lowest bigint % -1 must
  // answer 0 although the matching quotient does not fit. A power of two integers is a float,
  // which lets 2 ^ 63 answer where a bigint would overflow.
  const Case cases[] = {
      {kDiv, I(7), I(2), I(3)},
      {kDiv, I(-7), I(2), I(-3)},
      {kMod, I(7), I(-3), I(1)},
      {kMod, I(-7), I(3), I(-1)},
      {kMod, I(kMin), I(-1), I(0)},
      {kAdd, I(kMax - 1), I(1), I(kMax)},
      {kSub, I(kMin + 1), I(1), I(kMin)},
      {kMul, I(-3037000499), I(3037000499), I(-9223372030926249001)},
      {kPow, I(2), I(3), F(8.0)},
      {kPow, I(2), I(63), F(9223372036854775808.0)},
      {kPow, F(0.0), I(0), F(1.0)},
      {kPow, I(-2), I(3), F(-8.0)},
      {kAdd, I(1), F(2.5), F(3.5)},
      {kMod, F(-7.5), I(2), F(-1.5)},
      {kDiv, F(1.0), F(4.0), F(0.25)},
      // An infinite operand may give an infinity or NaN without error.
      {kMul, F(kInf), I(2), F(kInf)},
      {kSub, F(kInf), F(kInf), F(std::nan(""))},
      {kPow, F(kInf), I(2), F(kInf)},
  };
  // The operator is printed through int because a stream would write a uint8_t as a character.
  for (const Case& c : cases)
    EXPECT_TRUE(answers(eval_arithmetic(c.op, c.left, c.right), c.expected))
        << kernel::debug_string(c.left) << " op " << int(c.op) << " "
        << kernel::debug_string(c.right);
}

TEST(GqlArithmeticTest, Refusals) {
  struct Case {
    uint8_t op;
    GqlValue left, right;
    const char* code;
    std::string message;
  };
  // The lowest bigint / -1 would be 9223372036854775808, one past the highest. A divisor of -0.0
  // counts as zero, and 0.0 / 0.0 is refused instead of giving NaN. Finite operands with too large
  // a result, such as 1e308 * 10, fail here, while the infinite operands in the table of answers
  // pass.
  const Case cases[] = {
      {kAdd, I(kMax), I(1), "22003", "bigint out of range"},
      {kSub, I(kMin), I(1), "22003", "bigint out of range"},
      {kMul, I(kMax), I(2), "22003", "bigint out of range"},
      {kDiv, I(kMin), I(-1), "22003", "bigint out of range"},
      {kDiv, I(1), I(0), "22012", "division by zero"},
      {kMod, I(1), I(0), "22012", "division by zero"},
      {kDiv, F(1.0), I(0), "22012", "division by zero"},
      {kDiv, F(1.0), F(-0.0), "22012", "division by zero"},
      {kDiv, F(0.0), F(0.0), "22012", "division by zero"},
      {kMod, F(1.0), F(0.0), "22012", "division by zero"},
      {kMul, F(1e308), I(10), "22003", "value out of range: overflow"},
      {kAdd, F(1.7976931348623157e308), F(1.7976931348623157e308), "22003",
       "value out of range: overflow"},
      {kPow, I(10), I(400), "22003", "value out of range: overflow"},
      {kPow, I(0), I(-1), "2201F", "zero raised to a negative power is undefined"},
      {kPow, F(-0.0), F(-2.0), "2201F", "zero raised to a negative power is undefined"},
      {kPow, I(-8), F(0.5), "2201F",
       "a negative number raised to a non-integer power yields a complex result"},
      {kPow, I(-8), F(kInf), "2201F",
       "a negative number raised to a non-integer power yields a complex result"},
      {kAdd, I(1), GqlValue::boolean(true), "42804",
       "an integer + a boolean is not defined: arithmetic takes numbers"},
      {kAdd, T("a"), I(1), "42804", "text + an integer is not defined: arithmetic takes numbers"},
      {kPow, F(1.0), T("2"), "42804", "a float ^ text is not defined: arithmetic takes numbers"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(fails_with(eval_arithmetic(c.op, c.left, c.right), c.code, c.message))
        << kernel::debug_string(c.left) << " op " << int(c.op) << " "
        << kernel::debug_string(c.right);
}

// Integer + - * against 128-bit arithmetic over values near the ends of the range.
TEST(GqlArithmeticTest, IntegerOverflowAgainstWideArithmetic) {
  // 3037000500 squared is 9223372037000250000, just past the range. -4611686018427387904 * 2 is
  // exactly the lowest bigint, while its positive twin times 2 is one too large.
  const int64_t samples[] = {kMin, kMin + 1,   -4611686018427387904, -3037000500, -2,  -1, 0, 1,
                             2,    3037000500, 4611686018427387904,  kMax - 1,    kMax};
  for (int64_t a : samples) {
    for (int64_t b : samples) {
      for (uint8_t op : {kAdd, kSub, kMul}) {
        // The left operand is widened before the operation, since overflow in int64_t would be
        // undefined behaviour. The largest product, 2^126, fits in 128 bits.
        __int128 wide = op == kAdd   ? __int128{a} + b
                        : op == kSub ? __int128{a} - b
                                     : __int128{a} * b;
        auto result = eval_arithmetic(op, I(a), I(b));
        if (wide < kMin || wide > kMax) {
          EXPECT_TRUE(fails_with(result, "22003", "bigint out of range")) << a << " " << b;
        } else {
          EXPECT_TRUE(answers(result, I(static_cast<int64_t>(wide)))) << a << " " << b;
        }
      }
    }
  }
}

TEST(GqlArithmeticTest, Negate) {
  EXPECT_TRUE(answers(eval_negate(I(5)), I(-5)));
  EXPECT_TRUE(answers(eval_negate(I(kMax)), I(-kMax)));
  // The range reaches one further down than up, so the lowest value has no negation.
  EXPECT_TRUE(fails_with(eval_negate(I(kMin)), "22003", "bigint out of range"));
  auto zero = eval_negate(F(0.0));
  ASSERT_TRUE(zero);
  // -0.0 == 0.0 holds, so the sign bit is what shows that the zero was negated.
  EXPECT_TRUE(std::signbit(zero->as_float()));
  EXPECT_TRUE(std::isnan(eval_negate(F(std::nan("")))->as_float()));
  EXPECT_TRUE(
      fails_with(eval_negate(T("x")), "42804", "-text is not defined: unary minus takes a number"));
  EXPECT_TRUE(fails_with(eval_negate(GqlValue::boolean(false)), "42804",
                         "-a boolean is not defined: unary minus takes a number"));
}

TEST(GqlArithmeticTest, Concat) {
  // Numbers and booleans are written as text before joining, and a whole float loses its fraction:
  // 1.0 becomes 1.
  EXPECT_TRUE(answers(eval_concat(I(1), I(2)), T("12")));
  EXPECT_TRUE(answers(eval_concat(F(1.5), GqlValue::boolean(true)), T("1.5true")));
  EXPECT_TRUE(answers(eval_concat(T("a"), F(1.0)), T("a1")));
  GqlValue node = GqlValue::node(engine::EntityId{engine::CollectionId{3}, 42});
  EXPECT_TRUE(fails_with(eval_concat(node, T("x")), "42804", "|| takes text and was given a node"));
  // The left operand is tried first.
  EXPECT_TRUE(fails_with(eval_concat(GqlValue::vector({1.0f}), node), "42804",
                         "|| takes text and was given a vector"));
  EXPECT_TRUE(fails_with(eval_concat(T("x"), GqlValue::bytes({0})), "42804",
                         "|| takes text and was given bytes"));
}

}  // namespace zorvial::lang::arithmetic_test
