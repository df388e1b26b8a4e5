// The character routines of the SQL text functions: counts and positions in characters
// (Unicode scalar values; a byte that does not start well-formed UTF-8 counts as one character,
// as next_code_point decodes it), never in bytes. None fails but substring_chars, and none
// reads past its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// The number of characters of `s`.
int64_t count_characters(std::string_view s);

// The last min(n, c) characters of `s` (c its character count) for n >= 0; for n < 0 all but
// the first -n, empty when -n reaches c (the smallest integer included).
std::string right_chars(std::string_view s, int64_t n);

// The characters at one-based positions max(start, 1) ..= end - 1 that exist, end being
// start + count (saturated to the signed 64-bit range) or, without a count, c + 1. A negative
// count is the unsupported error "substring(...) FOR a negative length: Postgres raises here and
// so does this".
[[nodiscard]] QlResult<std::string> substring_chars(std::string_view s, int64_t start,
                                                    std::optional<int64_t> count);

// The one-based character position where the first occurrence of `sought` in `s` starts; 0 when
// it does not occur, 1 when `sought` is empty.
int64_t position_chars(std::string_view s, std::string_view sought);

// `s` with every occurrence of `from`, found left to right without overlap, replaced by `to`.
// An empty `from` matches at every character boundary: `to` before every character and once
// more at the end.
std::string replace_text(std::string_view s, std::string_view from, std::string_view to);

// `s` without the space characters U+0020 at either end; other white space stays.
std::string trim_spaces(std::string_view s);

}  // namespace zorvial::lang
