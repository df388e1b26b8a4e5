// The text query of a full-text predicate: the one operator over one text index's postings that
// the dialect accepts (terms joined by one operator, a quoted phrase, the typo-tolerant
// search() form), read from the query text. The same reader serves compilation, the rebind of
// a prepared plan and the text operands GQL evaluates at run time.
#pragma once

#include <string>
#include <string_view>

#include "core/engine/src/index/text/analyzer.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// What the text index answers: the query's terms as one text, and how they combine (Any: one
// term present; All: every term; Phrase: every term in order; Search: typo-tolerant terms
// expanded over the index's term dictionary).
struct TextMatch {
  std::string terms;
  engine::TextMode mode = engine::TextMode::Any;
  bool operator==(const TextMatch&) const = default;
};

// The match of `text`:
//   typo set: the text as it is, Search;
//   no tsquery syntax: the text as it is, Any;
//   otherwise, on the text trimmed of Unicode White_Space: a text of two characters or more in
//   double quotes is the phrase between them (trimmed); a text holding `'` whose quotes
//   stripped from both ends leave two or more words is that phrase; else terms joined by one
//   operator, `|` (Any) or `&` (All, counting empty pieces too), empty pieces dropped.
// Refusals, checked in this order on the trimmed text: mixed `&` and `|` ("tsquery & |",
// Tier 2), `!` ("tsquery !", Tier 2), `<->` ("tsquery <->", Tier 2), a term with `:`
// ("tsquery weight", Tier 3).
[[nodiscard]] QlResult<TextMatch> parse_tsquery(std::string_view text, bool tsquery_syntax,
                                                bool typo);

}  // namespace zorvial::lang
