#include "core/engine/src/unicode/white_space.h"

#include <cstddef>

#include "core/engine/src/unicode/unicode_utf8.h"

namespace zorvial::engine {

bool is_unicode_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // One forward pass: the kept text runs from the first code point that is not white space to
  // the end of the last one.
  size_t at = 0;
  size_t first = text.size();
  size_t end = 0;
  while (at < text.size()) {
    const size_t start = at;
    if (is_unicode_white_space(next_code_point(text, at))) continue;
    if (first == text.size()) first = start;
    end = at;
  }
  if (first == text.size()) return {};
  return text.substr(first, end - first);
}

}  // namespace zorvial::engine
