// The text functions that range folding and row evaluation share. Counts and positions are in
// characters (Unicode scalar values, a byte that is not well-formed UTF-8 counting as one),
// never in bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/functions/text_chars.h"

namespace zorvial::lang {

// Field `n` of `s` cut at every occurrence of `delimiter`, scanning left to right without
// overlap (k occurrences make k + 1 fields, empty ones included): counted from 1, or from the
// end when n < 0 (-1 is the last); the empty text past the last field. Unsupported errors, in
// this order: "split_part(s, '', n): an empty delimiter splits nothing" and "split_part(s, d,
// 0): the field number is one-based".
[[nodiscard]] QlResult<std::string> split_part(std::string_view s, std::string_view delimiter,
                                               int64_t n);

// The first min(n, c) characters of `s` (c its character count) for n >= 0, the first
// max(0, c + n) for n < 0.
std::string left_chars(std::string_view s, int64_t n);

// The texts of one concat(...) call's arguments, in order: Missing and Null contribute
// nothing, every other argument its row_text_arg text. An argument without a text form fails
// the whole call with the parameter error "concat() argument {} is not text" (its position
// from 1).
[[nodiscard]] QlResult<std::vector<std::string>> concat_text(std::span<const RowValue> arguments);

// SUBSTRING over one call's two or three arguments, in either language: the count (when given)
// converted first, then the text, then the start, each by the caller's conversion, the first
// failure reported; then substring_chars, its error passed through `range_error`.
template <class Value, class TextOf, class WholeOf, class RangeError>
[[nodiscard]] QlResult<std::string> substring_call(std::span<const Value> arguments, TextOf text_of,
                                                   WholeOf whole_of, RangeError range_error) {
  std::optional<int64_t> count;
  if (arguments.size() == 3) count = ZV_TRY(whole_of(arguments[2]));
  const std::string text = ZV_TRY(text_of(arguments[0]));
  const int64_t start = ZV_TRY(whole_of(arguments[1]));
  QlResult<std::string> part = substring_chars(text, start, count);
  if (!part) return std::unexpected(range_error(std::move(part).error()));
  return part;
}

}  // namespace zorvial::lang
