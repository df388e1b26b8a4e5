// The aggregate run of EXPLAIN: the pages of execute_aggregate over the same plan, with every
// page's work absorbed into the EXPLAIN statement's totals in place of rows, and a report of
// the run: the shape that ran (after a posting join gave way, the fall-back), where the count,
// the group key and every accumulator value came from, what HAVING applied, which index walks a
// posting join made, and how many groups were seen against the cap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/aggregate/aggregate_page.h"
#include "core/engine/src/query/aggregate/aggregate_plan.h"
#include "core/engine/src/query/explain/explain_query.h"

namespace zorvial::engine {

// The totals an EXPLAIN statement prints, zeroed before the run.
struct ExplainTotals {
  QueryWork work;
  uint64_t rows = 0;
  uint64_t pages = 0;
};

// Adds one page: its counters summed (wrapping), but groups and membership_bytes, of which the
// larger value is kept, and rows_written, which is left alone; rows += `rows`; pages += 1.
void absorb_page(ExplainTotals& totals, const QueryWork& work, uint64_t rows);

// A label and where its value comes from.
struct ExplainLine {
  std::string label;
  std::string provenance;
  bool operator==(const ExplainLine&) const = default;
};

inline constexpr const char* kProvenanceRides = "index posting: the driving walk carries the value";
inline constexpr const char* kProvenanceRow = "row (charged as primary_reads)";
inline constexpr const char* kProvenanceCountStar = "nothing is read: count(*) counts candidates";
inline constexpr const char* kProvenanceSideIndex =
    "index posting: its own scalar index, walked in pass 2";

struct AggregateExplainReport {
  QueryExplanation plan_text;
  std::optional<uint64_t> group_limit;
  std::vector<ExplainLine> accumulator_lines;  // plan order
  std::vector<std::string> having_lines;       // "accumulator 0 > 100"
  std::vector<std::string> pass_lines;         // a posting join's index walks
  std::optional<ExplainLine> group_line;       // none without a group key
  std::optional<std::string> fallback_note;
  uint64_t groups_seen = 0;
  uint64_t group_cap = 0;
  std::optional<uint8_t> count_source;  // count-only plans: 1 live record, 0 walk
  AggregateShape shape = AggregateShape::Streaming;
};

// Every page of one execution (begin_aggregate_run first), then the report. A failing page ends the
// run with its error; the totals keep what the pages before it added. Errors: the pages'.
[[nodiscard]] Result<AggregateExplainReport> explain_execute_aggregate(
    ExplainTotals& totals, AggregatePlan& plan, const AggregateRunLimits& limits = {});

}  // namespace zorvial::engine
