// This folder: the text index, above the catalog it reads and below the row writes that maintain
// it.
//   analyzer.h (this file): tokens and their limits, the ordered term map of a text, phrase tokens
//     and the phrase matcher's failure table, the packed build's workspace and the scoring walk
//     under the budget meter, over the generated table of letters and digits
//     (unicode_alphanumeric.h);
//   text_records.h: the index records with their codecs, and the packed segments (text_segment.h)
//     and norm blocks (norm_block.h); text_bm25.h: corpus statistics and BM25;
//   text_point_read.h: the point readers of postings, norms and term statistics, over
//     text_tree_reads.h; text_row_text.h: the analyzed text of a stored row or of a document being
//     written;
//   text_maintenance.h: the per-row maintenance of the live records, and the empty corpus
//     statistics of a new index; text_packed_build.h: the packed build of a new index from its
//     collection's rows, and the road a building index takes;
//   the read side of queries: text_posting_stream.h, one term's postings merging packed and live
//     records under the budget; fuzzy_expansion.h, typo-tolerant expansion of search tokens;
//     text_query.h, text query resolution and resolve_filter_index; kept_search_expansion.h, a
//     search expansion made when a statement is prepared and taken by its run.
//
// The text analyzer: the one rule that turns a text value into the terms a text index stores
// and a text query looks up, for writes, packed builds, query resolution and scoring alike.
//
// Terms:
// - Text: UTF-8 of at most 65,536 bytes. A byte that does not start a well-formed sequence is
//   read as U+FFFD, a separator.
// - Token: a maximal run of token characters (is_token_character: Unicode 17.0 letters and
//   digits). The token count of a text is its document length.
// - Term: a token lowercased code point by code point (push_lowercase), 1 to 128 bytes of
//   UTF-8 counted after lowercasing. There is no stemming, no stop word, no normalization and
//   no word segmentation: 'cafe' + U+0301 is the term 'cafe' (U+0301 separates).
//
// Limits, each refused with its fixed message and never truncated: a text above 65,536 bytes
// (kTextTooLong, checked first), a term above 128 bytes (kTermTooLong, as soon as the term
// passes it), more than 16,384 tokens (kTooManyTokens), more than 4,096 distinct terms of one
// text (kTooManyTerms; not checked by the scoring analyzer), a phrase above 64 tokens
// (kPhraseTooLong). Callers turn a limit into their own error: InvalidInput for writes, builds
// and queries, Corrupt "authoritative text violates analyzer bounds: {}" for the rankers.
//
// No entry point returns a partial result. Every entry point works on its arguments and on
// caller-owned buffers; nothing is shared, and the tables are immutable constants.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"

