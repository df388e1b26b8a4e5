/*
 * Expands search tokens into the index's terms within a small edit distance. Each token walks the
 * term dictionary in key order, tests every entry it meets, and seeks past a whole range once no
 * term with that beginning can match. The last token also matches as a prefix, as if still being
 * typed. The best candidates of each token are then merged into one sorted term list, and each
 * token's group refers to its terms by position in it. The visit counter is shared, so an early
 * token's long walk leaves less for later ones.
 */
#include "core/engine/src/index/text/fuzzy_expansion.h"

#include <algorithm>
#include <compare>
#include <optional>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/src/unicode/unicode_utf8.h"
#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

using kernel::Bytes;

// Edits are counted in code points, so replacing an accented letter costs one edit however many
// bytes it takes.
std::vector<char32_t> code_points_of(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t at = 0; at < text.size();) out.push_back(next_code_point(text, at));
  return out;
}

// What the edit test made of one term.
struct EditVerdict {
  enum class Outcome : uint8_t { Accept, Reject, Skip };
  Outcome outcome = Outcome::Reject;
  size_t skip_bytes = 0;  // Skip: no term starting with these bytes of this one can pass
  uint32_t distance = 0;
  // Code points the term has beyond the token; set only for the last token.
  uint64_t extra = 0;
  double score = 0.0;
};

// The bounded Levenshtein test of one token against candidate terms; the rows are allocated
// once per token.
class EditTest {
 public:
  EditTest(std::string_view token, bool last)
      : token_(code_points_of(token)),
        limit_(search_edit_limit(token_.size())),
        last_(last),
        row_(token_.size() + 1),
        previous_(token_.size() + 1) {}

  // After each code point of the term, row_[k] is the distance between the term so far and the
  // token's first k code points. For "house" (limit 1), "horse" ends at distance 1 and is
  // accepted, while "habit" has every cell above 1 after "hab", so all terms starting with "hab"
  // can be skipped.
  EditVerdict run(std::string_view term) {
    const size_t n = token_.size();
    for (size_t k = 0; k <= n; ++k) row_[k] = static_cast<uint32_t>(k);
    // The last token's prefix match starts with the empty prefix of the term.
    uint32_t best = row_[n];
    // Under the limits of search_edit_limit this is true only for an empty token.
    bool found = row_[n] <= limit_;
    size_t at = 0;
    uint64_t term_code_points = 0;
    while (at < term.size()) {
      char32_t c = next_code_point(term, at);
      ++term_code_points;
      std::swap(row_, previous_);
      row_[0] = static_cast<uint32_t>(term_code_points);
      for (size_t k = 1; k <= n; ++k) {
        uint32_t substitute = previous_[k - 1] + (token_[k - 1] == c ? 0 : 1);
        row_[k] = std::min({substitute, row_[k - 1] + 1, previous_[k] + 1});
      }
      // row_[n] compares the whole token with the term's beginning so far, so the closest
      // beginning wins.
      if (last_ && row_[n] <= limit_) {
        best = found ? std::min(best, row_[n]) : row_[n];
        found = true;
      }
      // The smallest cell of a row never falls as the term grows, so no continuation can come back
      // within the limit.
      if (std::ranges::all_of(row_, [&](uint32_t d) { return d > limit_; })) {
        // A beginning already matched, so longer terms sharing it match too and must not be
        // skipped. The rest is read only for its length, which the score needs.
        if (last_ && found) {
          while (at < term.size()) {
            next_code_point(term, at);
            ++term_code_points;
          }
          return accept(best, term_code_points);
        }
        return EditVerdict{EditVerdict::Outcome::Skip, at, 0, 0, 0.0};
      }
    }
    if (last_) return found ? accept(best, term_code_points) : EditVerdict{};
    return row_[n] <= limit_ ? accept(row_[n], term_code_points) : EditVerdict{};
  }

 private:
  EditVerdict accept(uint32_t distance, uint64_t term_code_points) const {
    const uint64_t n = token_.size();
    double ratio = 1.0;
    uint64_t extra = 0;
    if (last_ && term_code_points > n) {
      ratio = static_cast<double>(n) / static_cast<double>(term_code_points);
      extra = term_code_points - n;
    }
    // Dividing by limit_ + 1 keeps an accepted score above zero. "house" against "horse" scores 1
    // - 1/2 = 0.5; a last token "hous" against "houses" has distance 0 and scores 4/6, with extra
    // 2.
    double score = (1.0 - static_cast<double>(distance) / static_cast<double>(limit_ + 1)) * ratio;
    return EditVerdict{EditVerdict::Outcome::Accept, 0, distance, extra, score};
  }

  // Must stay declared before limit_ and the rows, whose initializers read its size.
  std::vector<char32_t> token_;
  uint32_t limit_;
  bool last_;
  std::vector<uint32_t> row_;
  std::vector<uint32_t> previous_;
};

// The least key above every key that starts with `bytes`: trailing 0xFF bytes dropped, the
// last one left raised by one; none when no byte is left.
std::optional<std::vector<uint8_t>> prefix_successor(std::vector<uint8_t> bytes) {
  while (!bytes.empty() && bytes.back() == 0xFF) bytes.pop_back();
  if (bytes.empty()) return std::nullopt;
  ++bytes.back();
  return bytes;
}

