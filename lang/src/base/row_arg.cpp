/*
 * Turns a row value into the whole number or the text a row function works on, or into a parameter
 * error that quotes the function's name and the value's description. Neither conversion parses
 * text into a number.
 */
#include "lang/src/base/row_arg.h"

#include <cmath>
#include <limits>

#include "core/engine/src/geometry/coordinate_text.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

QlResult<int64_t> row_int_arg(const RowValue& value, std::string_view name) {
  if (value.kind() == RowValue::Kind::Int) return value.as_int();
  if (value.kind() == RowValue::Kind::Float) {
    const double f = value.as_float();
    if (std::isfinite(f) && std::trunc(f) == f) {
      // 2^63 is exact in a double; every double below it and above -2^63 fits.
      constexpr double kTwoTo63 = 9223372036854775808.0;
      // Both limits are tested before the cast, because casting a double outside the int64_t range
      // is undefined behaviour: 1e19 gives the maximum here and never reaches the cast.
      if (f >= kTwoTo63) return std::numeric_limits<int64_t>::max();
      if (f <= -kTwoTo63) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(f);
    }
  }
  // A Float that failed the test above, such as 2.5 or NaN, also ends here.
  return std::unexpected(QlError::parameter(
      kernel::str_cat(name, " takes a whole number and the row holds ", value.describe())));
}

QlResult<std::string> row_text_arg(const RowValue& value, std::string_view name) {
  switch (value.kind()) {
    case RowValue::Kind::Bool:
      return std::string(value.as_bool() ? "true" : "false");
    case RowValue::Kind::Int:
      return kernel::str_cat(value.as_int());
    case RowValue::Kind::Float: {
      const double f = value.as_float();
      if (std::isnan(f)) return std::string("NaN");
      std::string out;
      engine::append_shortest_positional(f, out);
      return out;
    }
    case RowValue::Kind::Text:
      return value.as_text();
    default:
      return std::unexpected(QlError::parameter(
          kernel::str_cat(name, " takes text and the row holds ", value.describe())));
  }
}

}  // namespace zorvial::lang
