// GQL arithmetic: the binary operators + - * / % ^, unary minus and the text operator ||, each
// over operands already evaluated and never NULL (a NULL operand gives NULL before these run).
//
// Integers are signed 64-bit and every integer overflow is an error; floats are IEEE doubles,
// and an infinite result of finite operands is an error. Errors are Sqlstate QlErrors: 22003
// "bigint out of range" (integers) and "value out of range: overflow" (floats and powers),
// 22012 "division by zero", 2201F for the two undefined powers, 42804 for operands that are not
// numbers (not text, for ||).
#pragma once

#include <cstdint>

#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// Operator codes: 0 `+`, 1 `-`, 2 `*`, 3 `/`, 4 `%`, 5 `^`. Two integers compute in checked
// integer arithmetic (`/` truncates toward zero, `%` takes the dividend's sign, `^` is always a
// float); otherwise each operand is a number and the integer ones become the nearest float.
// Errors: 42804 "{} {} {} is not defined: arithmetic takes numbers" with the left kind name,
// the operator and the right kind name; the overflow, division and power errors above.
// REQUIRES: op < 6; neither operand is NULL.
[[nodiscard]] QlResult<engine::GqlValue> eval_arithmetic(uint8_t op, const engine::GqlValue& left,
                                                         const engine::GqlValue& right);

// -x: an integer negated (the i64 minimum fails with 22003 "bigint out of range"), a float with
// its sign bit flipped. Error: 42804 "-{} is not defined: unary minus takes a number".
// REQUIRES: the operand is not NULL.
[[nodiscard]] QlResult<engine::GqlValue> eval_negate(const engine::GqlValue& operand);

// left || right: the text forms of both (booleans and numbers included) joined. Error: 42804
// "|| takes text and was given {}", the left operand tried first. REQUIRES: neither is NULL.
[[nodiscard]] QlResult<engine::GqlValue> eval_concat(const engine::GqlValue& left,
                                                     const engine::GqlValue& right);

// base ^ exponent in floating point: 2201F "zero raised to a negative power is undefined" for a
// zero base (either sign) with a negative exponent, 2201F "a negative number raised to a
// non-integer power yields a complex result" for a negative base with an exponent that is not
// whole (NaN and the infinities included); otherwise pow. The caller checks overflow.
[[nodiscard]] QlResult<double> gql_float_power(double base, double exponent);

}  // namespace zorvial::lang