namespace zorvial::engine {

inline constexpr size_t kMaxTextBytes = 65536;
inline constexpr size_t kMaxTermBytes = 128;
inline constexpr uint32_t kMaxTextTokens = 16384;
inline constexpr size_t kMaxTextTerms = 4096;
inline constexpr size_t kMaxPhraseTokens = 64;

inline constexpr std::string_view kTextTooLong = "indexed text exceeds 64 KiB";
inline constexpr std::string_view kTermTooLong = "indexed term exceeds 128 UTF-8 bytes";
inline constexpr std::string_view kTooManyTokens = "indexed text exceeds 16384 tokens";
inline constexpr std::string_view kTooManyTerms = "indexed text exceeds 4096 distinct terms";
inline constexpr std::string_view kPhraseTooLong = "text phrase query exceeds 64 tokens";

// The mode of a text predicate (one byte where it is stored): `Any` needs one of the query's
// terms, `All` and `Phrase` every term (`Phrase` also their order), `Search` one term of every
// typo-tolerant group.
enum class TextMode : uint8_t { Any = 0, All = 1, Phrase = 2, Search = 3 };

// A refused text: one of the five limit messages above.
struct AnalyzerLimit {
  std::string_view message;
  bool operator==(const AnalyzerLimit&) const = default;
};

template <class T>
using AnalyzerResult = std::expected<T, AnalyzerLimit>;

// The distinct terms of a text with their frequencies, in ascending byte order of the terms.
// The frequencies add up to token_count; at most 4096 terms and 16384 tokens.
struct AnalyzedText {
  std::map<std::string, uint32_t, std::less<>> terms;
  uint32_t token_count = 0;
  bool operator==(const AnalyzedText&) const = default;
};

// The terms of a text's tokens in text order, repeats kept (at most 64), with its analysis.
struct AnalyzedPhrase {
  std::vector<std::string> tokens;
  AnalyzedText analyzed;
};

// What scoring one stored text found: its token count and whether the query phrase occurs.
struct ScoredText {
  uint32_t token_count = 0;
  bool phrase_found = false;
};

// A failure of the scoring analyzer: a limit of the stored text, or the meter's Cancelled or
// BudgetExceeded.
using ScoringFailure = std::variant<AnalyzerLimit, QueryError>;

// The analysis of `text`. Errors: kTextTooLong, kTermTooLong, kTooManyTokens, kTooManyTerms.
[[nodiscard]] AnalyzerResult<AnalyzedText> analyze_text(std::string_view text);

// analyze_text (whose failure is returned unchanged), then the text's tokens in order.
// Errors: analyze_text's, then kPhraseTooLong when a 65th token completes.
[[nodiscard]] AnalyzerResult<AnalyzedPhrase> analyze_phrase(std::string_view text);

// The failure function of the phrase matcher (the Knuth-Morris-Pratt prefix function over the
// tokens compared as byte strings): f[i] is the length of the longest proper prefix of
// tokens[0..i] that is also its suffix. Empty for no tokens.
std::vector<uint64_t> phrase_failure_table(std::span<const std::string> tokens);

// The scoring analyzer of the rankers: walks `text` once, counting in `counts` (reset to one
// 0 per query term, then per term its frequency in the text) the tokens equal to each of
// `query_terms`, and matching `phrase_tokens` (with `phrase_failure` =
// phrase_failure_table(phrase_tokens); both empty when the query has no phrase) against
// consecutive tokens, overlapping occurrences included. `counts` and `term_buffer` are the
// caller's scratch, reused across candidates; nothing is allocated per token. The meter is
// stepped before the code point at every 256th byte offset (so never for a text shorter than
// 257 bytes) and charged one `text_tokens` unit at every token. There is no limit on distinct
// terms. Errors: AnalyzerLimit kTextTooLong, kTermTooLong, kTooManyTokens; the meter's
// Cancelled and BudgetExceeded unchanged.
[[nodiscard]] std::expected<ScoredText, ScoringFailure> analyze_text_checked(
    std::string_view text, std::span<const std::string> phrase_tokens,
    std::span<const uint64_t> phrase_failure, std::span<const std::string> query_terms,
    std::vector<uint32_t>& counts, std::string& term_buffer, BudgetMeter& meter);

// The workspace of a packed build, used for one document at a time and kept across all the
// documents of the build. Term ids are dense u32 values, given in order of first occurrence in
// the build, and keep their values across documents.
//
// Between documents: every count is 0, and the touched list and the term buffer are empty.
// analyze_document returns the workspace to that state whether it succeeds or fails; terms a
// failed document added to the dictionary stay there.
//
// Thread-safety: confined to the build's thread.
class BuildAnalyzer {
 public:
  // Analyzes one document: on success returns its token count, and output() holds its
  // (term id, frequency) pairs in order of first occurrence in the document; on failure
  // output() is empty. Errors: kTextTooLong, kTermTooLong, kTooManyTokens, kTooManyTerms.
  [[nodiscard]] AnalyzerResult<uint32_t> analyze_document(std::string_view text);

  // The build's terms; a term's id is its position.
  const std::vector<std::string>& terms() const { return terms_; }
  // The (term id, frequency) pairs of the last document analyzed.
  const std::vector<std::pair<uint32_t, uint32_t>>& output() const { return output_; }
  const std::vector<uint32_t>& counts() const { return counts_; }
  const std::vector<uint32_t>& touched() const { return touched_; }
  const std::string& term_buffer() const { return term_; }

 private:
  // Closes the token in the term buffer: counts it, gives a new term the next id and records
  // the id's first occurrence in the document.
  [[nodiscard]] AnalyzerResult<void> end_token();
  // Puts the workspace back in its between-documents state.
  void reset_document();

  std::vector<std::string> terms_;
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> touched_;
  std::vector<std::pair<uint32_t, uint32_t>> output_;
  std::string term_;
  std::unordered_map<std::string, uint32_t> dictionary_;
  uint32_t token_count_ = 0;
};

}  // namespace zorvial::engine
