/*
 * Reads a GQL value as a signed 64-bit integer, accepting Ints and Floats without a fraction and
 * refusing the rest with a type error.
 */
#include "lang/src/gql/run/whole_number.h"

#include <cmath>
#include <limits>

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

QlResult<int64_t> as_whole_number(const GqlValue& value, std::string_view function) {
  if (value.kind() == GqlValue::Kind::Int) return value.as_int();
  if (value.kind() == GqlValue::Kind::Float) {
    const double f = value.as_float();
    // NaN and the infinities fail too: their difference from the truncation is NaN.
    if (f - std::trunc(f) == 0.0) {
      // The cast is undefined outside the range, so these tests precede it. 2^63 itself is one
      // past the maximum and saturates; -2^63 fits exactly and is cast.
      if (f >= 0x1p63) return std::numeric_limits<int64_t>::max();
      if (f < -0x1p63) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(f);
    }
  }
  return std::unexpected(QlError::sqlstate(
      kernel::str_cat(function, " takes a whole number and was given ", value.kind_name()),
      "42804"));
}

}  // namespace zorvial::lang
