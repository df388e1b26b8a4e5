// The token characters of the text analyzer: Unicode 17.0 letters and digits.
//
// ALPHANUMERIC_RANGES holds exactly the code points that have the property Alphabetic or the
// general category Nd, Nl or No, as 844 inclusive ranges that ascend and never touch (each
// starts at least two above the previous range's last). The table is generated
// (unicode_alphanumeric_ranges.cpp, by scripts/gen-unicode-tables). Its ASCII rows are never
// searched: is_token_character decides code points below 0x80 itself.
#pragma once

#include <array>
#include <cstddef>

namespace zorvial::engine {

inline constexpr size_t kAlphanumericRangeCount = 844;

struct CodePointRange {
  char32_t first;
  char32_t last;
};

extern const std::array<CodePointRange, kAlphanumericRangeCount> ALPHANUMERIC_RANGES;

// Whether a code point of 0x80 or above lies in a range of ALPHANUMERIC_RANGES (binary search).
bool is_alphanumeric_above_ascii(char32_t c);

// Whether `c` is part of a token: an ASCII digit or letter, or above ASCII a code point of
// ALPHANUMERIC_RANGES. Everything else (spaces, punctuation, symbols, the underscore, combining
// marks that are not alphabetic) separates tokens.
inline bool is_token_character(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c & 0x5F) >= 'A' && (c & 0x5F) <= 'Z');
  return is_alphanumeric_above_ascii(c);
}

}  // namespace zorvial::engine
