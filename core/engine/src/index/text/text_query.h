// Text query resolution: the text and mode of a text predicate turned into a TextQuery, the
// terms the query stands for with the statistics BM25 needs, and, by mode, the ordered phrase
// with its matcher table or the typo-tolerant groups of candidate terms.
//
// A document is admitted by the presence of the query's terms: `Any` needs one present term,
// `All` and `Phrase` every term, `Search` one present term of every group.
// (1) `terms` are distinct, in ascending byte order, at most 64; the per-term lists follow
//     their order, so consumers index terms by position.
// (2) A query text that holds no term (empty, or separators only) matches no row in every
//     mode: `matches_nothing` is set, `terms` and `groups` are empty. Every match test must
//     answer "no row" for such a query, though "every term present" and "every group
//     satisfied" hold vacuously for it.
// (3) document_frequencies, idf and avgdl are the index's when they were read: at resolution,
//     or again through set_text_statistics when a kept query runs once more, so that its walk's
//     count check and its scores follow the postings written since.
//
// Resolution only reads (the index descriptor, the 'x' record, one 'w' record per term and,
// for `Search`, the term dictionary); it returns a complete TextQuery or one error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/index/text/fuzzy_expansion.h"
#include "core/engine/src/index/text/kept_search_expansion.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

inline constexpr size_t kMaxTextQueryTerms = 64;

struct TextQuery {
  IndexDescriptor descriptor;
  TextMode mode = TextMode::Any;
  std::vector<std::string> terms;
  std::vector<uint64_t> document_frequencies;  // 0 when the index has no 'w' record
  std::vector<double> idf;                     // 0.0 for a document frequency of 0
  double avgdl = 0.0;
  std::optional<std::vector<std::string>> phrase;  // Phrase only: tokens in text order
  std::vector<uint64_t> phrase_failure;            // phrase_failure_table(phrase)
  std::vector<std::vector<TermExpansion>> groups;  // Search only: one per query token
  bool truncated = false;                          // Search only: the expansion was cut
  bool matches_nothing = false;                    // the text holds no term: invariant (2)
};

// The descriptor of an index a query filters by. Errors: cached_index_descriptor's; then
// InvalidInput "query index belongs to another collection", "query requires a {family_name}
// index", "query index is not ready", checked in this order.
[[nodiscard]] Result<IndexDescriptor> resolve_filter_index(Database& db, CollectionId collection,
                                                           IndexId index, IndexFamily family,
                                                           std::string_view family_name);

// What BM25 reads of a text index for a query's terms, as the index stands when read.
struct TextStatistics {
  std::vector<uint64_t> document_frequencies;  // per term; 0 without a 'w' record
  std::vector<double> idf;                     // per term; 0.0 for a document frequency of 0
  double avgdl = 0.0;
};

// The statistics of `terms` in the text index `index`. Errors: read_text_corpus_stats' and
// read_text_term_stats'; Corrupt "text document frequency exceeds corpus document count";
// average_document_length's and bm25_idf's.
[[nodiscard]] Result<TextStatistics> read_text_statistics(Database& db, IndexId index,
                                                          std::span<const std::string> terms);

// Puts `statistics` (read for the query's own index and terms) into `query`.
void set_text_statistics(TextQuery& query, TextStatistics statistics);

// The TextQuery of `text` in `mode` over the text index `index` of `collection`. A `Search`
// takes the terms and groups of `kept` when it serves this run (KeptSearchExpansion::serves)
// and expands the tokens itself otherwise. Errors: resolve_filter_index's; Corrupt "text
// descriptor family/options"; InvalidInput with the analyzer's limit message, or "text query
// exceeds 64 distinct terms"; expand_search_terms'; read_text_statistics'.
[[nodiscard]] Result<TextQuery> resolve_text_query(Database& db, CollectionId collection,
                                                   IndexId index, std::string_view text,
                                                   TextMode mode,
                                                   const KeptSearchExpansion* kept = nullptr);

}  // namespace zorvial::engine
