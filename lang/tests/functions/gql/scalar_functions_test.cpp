/*
 * Runs tables of calls through call_scalar_function and compares what comes back. Each row holds a
 * function number, its arguments, and either the value expected or the SQLSTATE code with its
 * whole message. The rows pass through the local call helper into the shared answers and
 * fails_with checks, which compare kind as well as value. The sign of zero has a test of its own,
 * read with signbit.
 */
#include "lang/src/functions/gql/scalar_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lang/tests/functions/gql/scalar_expect.h"

namespace zorvial::lang::scalar_functions_test {

using engine::GqlValue;
using testing::answers;
using testing::fails_with;

// This value has no positive counterpart in 64 bits, so ABS refuses it with 22003, while kMin + 1
// still answers 9223372036854775807.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();

GqlValue I(int64_t i) { return GqlValue::integer(i); }
GqlValue F(double d) { return GqlValue::real(d); }
GqlValue T(const char* s) { return GqlValue::text(s); }

// These numbers go to call_scalar_function as they are, so their order has to match the library's
// own numbering. A name inserted in the middle shifts all those after it onto other functions.
enum : uint8_t {
  kAbs,
  kSqrt,
  kPower,
  kExp,
  kLn,
  kLower,
  kUpper,
  kTrim,
  kLength,
  kSubstring,
  kConcat
};

// Takes the arguments by value, so a const table row is copied and its args are still there for
// the failure message.
QlResult<GqlValue> call(uint8_t function, std::vector<GqlValue> args) {
  return call_scalar_function(function, args);
}

// Only ABS keeps an integer an integer here; SQRT, POWER, EXP and LN answer a float even for whole
// input, so SQRT of 16 must be 4.0 and not 4. The NaN rows can pass because the check uses the
// total order, where == would find NaN unequal to itself.
TEST(GqlScalarFunctionTest, Answers) {
  struct Case {
    uint8_t function;
    std::vector<GqlValue> args;
    GqlValue expected;
  };
  // SUBSTRING counts characters from 1 and cuts its window to the text: start 0 with length 3
  // covers positions 0, 1 and 2, of which 1 and 2 exist, giving "he". Start -5 with length 3 ends
  // before the text begins, and so does kMin with the largest length, whose sum is -1. A length of
  // 1e300 takes the rest. TRIM removes spaces but leaves tabs and newlines, and CONCAT skips
  // nulls.
  const Case cases[] = {
      {kAbs, {I(-5)}, I(5)},
      {kAbs, {I(kMin + 1)}, I(-(kMin + 1))},
      {kAbs, {F(-2.5)}, F(2.5)},
      {kSqrt, {I(16)}, F(4.0)},
      {kSqrt, {F(kInf)}, F(kInf)},
      {kSqrt, {F(std::nan(""))}, F(std::nan(""))},
      {kPower, {I(0), I(0)}, F(1.0)},
      {kPower, {I(-2), I(3)}, F(-8.0)},
      {kPower, {F(kInf), I(2)}, F(kInf)},
      {kPower, {I(2), F(0.5)}, F(std::sqrt(2.0))},
      {kExp, {I(0)}, F(1.0)},
      {kExp, {I(-1000)}, F(0.0)},
      {kLn, {F(1.0)}, F(0.0)},
      {kLn, {F(std::nan(""))}, F(std::nan(""))},
      {kLower, {T("ÀBÇ")}, T("àbç")},
      {kLower, {I(12)}, T("12")},
      {kUpper, {T("ß")}, T("SS")},
      {kUpper, {T("ﬃx")}, T("FFIX")},
      {kUpper, {GqlValue::boolean(true)}, T("TRUE")},
      {kTrim, {T("  a b  ")}, T("a b")},
      {kTrim, {T("\ta\n")}, T("\ta\n")},
      {kLength, {T("héllo")}, I(5)},
      {kLength, {F(12.5)}, I(4)},
      {kLength, {T("")}, I(0)},
      {kSubstring, {T("hello"), I(0), I(3)}, T("he")},
      {kSubstring, {T("hello"), I(2)}, T("ello")},
      {kSubstring, {T("hello"), I(9)}, T("")},
      {kSubstring, {T("hello"), I(-5), I(3)}, T("")},
      {kSubstring, {T("héllo"), I(2), I(2)}, T("él")},
      {kSubstring, {T("abc"), F(2.0)}, T("bc")},
      {kSubstring, {T("abc"), I(1), F(1e300)}, T("abc")},
      {kSubstring, {T("abc"), I(kMin), I(std::numeric_limits<int64_t>::max())}, T("")},
      {kSubstring, {I(12345), I(2), I(3)}, T("234")},
      {kConcat, {GqlValue::null(), GqlValue::null()}, T("")},
      {kConcat, {T("a"), GqlValue::null(), I(1), GqlValue::boolean(true)}, T("a1true")},
      {kConcat, {F(0.5)}, T("0.5")},
  };
  // The failure message reads args[0], so each row needs at least one argument.
  for (const Case& c : cases)
    EXPECT_TRUE(answers(call(c.function, c.args), c.expected))
        << "function " << int(c.function) << " over " << kernel::debug_string(c.args[0]);
}

// -0.0 == 0.0 holds, so only the sign bit tells them apart. ABS must clear it, while SQRT keeps
// it, as IEEE 754 does.
TEST(GqlScalarFunctionTest, SignsOfZero) {
  auto abs = call(kAbs, {F(-0.0)});
  ASSERT_TRUE(abs);
  EXPECT_FALSE(std::signbit(abs->as_float()));
  auto root = call(kSqrt, {F(-0.0)});
  ASSERT_TRUE(root);
  EXPECT_TRUE(std::signbit(root->as_float()));
}

TEST(GqlScalarFunctionTest, Refusals) {
  GqlValue node = GqlValue::node(engine::EntityId{engine::CollectionId{1}, 1});
  auto list = GqlValue::list({I(1)}, engine::GqlType(engine::GqlType::Kind::Int));
  // Building a list can fail, so this has to hold before the table reads *list.
  ASSERT_TRUE(list);
  struct Case {
    uint8_t function;
    std::vector<GqlValue> args;
    const char* code;
    std::string message;
  };
  // Rows with two unfit arguments fix the order of the checks: SUBSTRING converts its length, then
  // its text, then its start, and CONCAT reports the node before the vector. LN treats -0.0 as
  // zero, not as negative. POWER counts a NaN exponent as non-integer when the base is negative.
  const Case cases[] = {
      {kAbs, {I(kMin)}, "22003", "bigint out of range"},
      {kAbs, {T("1")}, "42804", "ABS takes a number and was given text"},
      {kSqrt, {T("4")}, "42804", "SQRT takes a number and was given text"},
      {kSqrt, {I(-1)}, "2201F", "cannot take square root of a negative number"},
      {kPower, {I(0), I(-1)}, "2201F", "zero raised to a negative power is undefined"},
      {kPower,
       {I(-8), F(1.0 / 3)},
       "2201F",
       "a negative number raised to a non-integer power yields a complex result"},
      {kPower,
       {I(-8), F(std::nan(""))},
       "2201F",
       "a negative number raised to a non-integer power yields a complex result"},
      {kPower, {I(10), I(400)}, "22003", "value out of range: overflow"},
      {kPower,
       {GqlValue::boolean(true), I(1)},
       "42804",
       "POWER takes a number and was given a boolean"},
      {kExp, {I(1000)}, "22003", "value out of range: overflow"},
      {kLn, {I(0)}, "2201E", "cannot take logarithm of zero"},
      {kLn, {F(-0.0)}, "2201E", "cannot take logarithm of zero"},
      {kLn, {I(-1)}, "2201E", "cannot take logarithm of a negative number"},
      {kLower, {*list}, "42804", "LOWER takes text and was given a list"},
      {kUpper, {node}, "42804", "UPPER takes text and was given a node"},
      {kLength, {GqlValue::bytes({1})}, "42804", "LENGTH takes text and was given bytes"},
      {kSubstring,
       {T("abc"), F(1.5)},
       "42804",
       "SUBSTRING takes a whole number and was given a float"},
      {kSubstring,
       {T("abc"), F(kInf)},
       "42804",
       "SUBSTRING takes a whole number and was given a float"},
      {kSubstring,
       {T("abc"), T("1")},
       "42804",
       "SUBSTRING takes a whole number and was given text"},
      // The length is read first, so its error comes before the text's.
      {kSubstring,
       {node, I(1), F(0.5)},
       "42804",
       "SUBSTRING takes a whole number and was given a float"},
      {kSubstring, {node, F(0.5)}, "42804", "SUBSTRING takes text and was given a node"},
      {kSubstring,
       {T("abc"), I(1), I(-1)},
       "22011",
       "unsupported: substring(...) FOR a negative length: Postgres raises here and so does "
       "this"},
      {kConcat,
       {T("a"), node, GqlValue::vector({1.0f})},
       "42804",
       "CONCAT takes text and was given a node"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(fails_with(call(c.function, c.args), c.code, c.message))
        << "function " << int(c.function) << " over " << kernel::debug_string(c.args[0]);
}

}  // namespace zorvial::lang::scalar_functions_test
