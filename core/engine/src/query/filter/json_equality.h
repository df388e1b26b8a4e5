// Equality of JSON values as a JsonEq filter tests it: structural, with numbers compared by
// value, so 1 equals 1.0 and -0.0 equals 0 and 0.0.
//
// Kinds must agree (null, bool, number, string, array, object), then: strings byte for byte;
// arrays element by element in order; objects by member count and, for each member of the
// first, a member of the same name in the second with an equal value (member order is the
// object's own, so the order a writer used does not matter). Numbers:
//   - two integers (either form) compare as signed 128-bit values, so a u64 above the i64
//     maximum equals only itself;
//   - two floats are equal when both are zeros of any sign, else when their bit patterns are
//     (their IEEE 754 total-order keys) equal;
//   - a float x equals an integer n when x is not NaN, -2^63 <= x < 2^64, x is integral and
//     x as a 128-bit integer is n.
//
// The comparison walks nested containers with an explicit stack, so the depth of a value never
// reaches the call stack.
#pragma once

#include "core/engine/src/json/json.h"

namespace zorvial::engine {

bool json_value_eq(const JsonValue& a, const JsonValue& b);

}  // namespace zorvial::engine
