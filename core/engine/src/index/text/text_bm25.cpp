/*
 * Reads an index's corpus statistics and turns them into BM25 numbers. The average length and one
 * idf per term come from the counts and are then passed to bm25_score for a document.
 * bm25_score_bound and bm25_term_bound give upper limits on that sum or on one term's part of it,
 * and answer infinity instead of an error when they cannot.
 */
#include "core/engine/src/index/text/text_bm25.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/text_tree_reads.h"

namespace zorvial::engine {

namespace {

// b, 1 - b, k1 and k1 + 1.
constexpr double kB = 0.75;
constexpr double kOneMinusB = 0.25;
constexpr double kK1 = 1.2;
constexpr double kK1PlusOne = 2.2;

Error cannot_score() { return Error::corrupt("text corpus statistics cannot score postings"); }

}  // namespace

Result<TextCorpusStats> read_text_corpus_stats(Database& db, IndexId index) {
  Key key = index_tag_key(kTextCorpusStatsTag, index);
  auto value = ZV_TRY(text_get(db, key));
  // An empty corpus has a record of zeros (write_empty_text_corpus), so a missing one is damage.
  if (!value) return std::unexpected(Error::corrupt("missing text corpus statistics"));
  return decode_text_corpus_stats(*value);
}

Result<double> average_document_length(uint64_t document_count, uint64_t token_count) {
  if (document_count == 0) {
    if (token_count != 0) return std::unexpected(cannot_score());
    return 1.0;
  }
  // Documents that are all empty leave T at 0: no posting exists, so nothing is scored with
  // this average.
  return static_cast<double>(token_count) / static_cast<double>(document_count);
}

Result<double> bm25_idf(uint64_t document_count, uint64_t document_frequency) {
  if (document_frequency > document_count)
    return std::unexpected(Error::corrupt("text document frequency exceeds the corpus"));
  double n = static_cast<double>(document_count);
  double df = static_cast<double>(document_frequency);
  // The + 1.0 keeps the logarithm above 0 even for a term in every document: N = df = 10 gives
  // ln(0.5 / 10.5 + 1), about 0.047.
  return std::log(((n - df) + 0.5) / (df + 0.5) + 1.0);
}

Result<double> bm25_score(uint32_t dl, std::span<const uint32_t> frequencies,
                          std::span<const double> idfs, double avgdl) {
  if (frequencies.size() != idfs.size()) return std::unexpected(cannot_score());
  // At dl = avgdl the norm is k1 = 1.2, so tf = 1 adds 2.2 * idf / 2.2, just idf, and tf = 3 adds
  // about 1.57 * idf. An avgdl of 0 makes the norm infinite or NaN and ends in one of the errors
  // below.
  double norm = ((static_cast<double>(dl) * kB) / avgdl + kOneMinusB) * kK1;
  double sum = 0.0;
  for (size_t term = 0; term < frequencies.size(); ++term) {
    uint32_t tf = frequencies[term];
    // tf - 1 wraps for 0, so one test refuses 0 and everything above dl.
    if (static_cast<uint32_t>(tf - 1) >= dl)
      return std::unexpected(Error::corrupt("text posting/statistics scoring bounds"));
    double f = static_cast<double>(tf);
    sum += ((f * kK1PlusOne) * idfs[term]) / (norm + f);
  }
  if (!std::isfinite(sum) || !(sum > 0.0))
    return std::unexpected(Error::corrupt("non-finite text score"));
  return sum;
}

double bm25_score_bound(std::span<const uint32_t> frequencies, std::span<const double> idfs,
                        double avgdl) {
  constexpr double kUnbounded = std::numeric_limits<double>::infinity();
  if (frequencies.size() != idfs.size() || !(avgdl > 0.0)) return kUnbounded;
  uint32_t longest = 0;
  for (uint32_t tf : frequencies) longest = std::max(longest, tf);
  const double norm = ((static_cast<double>(longest) * kB) / avgdl + kOneMinusB) * kK1;
  double sum = 0.0;
  for (size_t term = 0; term < frequencies.size(); ++term) {
    if (frequencies[term] == 0) continue;
    // A negative part would rise toward 0 as dl grows, so its value at the shortest length would
    // be no upper limit. The negated test catches NaN too.
    if (!(idfs[term] >= 0.0)) return kUnbounded;
    const double f = static_cast<double>(frequencies[term]);
    sum += ((f * kK1PlusOne) * idfs[term]) / (norm + f);
  }
  return std::isfinite(sum) ? sum * (1.0 + 0x1p-20) : kUnbounded;
}

double bm25_term_bound(double idf) {
  if (!(idf >= 0.0)) return std::numeric_limits<double>::infinity();
  return (kK1PlusOne * idf) * (1.0 + 0x1p-20);
}

}  // namespace zorvial::engine
