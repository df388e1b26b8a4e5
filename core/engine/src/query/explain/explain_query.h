// This folder: every EXPLAIN text and run: the explanation of a prepared query and the explanation
// run of a row query (this file), the filter explanation texts (filter_explain.h) and the EXPLAIN
// run of an aggregate (aggregate_explain.h).
//
// explain_prepared_query: what EXPLAIN says of a prepared query, as a record of short texts and
// a few facts: which driver walks which source and how, how each filter is answered, what the
// order is and whether ranking reads rows, the score expression's leaves, the limit and the
// projected names. It only reads the prepared query: it runs nothing, reads no storage and
// charges no budget.
//
// Keys and bounds never appear in the texts, only their byte lengths; a radius, a centre and
// the number of terms of a text match do. The record prints in two forms: every line
// (explanation_text, for EXPLAIN) and the driver and filter lines alone
// (compact_explanation_text, for a compiler that explains the query it prepared).
//
// explain_run_rows is the run EXPLAIN makes of a row query: it drives every page, as a select
// would, and adds each page's work, rows and the page itself into the EXPLAIN totals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/exec/run/select_loop.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

struct ExplainTotals;  // aggregate/aggregate_explain.h

// How one filter is answered, in the fixed order of the EXPLAIN texts.
enum class FilterAnswer : uint8_t {
  DrivingWalkCertifies,
  MembershipBuilt,
  MembershipNotWalked,
  MembershipOverBudget,
  PostingProbed,
  CandidateCarriesKey,
  Row,
  FoldedInto,
  TraversalFrontier,
};

struct FilterExplanation {
  FilterAnswer answer = FilterAnswer::Row;
  uint64_t folded_into = 0;  // FoldedInto only
  std::string detail;
  std::optional<std::string> index_name;
  std::optional<std::string> field_name;
  const char* kind_word = "";
  uint64_t position = 0;
};

struct QueryExplanation {
  std::optional<uint64_t> limit;
  std::string walk;
  std::vector<FilterExplanation> filters;
  std::string order;
  std::vector<std::string> score_leaves;  // a Score order only, left to right
  std::vector<std::string> projection;
  CandidateDriver driver;
  const char* order_word = "";
  bool scan = false;  // the driver's work is proportional to the collection
  bool ranking_reads_row = false;
};

// REQUIRES: a query from prepare_query: one membership slot per filter (and so for the filter
// of a Membership driver), and every projected field inside the field list. A breach panics.
QueryExplanation explain_prepared_query(const PreparedQuery& prepared);

// The printed text of an answer: "index posting: the driving walk certifies it", ...,
// "nothing: folded into position {}, which answers both".
std::string filter_answer_text(const FilterExplanation& filter);

// A walked or filtered key predicate by the byte lengths of its bounds, never their bytes:
// "empty range", "= one encoded value", "range lower [3 bytes, upper unbounded bytes",
// "IS NULL", "IS MISSING".
std::string explain_key_predicate(const ScalarKeyPredicate& predicate);

// One end of a key range by its kind and the byte length of its bound: "[{length}",
// "({length}" or "unbounded".
std::string explain_bound_length(KeyBound::Kind kind, uint64_t length);

// Appends one text per leaf of the planned expression, left operand before right:
// "literal {value}", "scalar {index} ({field})", "bm25 {index} ({text match})",
// "search_score {index} ({text match})", "vector_similarity {index} ({metric})",
// "distance {index} from {lon},{lat}" (six decimals); operators print nothing.
void explain_score_leaves(const PreparedScore& expression, std::vector<std::string>& out);

// The lines EXPLAIN prints of the record, each ending with a line feed: the driver, its walk,
// the scan note, the filters, the order, the score leaves, the limit and the projection.
std::string explanation_text(const QueryExplanation& explanation);

// What the run of a row query hands back beside the totals: the plan explanation and the
// approximation report of the last page that had one.
struct RowsExplainReport {
  QueryExplanation plan;
  std::optional<ApproximationReport> approximation;
};

// Runs every page of one execution of `prepared` (from its start, begin_query_run) through the
// plan-explanation member of drive_candidates, under unlimited limits with the statement's
// deadline and interrupt (`stop`), absorbing each page into `totals` (absorb_page: rows count
// the page's rows), and stops after a page that is done or has no rows. Errors: a page's, as
// the engine error it reports (Cancelled and the Deadline refusal among them); the totals keep
// what the pages before it added.
[[nodiscard]] Result<RowsExplainReport> explain_run_rows(ExplainTotals& totals,
                                                         PreparedQuery& prepared,
                                                         const StatementStop& stop = {});

// The compact form a compiler prints when it explains the query it prepared: the driver, its
// walk and the scan note, then "filters: none", or "filters:" and
// "  [{position}] {kind} {detail} -> {answer}" per filter.
std::string compact_explanation_text(const QueryExplanation& explanation);

}  // namespace zorvial::engine
