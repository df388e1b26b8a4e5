// Okapi BM25 over a text index's corpus statistics: the average document length, the inverse
// document frequency of a term and the score of one document, with k1 = 1.2 and b = 0.75.
//
//   avgdl = T / N                         (1.0 for an empty corpus)
//   idf   = ln((N - df + 0.5) / (df + 0.5) + 1)
//   score = sum over the matched terms of tf * (k1 + 1) * idf / (tf + k1 * (1 - b + b * dl /
//   avgdl))
//
// All arithmetic is IEEE 754 double precision in the order the functions below fix, so every
// reader of one index scores a document to the same bits. Each failure is Corrupt: statistics
// that disagree with the postings, or a caller that passed mismatched lists. Nothing here
// writes, and the three scoring functions allocate only to report an error.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/text_records.h"

namespace zorvial::engine {

// The 'x' record of `index`. Errors: Failed when the handle is poisoned; Corrupt "missing text
// corpus statistics", "text corpus statistics length"; the lookup's Kernel or Unsupported.
[[nodiscard]] Result<TextCorpusStats> read_text_corpus_stats(Database& db, IndexId index);

// T / N; 1.0 when both are 0. N > 0 with T = 0 (every document empty, so no posting exists)
// gives 0.0. Errors: Corrupt "text corpus statistics cannot score postings" for N = 0 with
// T > 0.
[[nodiscard]] Result<double> average_document_length(uint64_t document_count, uint64_t token_count);

// ln(((N - df) + 0.5) / (df + 0.5) + 1.0), always positive. Callers use 0.0 for a term whose df
// is 0 without calling it. Errors: Corrupt "text document frequency exceeds the corpus" for
// df > N.
[[nodiscard]] Result<double> bm25_idf(uint64_t document_count, uint64_t document_frequency);

// The score of a document of length `dl` over the matched terms' frequencies and idfs, in
// list order. Errors (Corrupt): "text corpus statistics cannot score postings" (lists of
// different lengths), "text posting/statistics scoring bounds" (a frequency of 0 or above dl),
// "non-finite text score" (a sum that is not finite or not above 0, empty lists included).
[[nodiscard]] Result<double> bm25_score(uint32_t dl, std::span<const uint32_t> frequencies,
                                        std::span<const double> idfs, double avgdl);

}  // namespace zorvial::engine
