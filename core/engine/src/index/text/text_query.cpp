/*
 * Resolves a text query in a fixed order: check the index, analyze the text, settle the terms by
 * mode, read their statistics, then attach the phrase data. The statistics come after the terms
 * are final because their lists match query.terms by position. The first failure ends resolution,
 * so no partly filled query is returned.
 */
#include "core/engine/src/index/text/text_query.h"

#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

namespace {

Error analyzer_refusal(const AnalyzerLimit& limit) {
  return Error::invalid_input(std::string(limit.message));
}

Error too_many_terms() { return Error::invalid_input("text query exceeds 64 distinct terms"); }

}  // namespace

// The family argument decides the check; family_name only words the message, so callers must pass
// a matching pair.
Result<IndexDescriptor> resolve_filter_index(Database& db, CollectionId collection, IndexId index,
                                             IndexFamily family, std::string_view family_name) {
  IndexDescriptor descriptor = ZV_TRY(cached_index_descriptor(db, index));
  if (descriptor.collection != collection)
    return std::unexpected(Error::invalid_input("query index belongs to another collection"));
  if (descriptor.family != family)
    return std::unexpected(
        Error::invalid_input(kernel::str_cat("query requires a ", family_name, " index")));
  if (descriptor.state != IndexState::Ready)
    return std::unexpected(Error::invalid_input("query index is not ready"));
  return descriptor;
}

Result<TextStatistics> read_text_statistics(Database& db, IndexId index,
                                            std::span<const std::string> terms) {
  TextCorpusStats corpus = ZV_TRY(read_text_corpus_stats(db, index));
  TextStatistics statistics;
  statistics.document_frequencies.reserve(terms.size());
  statistics.idf.reserve(terms.size());
  for (const std::string& term : terms) {
    // A term the index lacks is no error. It keeps its slot with frequency 0, so later terms do
    // not shift position.
    uint64_t frequency =
        ZV_TRY(read_text_term_stats(db, index, kernel::bytes_of(term))).value_or(0);
    // A term cannot occur in more documents than the corpus has: 6 against a corpus of 5 is
    // refused. Together with the zero case below, this means bm25_idf receives a frequency from 1
    // to document_count.
    if (frequency > corpus.document_count)
      return std::unexpected(
          Error::corrupt("text document frequency exceeds corpus document count"));
    statistics.document_frequencies.push_back(frequency);
    statistics.idf.push_back(frequency == 0 ? 0.0
                                            : ZV_TRY(bm25_idf(corpus.document_count, frequency)));
  }
  statistics.avgdl = ZV_TRY(average_document_length(corpus.document_count, corpus.token_count));
  return statistics;
}

// Replaces just the three statistics fields. The lists must have been read for query.terms in
// their present order, which is not checked here.
void set_text_statistics(TextQuery& query, TextStatistics statistics) {
  query.document_frequencies = std::move(statistics.document_frequencies);
  query.idf = std::move(statistics.idf);
  query.avgdl = statistics.avgdl;
}

Result<TextQuery> resolve_text_query(Database& db, CollectionId collection, IndexId index,
                                     std::string_view text, TextMode mode,
                                     const KeptSearchExpansion* kept) {
  TextQuery query;
  query.mode = mode;
  query.descriptor = ZV_TRY(resolve_filter_index(db, collection, index, IndexFamily::Text, "text"));
  // The call above has already turned away other families as invalid input. This also tests kind,
  // uniqueness and version, where a mismatch means a damaged descriptor.
  ZV_TRY(check_text_descriptor(query.descriptor));

  std::optional<AnalyzedPhrase> phrase;
  AnalyzedText analyzed;
  if (mode == TextMode::Phrase) {
    auto analysis = analyze_phrase(text);
    if (!analysis) return std::unexpected(analyzer_refusal(analysis.error()));
    phrase = std::move(*analysis);
    analyzed = phrase->analyzed;
  } else {
    auto analysis = analyze_text(text);
    if (!analysis) return std::unexpected(analyzer_refusal(analysis.error()));
    analyzed = std::move(*analysis);
  }
  // Tested before any expansion, so an oversized text is refused without reading the term
  // dictionary. The test is repeated below because expansion can add terms: 30 typed words may
  // become 70.
  if (analyzed.terms.size() > kMaxTextQueryTerms) return std::unexpected(too_many_terms());
  query.matches_nothing = analyzed.terms.empty();

  // The kept expansion is const and may serve again, so its lists are copied, whereas a fresh
  // expansion is moved.
  if (mode == TextMode::Search && kept && kept->serves(db, index, text)) {
    query.terms = kept->expansion.terms;
    query.groups = kept->expansion.groups;
    query.truncated = kept->expansion.truncated;
  } else if (mode == TextMode::Search) {
    // Expansion works on the token list, which the analysis above does not keep for this mode, so
    // the text is analyzed a second time.
    auto tokens = analyze_phrase(text);
    if (!tokens) return std::unexpected(analyzer_refusal(tokens.error()));
    SearchExpansion expansion = ZV_TRY(expand_search_terms(db, index, tokens->tokens));
    query.terms = std::move(expansion.terms);
    query.groups = std::move(expansion.groups);
    query.truncated = expansion.truncated;
  } else {
    // The order of analyzed.terms carries over, and the frequency within the query text is
    // dropped.
    for (const auto& [term, frequency] : analyzed.terms) query.terms.push_back(term);
  }
  if (query.terms.size() > kMaxTextQueryTerms) return std::unexpected(too_many_terms());

  set_text_statistics(query, ZV_TRY(read_text_statistics(db, index, query.terms)));
  if (phrase) {
    // The table must be built before the tokens are moved out on the next line.
    query.phrase_failure = phrase_failure_table(phrase->tokens);
    query.phrase = std::move(phrase->tokens);
  }
  return query;
}

}  // namespace zorvial::engine