// The candidate term of one 'w' entry, after the entry's checks.
Result<std::string_view> dictionary_term(Bytes key, Bytes value, size_t prefix_size) {
  // The key must hold at least one term byte and a closing 00 after the prefix. The size test
  // comes first so that the last byte exists when it is read.
  if (key.size() <= prefix_size + 1 || key[key.size() - 1] != 0x00)
    return std::unexpected(Error::corrupt("text term statistics key"));
  std::string_view term(reinterpret_cast<const char*>(key.data()) + prefix_size,
                        key.size() - prefix_size - 1);
  if (check_utf8(term))
    return std::unexpected(Error::corrupt("text term statistics key is not UTF-8"));
  // Decoded only to validate the value; the statistics are not used.
  ZV_TRY(decode_text_term_stats(value));
  return term;
}

// One token's walk of the dictionary, sharing the query's visit counter.
Result<FuzzyCandidates> walk_token(Database& db, IndexId index, std::string_view token, bool last,
                                   uint64_t keep, uint64_t& visited) {
  FuzzyCandidates list;
  list.keep = keep;
  const std::vector<uint8_t> prefix = index_tag_key(kTextTermStatsTag, index);
  EditTest test(token, last);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
  while (true) {
    auto entry = ZV_TRY(cursor.peek());
    if (!entry || !key_has_prefix(entry->key, Bytes(prefix))) return list;
    // Checked only once another entry of this index is known to exist, so truncated is not set
    // when the walk ends exactly at the budget.
    if (visited == kSearchVisitBudget) {
      list.truncated = true;
      return list;
    }
    ++visited;
    std::string_view term = ZV_TRY(dictionary_term(entry->key, entry->value, prefix.size()));
    EditVerdict verdict = test.run(term);
    if (verdict.outcome == EditVerdict::Outcome::Accept)
      list.offer(term, verdict.extra, verdict.distance, verdict.score);
    if (verdict.outcome != EditVerdict::Outcome::Skip) {
      cursor.step();
      continue;
    }
    // term is a view of the entry's key, so its bytes are copied before the cursor closes. After a
    // skip on "hab" the next seek starts at "hac".
    std::vector<uint8_t> skipped(prefix);
    skipped.insert(skipped.end(), term.begin(), term.begin() + verdict.skip_bytes);
    auto successor = prefix_successor(std::move(skipped));
    cursor.close();
    if (!successor) return list;
    cursor = ZV_TRY(tx_cursor_seek(db, Bytes(*successor)));
  }
}

}  // namespace

// Tokens under 5 code points must match exactly, 5 to 8 allow one edit, and 9 or more allow two.
uint32_t search_edit_limit(size_t code_points) {
  if (code_points < 5) return 0;
  return code_points < 9 ? 1 : 2;
}

void FuzzyCandidates::offer(std::string_view term, uint64_t extra, uint32_t distance,
                            double score) {
  if (candidates.size() < keep) {
    candidates.push_back(FuzzyCandidate{std::string(term), extra, distance, score});
    return;
  }
  // Set even if the new term loses, because one candidate is dropped either way.
  truncated = true;
  // The worst is the lowest score and, among equals, the greatest term. keep must be at least 1,
  // or there would be no element to compare with.
  auto worst = std::ranges::min_element(candidates, [](const auto& a, const auto& b) {
    auto order = std::strong_order(a.score, b.score);
    if (order != 0) return order < 0;
    return a.term > b.term;
  });
  // On a tie the held term stays; as the walk offers terms in ascending order, that is the smaller
  // one.
  if (score > worst->score) *worst = FuzzyCandidate{std::string(term), extra, distance, score};
}

Result<SearchExpansion> expand_search_terms(Database& db, IndexId index,
                                            std::span<const std::string> tokens) {
  SearchExpansion expansion;
  // The term allowance is split evenly between the tokens, with at least one candidate each, which
  // offer depends on.
  const uint64_t keep = std::max<uint64_t>(1, kSearchMaxTerms / std::max<size_t>(1, tokens.size()));
  std::vector<FuzzyCandidates> lists;
  for (size_t position = 0; position < tokens.size(); ++position) {
    bool last = position + 1 == tokens.size();
    lists.push_back(ZV_TRY(walk_token(db, index, tokens[position], last, keep, expansion.visited)));
    expansion.truncated = expansion.truncated || lists.back().truncated;
  }
  for (const FuzzyCandidates& list : lists) {
    for (const FuzzyCandidate& candidate : list.candidates) {
      if (std::ranges::find(expansion.terms, candidate.term) == expansion.terms.end())
        expansion.terms.push_back(candidate.term);
    }
  }
  // Must come before the groups are built, since they store positions in this list and find them
  // by binary search.
  std::ranges::sort(expansion.terms);
  for (const FuzzyCandidates& list : lists) {
    // A token without candidates still gets its empty group, so groups stay aligned with tokens.
    std::vector<TermExpansion>& group = expansion.groups.emplace_back();
    for (const FuzzyCandidate& candidate : list.candidates) {
      auto found = std::ranges::lower_bound(expansion.terms, candidate.term);
      if (found == expansion.terms.end() || *found != candidate.term)
        kernel::panic("every accepted term was collected");
      group.push_back(TermExpansion{static_cast<uint64_t>(found - expansion.terms.begin()),
                                    candidate.extra, candidate.score, candidate.distance});
    }
    std::ranges::sort(group, [](const TermExpansion& a, const TermExpansion& b) {
      auto order = std::strong_order(b.score, a.score);
      if (order != 0) return order < 0;
      return a.term < b.term;
    });
  }
  return expansion;
}

}  // namespace zorvial::engine
