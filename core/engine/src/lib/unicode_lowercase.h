// Unicode lowercasing: the full lowercase mapping of Unicode 17.0 without context or language
// rules, the one lowercase form of the engine's text keys.
//
// The table lists every code point whose lowercase form differs from itself (1488 rows,
// U+0041 to U+1E921), ascending. Each maps to one code point (the simple lowercase mapping),
// except U+0130, which maps to U+0069 U+0307 (the unconditional special-casing rule). No row
// depends on context, so U+03A3 always becomes U+03C3.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvial::engine {

inline constexpr size_t kLowercaseMapRows = 1488;

// Appends the UTF-8 lowercase form of `code_point` to `out`. Below 0x80 only 'A'..'Z' change.
void push_lowercase(char32_t code_point, std::string& out);

// The lowercase form of every code point of `text`. REQUIRES: `text` is valid UTF-8.
std::string lowercase_text(std::string_view text);

}  // namespace zorvial::engine
