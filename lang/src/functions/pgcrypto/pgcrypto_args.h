// The three argument conversions of the pgcrypto functions; their names and words are compared
// under the ASCII case folds of syntax/sql/ascii_case.h, which this header brings along.
//
// Each conversion fails with SQLSTATE 42804 and the value's description; none of them fails for
// any other reason. REQUIRES of each: `value` is not null (the dispatch answers Null first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/syntax/sql/ascii_case.h"

namespace zorvial::lang::pgcrypto {

// The characters of a Text, the decimal digits of an Int; else "a text argument is expected,
// not {}".
[[nodiscard]] QlResult<std::string> text_argument(const RowValue& value);

// A text argument read as bytes: text of at least two characters beginning with backslash and
// "x" is the bytes its hexadecimal rest spells (white space skipped); when that rest does not
// read as hexadecimal, or the text has no such beginning, the bytes of the text itself.
[[nodiscard]] QlResult<std::vector<uint8_t>> byte_argument(const RowValue& value);

// An Int, or a Float without a fraction (saturated to the signed 64-bit range); else "an integer
// argument is expected, not {}".
[[nodiscard]] QlResult<int64_t> integer_argument(const RowValue& value);

}  // namespace zorvial::lang::pgcrypto
