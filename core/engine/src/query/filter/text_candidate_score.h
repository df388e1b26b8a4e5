// The text test of one candidate against one prepared text query, with its BM25 score: what a
// residual Text filter admits by, and what the rankers score a text order or a text leaf by.
//
// The index is trusted for the frequencies of the query's terms and the document's length.
// Only a phrase needs the row: its postings show that the terms are present, not that they
// stand next to each other, so the candidate's row is read, its indexed text analysed again,
// the phrase looked for there, and the index's frequencies and length checked against that
// text; a disagreement is Corrupt, never smoothed over. The weights and the average document
// length are the query's, fixed when it was prepared.
//
// A candidate of the text walk of this very query carries the frequencies the walk merged
// (TextEvidence); they stand in for the posting reads when the walk's source is the query's
// merge source (the text filter at the same position, or the BM25 order) and it merged every
// term of the query, at most 8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/query/model/candidate.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/reads/row_fetch.h"

namespace zorvial::engine {

// The caller's workspace, kept for the whole execution and handed to every call, so that a
// candidate allocates nothing once it has grown. The per-call lists are emptied at the start
// of each call (capacity kept); the read caches keep copies of stored records only and answer
// correctly for any order of lookups. One statement, one thread.
struct TextScoreScratch {
  std::vector<uint8_t> presence;            // one per query term: 1 when the index holds it
  std::vector<uint32_t> found_frequencies;  // per present term, in term order
  std::vector<double> found_weights;        // per present term, in term order
  std::vector<uint32_t> text_frequencies;   // per query term, counted in the row's text
  std::string term_buffer;                  // the token being assembled during re-analysis
  std::string member_text;                  // the indexed text when a row holds it as a member
  TermPostingCache postings;
  std::vector<std::pair<IndexId, TextNormCache>> norms;  // one cache per text index

  // The norm cache of `index`, added on first use.
  TextNormCache& norms_of(IndexId index);
};

// Whether the walk's frequencies may stand in for the posting reads of `query`, merged from
// `merge`: the evidence comes from that source and describes every term, at most 8.
bool text_evidence_applies(const TextQuery& query, const MergeSource& merge,
                           const TextEvidence& evidence);

// The BM25 score of candidate (collection, sequence) when it satisfies `query`, nothing when
// it does not. In order: a query without terms is nothing, at no cost; one text_postings for
// the norm, and no norm is nothing; one text_postings per term whose frequency the evidence
// does not supply; nothing unless the present terms satisfy the query's mode; with a phrase,
// the row (fetch_candidate into `row_slot`, from `record_slot` when it holds the record) and
// its indexed text (a declared text column's, or an undeclared member's string, as the index
// reads a stored row) analysed under the meter, nothing when the phrase does not occur there (as
// under Any or Search when the document lacks one of its terms); then bm25_score. Errors: the
// meter's; read_text_norm's, read_term_posting's and fetch_candidate's; Corrupt "prepared text
// query exceeds its term bound" (over 64 terms), "dense-v3 row: {}", "text posting points to absent
// authoritative primary text", "text index field is not a declared text column" (a declared column
// of another kind holds a string), "text posting points to non-text authoritative primary field",
// "authoritative text violates analyzer bounds: {}", "text norm disagrees with authoritative
// primary text", "text posting frequency disagrees with authoritative primary text"; bm25_score's.
[[nodiscard]] QResult<std::optional<double>> score_text_candidate(
    Database& db, RowCursor& rows, const TextQuery& query, const MergeSource& merge,
    uint64_t sequence, CollectionId collection, const std::optional<TextEvidence>& evidence,
    std::optional<StoredRow>& row_slot, std::optional<std::vector<uint8_t>>& record_slot,
    TextScoreScratch& scratch, BudgetMeter& meter);

}  // namespace zorvial::engine
