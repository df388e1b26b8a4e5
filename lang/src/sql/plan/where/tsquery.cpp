/*
 * Reads a full-text query into one text of terms and one match mode, or refuses it. parse_tsquery
 * settles the typo-tolerant and plain forms first with the text untouched, then tries quoted
 * phrases, then refuses unsupported operators, and last splits on the one operator left. That
 * order matters: operators inside a recognised phrase are not examined, so a & b within double
 * quotes is a phrase.
 */
#include "lang/src/sql/plan/where/tsquery.h"

#include "core/engine/src/unicode/unicode_utf8.h"
#include "core/engine/src/unicode/white_space.h"

namespace zorvial::lang {

namespace {

constexpr const char* kMixedOperatorsReason =
    "QL_CONTRACT §4.6: a tsquery that mixes `&` and `|` is a boolean TREE inside one index's "
    "postings; the Tier-1 tsquery is one operator, and a union ACROSS predicates is written with "
    "SQL's own OR.";
constexpr const char* kNegationReason =
    "QL_CONTRACT §4.6: a tsquery `!` inside a larger tsquery is a boolean TREE over one index's "
    "postings; the Tier-1 spelling is `!term` alone, which is NOT over the text set.";
constexpr const char* kDistanceReason =
    "QL_CONTRACT §4.6: a tsquery distance operator is a positional constraint; the Tier-1 phrase "
    "atomic is a quoted phrase.";
constexpr const char* kWeightReason =
    "QL_CONTRACT §4.6: tsvector weights have no atomic; analyzer v1 stores one weight per token.";

constexpr uint8_t kTier2 = 0, kTier3 = 1;

bool holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Whether `text` holds two or more runs of code points that are not White_Space.
bool holds_several_words(std::string_view text) {
  int words = 0;
  bool in_word = false;
  for (size_t at = 0; at < text.size();) {
    // next_code_point moves `at` forward, which is the loop's only step. A word is counted at its
    // first code point, and the scan stops at the second word.
    const bool space = engine::is_unicode_white_space(engine::next_code_point(text, at));
    if (!space && !in_word && ++words == 2) return true;
    in_word = !space;
  }
  return false;
}

std::string_view strip_single_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
  return engine::trim_unicode_white_space(text);
}

}  // namespace

QlResult<TextMatch> parse_tsquery(std::string_view text, bool tsquery_syntax, bool typo) {
  if (typo) return TextMatch{std::string(text), engine::TextMode::Search};
  if (!tsquery_syntax) return TextMatch{std::string(text), engine::TextMode::Any};
  const std::string_view trimmed = engine::trim_unicode_white_space(text);
  // The size test keeps a lone double quote from counting as both opening and closing quote, which
  // would make `size() - 2` wrap around.
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    return TextMatch{
        std::string(engine::trim_unicode_white_space(trimmed.substr(1, trimmed.size() - 2))),
        engine::TextMode::Phrase};
  }
  if (holds(trimmed, "'")) {
    const std::string_view inner = strip_single_quotes(trimmed);
    // A single quoted word is no phrase; it goes on to the operator path with its quotes still in
    // `trimmed`.
    if (holds_several_words(inner)) return TextMatch{std::string(inner), engine::TextMode::Phrase};
  }
  const bool any = holds(trimmed, "|");
  if (any && holds(trimmed, "&"))
    return std::unexpected(QlError::refused("tsquery & |", kMixedOperatorsReason, kTier2));
  if (holds(trimmed, "!"))
    return std::unexpected(QlError::refused("tsquery !", kNegationReason, kTier2));
  if (holds(trimmed, "<->"))
    return std::unexpected(QlError::refused("tsquery <->", kDistanceReason, kTier2));
  // Mixed operators were refused above, so one separator splits the whole text.
  const char separator = any ? '|' : '&';
  // The mode counts the pieces as split, empty ones included: `&` alone is an All of no term
  // (which, like any query without a term, matches no row).
  TextMatch match;
  size_t pieces = 0;
  for (std::string_view rest = trimmed;;) {
    ++pieces;
    const size_t cut = rest.find(separator);
    // With no separator left `cut` is npos, and substr then takes the rest of the text.
    const std::string_view piece = engine::trim_unicode_white_space(rest.substr(0, cut));
    if (holds(piece, ":"))
      return std::unexpected(QlError::refused("tsquery weight", kWeightReason, kTier3));
    if (!piece.empty()) {
      if (!match.terms.empty()) match.terms.push_back(' ');
      match.terms.append(piece);
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  // `cat & dog` has two pieces and gives the terms "cat dog" with All; `cat` alone is one piece
  // and gives Any.
  match.mode = !any && pieces > 1 ? engine::TextMode::All : engine::TextMode::Any;
  return match;
}

}  // namespace zorvial::lang
