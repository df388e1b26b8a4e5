// This folder: the UTF-8 check with its positioned error texts (utf8_check.h), UTF-8 encoding and
// decoding of single code points (unicode_utf8.h), Unicode lowercasing (this file) and
// uppercasing (unicode_uppercase.h) over the generated Unicode 17.0 case tables
// (unicode_lowercase_map.cpp, unicode_uppercase_map.cpp), and White_Space (white_space.h).
//
// Unicode lowercasing: the full lowercase mapping of Unicode 17.0 without context or language
// rules, the one lowercase form of the engine's text keys, expression index values and text
// index terms.
//
// LOWERCASE_MAP lists every code point whose lowercase form differs from itself (1488 rows,
// U+0041 to U+1E921), ascending, each with its lowercase form in UTF-8. Each maps to one code
// point (the simple lowercase mapping), except U+0130, which maps to U+0069 U+0307 (the
// unconditional special-casing rule). No row depends on context, so U+03A3 always becomes
// U+03C3. The table is generated (unicode/unicode_lowercase_map.cpp, by
// scripts/gen-unicode-tables). Its 26 ASCII rows are never searched: push_lowercase decides code
// points below 0x80 itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvial::engine {

inline constexpr size_t kLowercaseMapRows = 1488;

struct LowercaseRow {
  char32_t code_point;
  uint8_t size;  // bytes of `utf8` in use, 1 to 4
  char utf8[5];

  std::string_view lowercase() const { return {utf8, size}; }
};

extern const std::array<LowercaseRow, kLowercaseMapRows> LOWERCASE_MAP;

// Appends the UTF-8 lowercase form of `code_point` to `out`: below 0x80 only 'A'..'Z' change;
// otherwise the row of LOWERCASE_MAP for the code point (binary search), or the code point
// itself when it has none.
void push_lowercase(char32_t code_point, std::string& out);

// The lowercase form of every code point of `text`. REQUIRES: `text` is valid UTF-8.
std::string lowercase_text(std::string_view text);

}  // namespace zorvial::engine
