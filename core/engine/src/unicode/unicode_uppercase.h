// Unicode uppercasing: the full uppercase mapping of Unicode 17.0 without context or language
// rules, the form of SQL's upper().
//
// UPPERCASE_MAP lists every code point whose uppercase form differs from itself (1580 rows,
// U+0061 to U+1E943), ascending, each with its uppercase form in UTF-8. Most map to one code
// point (the simple uppercase mapping); the unconditional special-casing rules map 102 of them
// to two or three (U+00DF to "SS", U+FB03 to "FFI", U+0390 to U+0399 U+0308 U+0301, at most 6
// bytes). No row depends on context or language, so a Turkish dotless i is never produced from
// 'i'. The table is generated (unicode/unicode_uppercase_map.cpp, by scripts/gen-unicode-tables).
// Its 26 ASCII rows are never searched: push_uppercase decides code points below 0x80 itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvial::engine {

inline constexpr size_t kUppercaseMapRows = 1580;

struct UppercaseRow {
  char32_t code_point;
  uint8_t size;  // bytes of `utf8` in use, 1 to 6
  char utf8[7];

  std::string_view uppercase() const { return {utf8, size}; }
};

extern const std::array<UppercaseRow, kUppercaseMapRows> UPPERCASE_MAP;

// Appends the UTF-8 uppercase form of `code_point` to `out`: below 0x80 only 'a'..'z' change;
// otherwise the row of UPPERCASE_MAP for the code point (binary search), or the code point
// itself when it has none.
void push_uppercase(char32_t code_point, std::string& out);

// The uppercase form of every code point of `text`; a byte that is not well-formed UTF-8
// becomes U+FFFD, as next_code_point decodes it.
std::string uppercase_text(std::string_view text);

}  // namespace zorvial::engine
