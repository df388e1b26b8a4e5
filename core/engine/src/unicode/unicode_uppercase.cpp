/*
 * Uppercases text one code point at a time: ASCII by arithmetic, the rest by binary search in the
 * sorted case table, with unmapped code points encoded back unchanged.
 */
#include "core/engine/src/unicode/unicode_uppercase.h"

#include <algorithm>

#include "core/engine/src/unicode/unicode_utf8.h"

namespace zorvial::engine {

void push_uppercase(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c));
    return;
  }
  const auto row = std::ranges::lower_bound(UPPERCASE_MAP, c, {}, &UppercaseRow::code_point);
  if (row != UPPERCASE_MAP.end() && row->code_point == c) {
    out.append(row->uppercase());
  } else {
    push_utf8(c, out);
  }
}

std::string uppercase_text(std::string_view text) {
  std::string out;
  // A first guess only: U+0390 grows from 2 bytes to 6.
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) push_uppercase(next_code_point(text, at), out);
  return out;
}

}  // namespace zorvial::engine
