// The reader of signed decimal integer text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvial::lang {

// The value of `text` when it is an optional '+' or '-' and then one or more ASCII digits, and
// nothing else, within the signed 64-bit range (-9223372036854775808 included); nothing for an
// empty text, a sign alone, any other byte or a value outside the range.
std::optional<int64_t> parse_sign(std::string_view text);

}  // namespace zorvial::lang
