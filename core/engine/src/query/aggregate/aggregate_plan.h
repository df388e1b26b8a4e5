// This folder: grouped aggregation, planned and run page by page in four shapes (its EXPLAIN run is
// query/explain/aggregate_explain.h).
//   aggregate_spec.h: the caller's aggregate; aggregate_plan.h (this file): its checks, resolution
//     and shape choice, into planned_inputs.h, with the posting-join test (posting_join_plan.h);
//   group_key.h: the value of a group key or an accumulator input, with its exact total order;
//     group_accumulator.h: the accumulator states, their fold and finish with HAVING;
//     group_order.h: the order of emitted groups;
//   aggregate_input.h: the inputs read from rows and postings, by the readers aggregate_reads.h and
//     posting_read.h;
//   aggregate_executor.h: the executor over the page frame aggregate_page.h, with the streaming,
//     hashed, skip-scan and posting-join shapes (streaming_shape.cpp, hashed_shape.cpp,
//     skip_scan_shape.cpp, posting_join_shape.cpp).
//
// plan_aggregate: the aggregate planner. It checks an AggregateSpec, resolves the group key and
// every accumulator input against the catalog, prepares the engine query whose driver walks the
// candidates, and chooses the execution shape. It reads the catalog and, on the count-only
// path, the collection's live row-count record; it reads no row and writes nothing.
//
// Shapes (codes and EXPLAIN words): 0 streaming (groups arrive in key order off the driving
// index, one open at a time), 1 hashed (every group open at once in a table), 2 skip-scan (a
// listing of the key index's distinct values, one seek per value), 3 posting-join (every value
// from index postings, posting_join_plan.h). With `ordered` (no key and key order, or a key that
// rides the driver and key order) and `skip` (a plain riding key, key order, no accumulator, no
// residual filter, and the driver an unbounded walk of the key's index):
//   skip -> skip-scan; else a posting-join plan -> posting-join; else ordered -> streaming;
//   else hashed.
// So a group order by accumulator always leads to hashed or posting-join, and a divided key is
// never skip-scan or posting-join.
// A streaming plan that reads the row of every candidate (no residual filter, no group limit, a
// plain key over its index, an input that does not ride, the automatic driver) reads each row
// by a point lookup in key order; it becomes hashed over the entity walk instead, which reads
// the rows in storage order, with the streaming plan kept as its streaming_fallback. Its hashed
// fold gives way to that streaming fold (fallback_note) before it would hold more than
// kScanGroupUnits or group_cap units, so the scan is never a new refusal.
//
// A plan is planned for one statement, so it reflects the catalog of that moment. The executor
// advances its run state; every execution starts it afresh (begin_aggregate_run,
// aggregate_page.h), membership sets and traversal results included, so that an execution never
// answers from an earlier one's data. Like its prepared query it borrows the handle it was
// planned on and is run on that handle's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/aggregate/aggregate_spec.h"
#include "core/engine/src/query/aggregate/group_accumulator.h"
#include "core/engine/src/query/aggregate/planned_inputs.h"
#include "core/engine/src/query/aggregate/posting_join_plan.h"
#include "core/engine/src/query/model/prepared_query.h"
#include "core/engine/src/query/model/rank_key.h"
#include "core/engine/src/query/model/traversal_nodes.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

enum class AggregateShape : uint8_t { Streaming = 0, Hashed = 1, SkipScan = 2, PostingJoin = 3 };

// "streaming", "hashed", "skip-scan", "posting-join".
const char* aggregate_shape_word(AggregateShape shape);

// The memory the accumulator sets of one run may take, and what the groups budget counts for
// each accumulator state and for a group's own entry.
inline constexpr uint64_t kGroupMemoryBytes = 8388608;
inline constexpr uint64_t kGroupStateBytes = 48;
// The groups units a storage-order scan holds before it gives way to its streaming fallback
// (when group_cap is not smaller): a key with many values gives way after few rows.
inline constexpr uint64_t kScanGroupUnits = 4096;

