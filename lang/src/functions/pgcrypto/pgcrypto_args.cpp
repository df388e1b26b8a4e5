/*
 * Converts argument values into the text, bytes and integers the pgcrypto functions take.
 * byte_argument builds on text_argument, so an Int given as data becomes the bytes of its decimal
 * digits.
 */
#include "lang/src/functions/pgcrypto/pgcrypto_args.h"

#include "core/kernel/src/base/str.h"
#include "lang/src/base/row_arg.h"
#include "lang/src/functions/pgcrypto/byte_text.h"

namespace zorvial::lang::pgcrypto {

QlResult<std::string> text_argument(const RowValue& value) {
  if (value.kind() == RowValue::Kind::Text) return value.as_text();
  if (value.kind() == RowValue::Kind::Int) {
    std::string digits;
    kernel::str_append(digits, value.as_int());
    return digits;
  }
  return std::unexpected(QlError::sqlstate(
      kernel::str_cat("a text argument is expected, not ", value.describe()), "42804"));
}

QlResult<std::vector<uint8_t>> byte_argument(const RowValue& value) {
  std::string text = ZV_TRY(text_argument(value));
  if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
    auto decoded = decode_hex(std::string_view(text).substr(2));
    // A failed decode falls through without an error: \x4142 gives two bytes, but \x4 has an odd
    // digit count and gives its own three characters.
    if (decoded) return std::move(*decoded);
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

QlResult<int64_t> integer_argument(const RowValue& value) {
  if (value.kind() == RowValue::Kind::Int || value.kind() == RowValue::Kind::Float) {
    auto whole = row_int_arg(value, "pgcrypto");
    // The error of row_int_arg is dropped, so a Float it refuses gets the same 42804 message as a
    // value that is no number.
    if (whole) return *whole;
  }
  return std::unexpected(QlError::sqlstate(
      kernel::str_cat("an integer argument is expected, not ", value.describe()), "42804"));
}

}  // namespace zorvial::lang::pgcrypto
