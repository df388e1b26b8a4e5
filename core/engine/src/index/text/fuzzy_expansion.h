// Typo-tolerant term expansion: the indexed terms that a `Search` query's tokens stand for.
//
// Each query token walks the index's term dictionary ('w' ord(index) term 00, text_records.h)
// once and keeps the best few terms close to it:
// - Edit limit L of a token of n code points: 0 below 5, 1 for 5 to 8, 2 from 9. Distance is
//   the Levenshtein distance over code points (a transposition costs 2).
// - A token other than the last matches terms within L edits; the last token matches terms
//   that have a prefix within L edits of it, so a query can be typed incrementally.
// - Score of a match, in (0, 1]: (1 - distance / (L + 1)) x ratio, where ratio is n / m for a
//   last-token match on a term of m > n code points and 1 otherwise.
// - Keep: max(1, 64 / token count) candidates per token; a candidate offered to a full list
//   replaces the worst one only when it scores higher, and marks the list truncated.
// - Visit budget: 4096 dictionary entries for the whole query, counted across its tokens in
//   order, so early tokens can use up the budget of later ones.
// A rejected term whose first k bytes already put every edit row entry above L lets the walk
// seek past every term that shares those bytes.
//
// Hitting a bound is no error: the expansion is marked truncated and carries what it kept.
// Nothing is written; one cursor at a time, on the caller's thread and view.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::engine {

inline constexpr uint64_t kSearchVisitBudget = 4096;
inline constexpr uint64_t kSearchMaxTerms = 64;

struct FuzzyCandidate {
  std::string term;
  uint64_t extra = 0;  // last token only: code points of the term beyond the token
  uint32_t distance = 0;
  double score = 0.0;
  bool operator==(const FuzzyCandidate&) const = default;
};

// The bounded candidate list of one token, in the order candidates entered or replaced one.
struct FuzzyCandidates {
  std::vector<FuzzyCandidate> candidates;
  uint64_t keep = 1;
  bool truncated = false;  // a candidate was offered while the list was full

  // Appends below `keep`; otherwise marks the list truncated and replaces the worst candidate
  // (lowest score in IEEE total order, then the greatest term in byte order) when `score` is
  // greater than its score.
  void offer(std::string_view term, uint64_t extra, uint32_t distance, double score);
};

// One member of a token's group; `term` is a position in SearchExpansion::terms.
struct TermExpansion {
  uint64_t term = 0;
  uint64_t extra = 0;
  double score = 0.0;
  uint32_t distance = 0;
  bool operator==(const TermExpansion&) const = default;
};

struct SearchExpansion {
  std::vector<std::string> terms;  // every kept term once, ascending bytes, at most 64
  // One group per token in token order, by score descending (IEEE total order), then term
  // position ascending.
  std::vector<std::vector<TermExpansion>> groups;
  bool truncated = false;  // some list was truncated or the visit budget ran out
  uint64_t visited = 0;    // dictionary entries examined, at most 4096
};

// The edit limit of a token of `code_points` code points.
uint32_t search_edit_limit(size_t code_points);

// The expansion of `tokens` (a query text's phrase tokens: text order, repeats kept, at most
// 64) over the dictionary of `index`. Errors: Failed when the handle is poisoned (before each
// token's walk and each skip), Kernel (StorePoisoned among them) or Unsupported from the
// cursors; Corrupt "text term statistics key", "text term statistics key is not UTF-8", "text
// term statistics length", "zero persisted document frequency" at the first damaged entry.
[[nodiscard]] Result<SearchExpansion> expand_search_terms(Database& db, IndexId index,
                                                          std::span<const std::string> tokens);

}  // namespace zorvial::engine
