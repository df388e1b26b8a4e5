/*
 * Trims the text, lower-cases a copy and compares it with the true words, then the false ones. No
 * word is in both sets, so their order does not matter.
 */
#include "lang/src/functions/bool_text.h"

#include <string>

#include "core/engine/src/unicode/white_space.h"

namespace zorvial::lang {

namespace {

// Whether `word` is a non-empty prefix of `full`.
bool is_prefix_of(std::string_view word, std::string_view full) {
  return !word.empty() && word.size() <= full.size() && full.substr(0, word.size()) == word;
}

}  // namespace

std::optional<bool> parse_bool_text(std::string_view text) {
  const std::string_view trimmed = engine::trim_unicode_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  std::string word(trimmed);
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (word == "1" || word == "on" || is_prefix_of(word, "true") || is_prefix_of(word, "yes"))
    return true;
  // The prefix "of" is listed by hand because a prefix test on "off" would also accept "o", which
  // could begin "on" too.
  if (word == "0" || word == "of" || word == "off" || is_prefix_of(word, "false") ||
      is_prefix_of(word, "no"))
    return false;
  return std::nullopt;
}

}  // namespace zorvial::lang
