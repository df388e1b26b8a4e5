/*
 * Text functions that count in characters while the strings are stored as UTF-8 bytes.
 * next_code_point moves a byte offset past one character, and the two counting helpers walk with
 * it from the front, so their cost grows with the text. Callers' positions start at 1, byte
 * offsets at 0.
 */
#include "lang/src/functions/text_chars.h"

#include <limits>

#include "core/engine/src/unicode/unicode_utf8.h"

namespace zorvial::lang {

namespace {

// The byte offset where character `index` (from 0) of `s` starts, or s.size() when `s` has no
// more than `index` characters.
size_t byte_of_character(std::string_view s, int64_t index) {
  size_t at = 0;
  for (int64_t passed = 0; at < s.size() && passed < index; ++passed)
    (void)engine::next_code_point(s, at);
  return at;
}

}  // namespace

int64_t count_characters(std::string_view s) {
  int64_t count = 0;
  for (size_t at = 0; at < s.size(); ++count) (void)engine::next_code_point(s, at);
  return count;
}

std::string right_chars(std::string_view s, int64_t n) {
  const int64_t count = count_characters(s);
  // Characters to drop from the front; -n is taken in unsigned arithmetic so the smallest n
  // drops everything.
  int64_t drop = 0;
  if (n >= 0) {
    drop = n >= count ? 0 : count - n;
  } else {
    const uint64_t magnitude = 0 - static_cast<uint64_t>(n);
    drop = magnitude >= static_cast<uint64_t>(count) ? count : static_cast<int64_t>(magnitude);
  }
  return std::string(s.substr(byte_of_character(s, drop)));
}

QlResult<std::string> substring_chars(std::string_view s, int64_t start,
                                      std::optional<int64_t> count) {
  // The position just past the last wanted character. It comes from the unclamped start, so
  // positions before 1 use up the count: start -1 with count 4 on "hello" gives end 3 and answers
  // "he".
  int64_t end = 0;
  if (count) {
    if (*count < 0)
      return std::unexpected(QlError::unsupported(
          "substring(...) FOR a negative length: Postgres raises here and so does this"));
    if (__builtin_add_overflow(start, *count, &end))
      end = std::numeric_limits<int64_t>::max();  // count >= 0, so only upward
  } else {
    // One past the last character, so a start beyond the text meets the empty case below.
    end = count_characters(s) + 1;
  }
  const int64_t lower = start > 1 ? start : 1;
  if (end <= lower) return std::string();
  const size_t first = byte_of_character(s, lower - 1);
  const std::string_view rest = s.substr(first);
  return std::string(rest.substr(0, byte_of_character(rest, end - lower)));
}

int64_t position_chars(std::string_view s, std::string_view sought) {
  // The search is by bytes, and counting the characters before the match turns its offset into a
  // position. An empty sought text matches at 0 and answers 1.
  const size_t found = s.find(sought);
  if (found == std::string_view::npos) return 0;
  return count_characters(s.substr(0, found)) + 1;
}

std::string replace_text(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  // Handled apart because the loop below would never advance on an empty match. The replacement
  // goes before each character and once at the end: "ab" with "-" gives "-a-b-", and an empty s
  // gives "-".
  if (from.empty()) {
    size_t at = 0;
    while (at < s.size()) {
      const size_t start = at;
      (void)engine::next_code_point(s, at);
      out.append(to);
      out.append(s.substr(start, at - start));
    }
    out.append(to);
    return out;
  }
  size_t start = 0;
  for (size_t found = s.find(from); found != std::string_view::npos; found = s.find(from, start)) {
    out.append(s.substr(start, found - start));
    out.append(to);
    // Searching resumes after the match in s, so inserted text is not scanned again: replacing
    // "aa" by "b" in "aaa" gives "ba".
    start = found + from.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string trim_spaces(std::string_view s) {
  const size_t first = s.find_first_not_of(' ');
  // Empty or all-space text ends here, so both offsets below are valid. Tabs and line feeds are
  // not trimmed.
  if (first == std::string_view::npos) return std::string();
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

}  // namespace zorvial::lang
