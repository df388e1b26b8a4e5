// The GQL scalar functions over evaluated arguments. Number arguments are integers or floats;
// text arguments are any value with a text form (booleans and numbers included); SUBSTRING
// counts in code points with PostgreSQL's rules for positions before the start.
#include "lang/src/functions/gql/scalar_functions.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/functions/gql/arithmetic.h"
#include "lang/src/functions/gql/casts.h"
#include "lang/src/functions/text_chars.h"
#include "lang/src/functions/text_func_eval.h"
#include "lang/src/functions/text_functions.h"
#include "lang/src/registry/function_registry.h"
#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {

using engine::GqlValue;

namespace {

QlError scalar_float_overflow() {
  return QlError::sqlstate("value out of range: overflow", "22003");
}

// A number argument as a float (an integer converted to the nearest one).
QlResult<double> scalar_number_arg(uint8_t function, const GqlValue& value) {
  if (value.kind() == GqlValue::Kind::Float) return value.as_float();
  // Integers beyond 2^53 may lose their low digits here.
  if (value.kind() == GqlValue::Kind::Int) return static_cast<double>(value.as_int());
  return std::unexpected(
      QlError::sqlstate(kernel::str_cat(kGqlScalarNames[function], " takes a number and was given ",
                                        value.kind_name()),
                        "42804"));
}

// A SUBSTRING position or length: an integer as is; a finite whole float saturated into the
// i64 range; anything else refused.
QlResult<int64_t> substring_whole_number(const GqlValue& value) {
  if (value.kind() == GqlValue::Kind::Int) return value.as_int();
  if (value.kind() == GqlValue::Kind::Float) {
    double number = value.as_float();
    // Rejects NaN, the infinities and fractions such as 2.5, while 3.0 passes as 3.
    if (std::isfinite(number) && std::trunc(number) == number) {
      // The bound is 2^63, which a double holds exactly, while the largest int64_t would round up
      // to it. Casting a double outside the i64 range is undefined, so both ends are cut off
      // before the cast: 1e30 becomes the largest int64_t.
      if (number >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
      if (number <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(number);
    }
  }
  return std::unexpected(QlError::sqlstate(
      kernel::str_cat("SUBSTRING takes a whole number and was given ", value.kind_name()),
      "42804"));
}

// An integer stays an integer and a float stays a float: -5 gives 5, -5.0 gives 5.0.
QlResult<GqlValue> scalar_abs(const GqlValue& value) {
  if (value.kind() == GqlValue::Kind::Int) {
    int64_t number = value.as_int();
    // The least int64_t has no positive counterpart, so negating it would overflow.
    if (number == std::numeric_limits<int64_t>::min())
      return std::unexpected(QlError::sqlstate("bigint out of range", "22003"));
    return GqlValue::integer(number < 0 ? -number : number);
  }
  // The 0 is the function code of ABS, used to name it when the value is not a number.
  return GqlValue::real(std::fabs(ZV_TRY(scalar_number_arg(0, value))));
}

// The work is done by substring_call, which is handed the GQL specifics: how to read the text, how
// to read a position or length, and how to put state 22011 on an error.
QlResult<GqlValue> scalar_substring(std::span<const GqlValue> args) {
  auto part = substring_call(
      args, [](const GqlValue& arg) { return gql_value_text(arg, "SUBSTRING"); },
      substring_whole_number,
      [](QlError error) { return QlError::with_sqlstate("22011", std::move(error)); });
  if (!part) return std::unexpected(std::move(part).error());
  return GqlValue::text(std::move(*part));
}

QlResult<GqlValue> scalar_concat(std::span<const GqlValue> args) {
  std::string joined;
  for (const GqlValue& arg : args) {
    // NULL arguments add nothing, so CONCAT over NULLs alone answers an empty text, not NULL.
    if (arg.is_null()) continue;
    joined += ZV_TRY(gql_value_text(arg, "CONCAT"));
  }
  return GqlValue::text(std::move(joined));
}

// A wrong count is a broken precondition of the caller, not a user error, hence the panic. The
// switch in call_scalar_function relies on this check when it reads args[0] and args[1] without
// testing the size.
void require_scalar_arity(uint8_t function, size_t count) {
  if (gql_scalar_arity_misfit(function, count))
    kernel::panic(kernel::str_cat("call_scalar_function: ", kGqlScalarNames[function], " given ",
                                  count, " argument(s), which the parser refuses"));
}

}  // namespace

QlResult<GqlValue> call_scalar_function(uint8_t function, std::span<const GqlValue> args) {
  // Must come before the arity check and the switch, which both use the code as a table index.
  if (function >= GqlScalarFn::kCount)
    kernel::panic("call_scalar_function: a function code outside 0..10");
  require_scalar_arity(function, args.size());
  // The code is translated to the registry's FunctionId, so the cases follow the table and not the
  // numeric codes.
  switch (kGqlScalarFunctions[function]) {
    case FunctionId::Abs:
      return scalar_abs(args[0]);
    case FunctionId::Sqrt: {
      double x = ZV_TRY(scalar_number_arg(function, args[0]));
      // NaN is not below zero, so it passes and the answer is NaN; negative zero passes as well.
      if (x < 0.0)
        return std::unexpected(
            QlError::sqlstate("cannot take square root of a negative number", "2201F"));
      return GqlValue::real(std::sqrt(x));
    }
    case FunctionId::Power: {
      double base = ZV_TRY(scalar_number_arg(function, args[0]));
      double exponent = ZV_TRY(scalar_number_arg(function, args[1]));
      double power = ZV_TRY(gql_float_power(base, exponent));
      // Infinity is an overflow only when both arguments are finite; an infinite argument may
      // rightly give an infinite power.
      if (std::isinf(power) && std::isfinite(base) && std::isfinite(exponent))
        return std::unexpected(scalar_float_overflow());
      return GqlValue::real(power);
    }
    case FunctionId::Exp: {
      double x = ZV_TRY(scalar_number_arg(function, args[0]));
      double result = std::exp(x);
      // A double overflows a little above x = 709, so EXP(1000) is refused, while EXP of infinity
      // answers infinity. Underflow is no error: EXP(-1000) gives 0.
      if (std::isinf(result) && std::isfinite(x)) return std::unexpected(scalar_float_overflow());
      return GqlValue::real(result);
    }
    case FunctionId::Ln: {
      double x = ZV_TRY(scalar_number_arg(function, args[0]));
      // Zero (negative zero included) and negative numbers are caught before std::log, which would
      // return minus infinity or NaN instead of an error. They share a state but differ in
      // message.
      if (x == 0.0)
        return std::unexpected(QlError::sqlstate("cannot take logarithm of zero", "2201E"));
      if (x < 0.0)
        return std::unexpected(
            QlError::sqlstate("cannot take logarithm of a negative number", "2201E"));
      return GqlValue::real(std::log(x));
    }
    case FunctionId::Lower:
      return GqlValue::text(mapped_text(StrFunc::Lower, ZV_TRY(gql_value_text(args[0], "LOWER"))));
    case FunctionId::Upper:
      return GqlValue::text(mapped_text(StrFunc::Upper, ZV_TRY(gql_value_text(args[0], "UPPER"))));
    case FunctionId::Trim:
      return GqlValue::text(mapped_text(StrFunc::Trim, ZV_TRY(gql_value_text(args[0], "TRIM"))));
    case FunctionId::Length:
      return GqlValue::integer(count_characters(ZV_TRY(gql_value_text(args[0], "LENGTH"))));
    case FunctionId::Substring:
      return scalar_substring(args);
    case FunctionId::Concat:
      return scalar_concat(args);
    // FunctionId values without a case here leave the switch and reach the panic below, so a wrong
    // table entry stops the call instead of yielding a value.
    default:
      break;
  }
  kernel::panic("call_scalar_function: a scalar code names an entry that is not a scalar function");
}

}  // namespace zorvial::lang
