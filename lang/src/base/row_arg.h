// The two argument conversions every row function applies to the values it is given. `name` is
// the function's SQL name as its messages print it ("lower", "::text", "date_trunc(u, t)").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang {

// The whole number of a value: Int as it is; a finite Float without a fraction, saturated to
// the signed 64-bit range. Anything else (NaN and the infinities count as having a fraction)
// is the parameter error "{} takes a whole number and the row holds {}" (name, description).
[[nodiscard]] QlResult<int64_t> row_int_arg(const RowValue& value, std::string_view name);

// The text of a value: Bool as true or false, Int in decimal, Float as its shortest positional
// digits without an exponent or a trailing ".0" (1, 0.5, 100000000000000000000, NaN, inf,
// -inf, -0), Text as it is. Missing, Null, Json and Id are the parameter error "{} takes text
// and the row holds {}" (name, description).
[[nodiscard]] QlResult<std::string> row_text_arg(const RowValue& value, std::string_view name);

}  // namespace zorvial::lang