// The groups budget unit of one open group: 48 bytes per accumulator state (at least one) and
// 48 for the group's entry.
uint64_t group_unit(uint64_t accumulators);

// The streaming plan a storage-order scan stands in for: its query and what rides its walk, put
// back when the scan's groups would pass group_cap.
struct StreamingFallback {
  PreparedQuery query;
  bool key_rides = false;
  std::vector<bool> accumulator_rides;  // in spec order
};

struct AggregatePlan {
  PreparedQuery query;
  std::optional<StreamingFallback> streaming_fallback;  // a hashed scan of every row only
  std::optional<uint64_t> group_limit;
  std::optional<uint64_t> live_count;  // count-only path with a live row-count record only
  GroupKeyPlan group_key;
  std::optional<PostingJoinPlan> posting_join;   // posting-join shape only
  std::vector<PlannedAccumulator> accumulators;  // in spec order
  std::vector<HavingPredicate> having;

  // The run state, which the executors own and advance; planning leaves it empty.
  std::optional<std::string> fallback_note;                  // why a posting join gave way
  std::optional<std::vector<FinishedGroup>> pending_groups;  // finished, not yet emitted
  std::optional<ResumeKey> resume;  // where the next streaming or skip-scan page starts
  // The traversal filters' results, walked on the run's first page that reads candidates and
  // kept for the run (the driver and the candidate test borrow them).
  std::optional<TraversalFrontiers> frontiers;
  uint64_t groups_seen = 0;
  uint64_t groups_emitted = 0;
  bool done = false;

  GroupOrder group_order;
  // Accumulator sets the run may hold at once: kGroupMemoryBytes / group_unit(accumulators);
  // the limit of the run's groups budget.
  uint64_t group_cap = 0;
  bool count_only = false;
  AggregateShape shape = AggregateShape::Streaming;
};

// The plan of `spec` in the reading context `db`. The first failing check ends planning and no
// plan is returned. Refusals, InvalidInput, in this order:
//   "an aggregate has more than 16 accumulators", "an aggregate has more than 16 HAVING
//   predicates"; per HAVING predicate "a HAVING predicate names no accumulator", "a HAVING value
//   must be finite"; "the group order names no accumulator";
//   then collection_layout's errors; the group key's (resolve_scalar_index's or
//   resolve_aggregate_field's, "a divided group key requires an Int scalar index", "a divided
//   group key requires a positive divisor: only then is the expression monotone in the index's
//   own order, which is what lets it stream"); per accumulator "count(*) takes no input", "this
//   aggregate function requires an input", the input's resolution, "sum and avg require a
//   numeric input column" (an index input only: a field is checked when its values are folded);
//   per HAVING predicate "HAVING compares numbers; min/max over a non-numeric column yields text
//   or bool"; live_row_count's errors on the count-only path; prepare_query's errors, Cancelled
//   and BudgetExceeded keeping their kinds; "an aggregate cannot be driven by the ordered nearest
//   walk".
// The count-only path (no group key, no residual filter, and only CountStar accumulators, at
// least one) reads the live row count into live_count (none when the collection keeps no
// record) and asks for the Keys driver when the spec asks for the automatic choice, so that an
// uncounted collection is counted by walking its external keys.
[[nodiscard]] Result<AggregatePlan> plan_aggregate(Database& db, const AggregateSpec& spec);

// The kind of the declared field `name`, by exact byte comparison, first match in declared
// order. Errors (InvalidInput): "an aggregate names an invalid field" for the empty name and the
// reserved names "_id", "_key", "__z7_key" and "_collection"; "an aggregate names a field this
// collection does not declare".
[[nodiscard]] Result<Kind> resolve_aggregate_field(std::span<const LayoutField> fields,
                                                   std::string_view name);

// One label per position: "count(*)" for an accumulator without input, else the kind's label
// with the input's name in parentheses ("sum(price)").
// REQUIRES: every position lies below the plan's accumulator count.
std::vector<std::string> accumulator_labels(const AggregatePlan& plan,
                                            std::span<const uint64_t> positions);

}  // namespace zorvial::engine
