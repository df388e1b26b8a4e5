// GQL arithmetic over two numbers, negation and ||. Integer results are exact or an error;
// float results follow IEEE 754, except that an infinity made from finite operands is an
// overflow error and a zero divisor is an error for floats too.
#include "lang/src/functions/gql/arithmetic.h"

#include <cmath>
#include <limits>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/functions/gql/casts.h"

namespace zorvial::lang {

using engine::GqlValue;

namespace {

// Indexed by operator code, for the message about operands that are not numbers.
constexpr const char* kArithSymbols[] = {"+", "-", "*", "/", "%", "^"};

QlError arith_bigint_range() { return QlError::sqlstate("bigint out of range", "22003"); }
QlError arith_float_overflow() {
  return QlError::sqlstate("value out of range: overflow", "22003");
}
QlError arith_division_by_zero() { return QlError::sqlstate("division by zero", "22012"); }
QlError arith_zero_to_negative() {
  return QlError::sqlstate("zero raised to a negative power is undefined", "2201F");
}

bool is_gql_number(const GqlValue& value) {
  return value.kind() == GqlValue::Kind::Int || value.kind() == GqlValue::Kind::Float;
}

// The caller must have checked is_gql_number, since anything but an Int is read as a float. An
// integer beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
double number_as_double(const GqlValue& value) {
  return value.kind() == GqlValue::Kind::Int ? static_cast<double>(value.as_int())
                                             : value.as_float();
}

// Add, subtract and multiply use the checked builtins, which report a result that does not fit
// instead of running into undefined signed overflow.
QlResult<GqlValue> integer_arithmetic(uint8_t op, int64_t a, int64_t b) {
  int64_t result = 0;
  switch (op) {
    case 0:
      if (__builtin_add_overflow(a, b, &result)) return std::unexpected(arith_bigint_range());
      return GqlValue::integer(result);
    case 1:
      if (__builtin_sub_overflow(a, b, &result)) return std::unexpected(arith_bigint_range());
      return GqlValue::integer(result);
    case 2:
      if (__builtin_mul_overflow(a, b, &result)) return std::unexpected(arith_bigint_range());
      return GqlValue::integer(result);
    case 3:
      if (b == 0) return std::unexpected(arith_division_by_zero());
      // The one quotient that does not fit: -2^63 / -1 would be 2^63, one above the maximum.
      if (a == std::numeric_limits<int64_t>::min() && b == -1)
        return std::unexpected(arith_bigint_range());
      // Truncates toward zero: -7 / 2 is -3, and the remainder below pairs with it, -7 % 2 being
      // -1.
      return GqlValue::integer(a / b);
    case 4:
      if (b == 0) return std::unexpected(arith_division_by_zero());
      // Any integer leaves 0 over -1, but computing the i64 minimum % -1 is undefined in C++, so
      // the answer is given without dividing.
      if (b == -1) return GqlValue::integer(0);
      return GqlValue::integer(a % b);
    case 5: {
      // Has to come before pow, which gives infinity for 0 ^ -1 and would have it reported as an
      // overflow.
      if (a == 0 && b < 0) return std::unexpected(arith_zero_to_negative());
      // The result is a float even for whole answers: 2 ^ 3 is 8.0 and 2 ^ -1 is 0.5. A negative
      // base needs no check here, as an integer exponent is always whole.
      double power = std::pow(static_cast<double>(a), static_cast<double>(b));
      if (std::isinf(power)) return std::unexpected(arith_float_overflow());
      return GqlValue::real(power);
    }
  }
  kernel::panic("eval_arithmetic: an operator code outside 0..5");
}

}  // namespace

// The float power with PostgreSQL's refusals; shared with POWER.
QlResult<double> gql_float_power(double base, double exponent) {
  // -0.0 == 0.0 holds, so a zero base of either sign is caught.
  if (base == 0.0 && exponent < 0.0) return std::unexpected(arith_zero_to_negative());
  // Subtracting the whole part leaves the fraction: 2.5 leaves 0.5 and is refused for a negative
  // base, 3.0 leaves 0 and goes on to pow.
  if (base < 0.0 && exponent - std::trunc(exponent) != 0.0)
    return std::unexpected(QlError::sqlstate(
        "a negative number raised to a non-integer power yields a complex result", "2201F"));
  // exponent - trunc(exponent) is NaN for NaN and the infinities, so they are refused above.
  return std::pow(base, exponent);
}

QlResult<GqlValue> eval_arithmetic(uint8_t op, const GqlValue& left, const GqlValue& right) {
  // Checked before op indexes kArithSymbols in the message below.
  if (op > 5) kernel::panic("eval_arithmetic: an operator code outside 0..5");
  // Only two integers stay in integer arithmetic; one float operand moves both to doubles, so 7 /
  // 2 is 3 but 7 / 2.0 is 3.5.
  if (left.kind() == GqlValue::Kind::Int && right.kind() == GqlValue::Kind::Int)
    return integer_arithmetic(op, left.as_int(), right.as_int());
  if (!is_gql_number(left) || !is_gql_number(right))
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat(left.kind_name(), " ", kArithSymbols[op], " ", right.kind_name(),
                        " is not defined: arithmetic takes numbers"),
        "42804"));
  double a = number_as_double(left);
  double b = number_as_double(right);
  double result = 0.0;
  switch (op) {
    case 0:
      result = a + b;
      break;
    case 1:
      result = a - b;
      break;
    case 2:
      result = a * b;
      break;
    case 3:
      if (b == 0.0) return std::unexpected(arith_division_by_zero());
      result = a / b;
      break;
    case 4:
      if (b == 0.0) return std::unexpected(arith_division_by_zero());
      // fmod keeps the dividend's sign, as the integer remainder does: -5.5 % 2.0 is -1.5.
      result = std::fmod(a, b);
      break;
    case 5:
      result = ZV_TRY(gql_float_power(a, b));
      break;
  }
  // Tells an overflow from an infinity that was passed in: 1e308 * 10.0 fails, while infinity +
  // 1.0 stays infinity. NaN is not infinite and passes through.
  if (std::isinf(result) && std::isfinite(a) && std::isfinite(b))
    return std::unexpected(arith_float_overflow());
  return GqlValue::real(result);
}

QlResult<GqlValue> eval_negate(const GqlValue& operand) {
  switch (operand.kind()) {
    case GqlValue::Kind::Int:
      // The minimum has no positive counterpart in 64 bits, so negating it would overflow.
      if (operand.as_int() == std::numeric_limits<int64_t>::min())
        return std::unexpected(arith_bigint_range());
      return GqlValue::integer(-operand.as_int());
    case GqlValue::Kind::Float:
      return GqlValue::real(-operand.as_float());
    default:
      return std::unexpected(QlError::sqlstate(
          kernel::str_cat("-", operand.kind_name(), " is not defined: unary minus takes a number"),
          "42804"));
  }
}

QlResult<GqlValue> eval_concat(const GqlValue& left, const GqlValue& right) {
  // The left side is converted first, so when both operands lack a text form the error names the
  // left one.
  std::string joined = ZV_TRY(gql_value_text(left, "||"));
  joined += ZV_TRY(gql_value_text(right, "||"));
  return GqlValue::text(std::move(joined));
}

}  // namespace zorvial::lang
