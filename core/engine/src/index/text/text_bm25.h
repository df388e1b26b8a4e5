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

// A number that bm25_score never exceeds for a document holding term i `frequencies[i]` times
// (0: not at all), whatever its length dl. Each matched term's part falls as dl grows, and dl is
// at least the largest frequency, so the bound runs bm25_score's operations, in its order, at
// that length: rounding to nearest is monotone, so each rounded step, and so the rounded sum,
// stays at or above the score's own. The sum is then raised by a relative 2^-20 as a margin.
// +infinity when nothing bounds the score (the lists differ in length, avgdl is not above 0, a
// held term's weight is negative or NaN); 0.0 when no term is held. Allocates nothing.
double bm25_score_bound(std::span<const uint32_t> frequencies, std::span<const double> idfs,
                        double avgdl);

// A number that a term of weight `idf` never adds to bm25_score beyond, whatever its frequency
// and the document's length: its part tf * (k1 + 1) * idf / (norm + tf) stays below
// (k1 + 1) * idf since norm is above 0, and the bound is raised by a relative 2^-20 over the
// rounding of the part's four operations. +infinity for a negative or NaN weight.
double bm25_term_bound(double idf);

}  // namespace zorvial::engine
