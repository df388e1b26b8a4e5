// One page of an aggregate run: at most 8192 finished groups (fewer when the group limit leaves
// fewer), computed under a fresh budget meter, by the plan's shape. The page advances the
// plan's run state (aggregate_plan.h) so that the next page continues where this one ended.
//
// The page meter: every counter zero; every limit unbounded but `groups`, which is the plan's
// group_cap; the statement's deadline and interrupt, so that a long fold (a hashed or a
// posting-join page walks everything on the first page) stops when the statement is
// cancelled or runs out of time.
//
// Frame of a page, in order:
//   (1) one meter step;
//   (2) the count-only page when the plan carries a live_count: one unkeyed group whose every
//       value is Count(live_count), once, unless HAVING rejects it (the group limit is not
//       consulted);
//   (3) the membership pre-pass: every membership set the plan left Unbuilt is built
//       (build_membership_sets; nothing is left after the run's first page), and on the run's
//       first page the traversal filters are walked (walk_traversals) for the whole run; the
//       driver opens over the sets and the traversal results, and every residual filter is
//       tested per candidate (admits_candidate) before its key and inputs are read;
//   (4) the bound: remaining = group_limit - groups_emitted (unbounded without a limit); 0 gives
//       an empty page, else the bound is min(remaining, 8192);
//   (5) the shape: posting-join, hashed, or (unless done) skip-scan or streaming;
//   (6) the page end: groups_emitted += the page's groups (InvalidInput "aggregate group count
//       overflow" past the u64 maximum); the page is last when the shape says so or the group
//       limit is reached, and a last page sets done.
// An aggregate without a group key that finds no candidate finishes one group from the
// initial states (HAVING may reject it), whichever shape runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/access/driver_cursor.h"
#include "core/engine/src/query/aggregate/aggregate_plan.h"
#include "core/engine/src/query/aggregate/aggregate_reads.h"
#include "core/engine/src/query/filter/candidate_filter.h"

namespace zorvial::engine {

inline constexpr uint64_t kAggregatePageGroups = 8192;

// What a statement lends its aggregate run: its interrupt (null: none) and its deadline.
struct AggregateRunLimits {
  const Interrupt* interrupt = nullptr;
  std::optional<MonoInstant> deadline;
};

struct AggregatePage {
  std::vector<FinishedGroup> groups;
  QueryWork work;  // the page meter's counters
  bool last = false;
};

// The groups a shape produced for one page and whether the page is the last.
struct ShapePage {
  std::vector<FinishedGroup> groups;
  bool last = false;
};

// The next page of `plan`'s run. Errors: the frame's, the shapes' and the meter's.
[[nodiscard]] QResult<AggregatePage> run_aggregate_page(AggregatePlan& plan,
                                                        const AggregateRunLimits& limits);

// The shapes, each one page of at most `bound` groups under the page's meter.
[[nodiscard]] QResult<ShapePage> streaming_page(AggregatePlan& plan, uint64_t bound,
                                                BudgetMeter& meter);
[[nodiscard]] QResult<ShapePage> skip_scan_page(AggregatePlan& plan, uint64_t bound,
                                                BudgetMeter& meter);
[[nodiscard]] QResult<ShapePage> hashed_page(AggregatePlan& plan, uint64_t bound,
                                             BudgetMeter& meter);
[[nodiscard]] QResult<ShapePage> posting_join_page(AggregatePlan& plan, uint64_t bound,
                                                   BudgetMeter& meter);

// The first min(bound, pending) groups of plan.pending_groups, moved out in order; last when
// the list is empty afterwards. REQUIRES: pending_groups is present.
ShapePage take_pending_page(AggregatePlan& plan, uint64_t bound);

// Whether a candidate's row is read: for a residual filter, a key or an input that does not
// ride the driving index.
bool reads_rows(const AggregatePlan& plan);

// Whether a candidate's scalar posting is read: for a key or an input that rides the driving
// index.
bool reads_postings(const AggregatePlan& plan);

// The plan's driver, carrying its scalar postings when the plan reads them and, when the plan
// reads rows, the rows an entity walk reads anyway; resumed at `resume` when given. Errors:
// open_query_driver's.
[[nodiscard]] QResult<DriverCursor> open_aggregate_driver(const AggregatePlan& plan,
                                                          const std::optional<ResumeKey>& resume);

// Whether the candidate passes the plan's residual filters (admits_candidate) against the run's
// membership sets and traversal results, reading the row into the candidate's slot when a
// filter needs it. REQUIRES: the page's pre-pass ran. Errors: admits_candidate's.
[[nodiscard]] QResult<bool> admits_aggregate_candidate(const AggregatePlan& plan,
                                                       AggregateCandidate& at,
                                                       FilterScratch& scratch, BudgetMeter& meter);

// The start of one execution of `plan`: the run state back to its initial values (the shape a
// posting join gave way to and its note stay), every membership set Unbuilt and no traversal
// walked, and the statistics of its text queries read again, so that the execution reads the
// data as it is now. Errors: refresh_text_statistics' (the plan is unchanged then).
[[nodiscard]] QResult<void> begin_aggregate_run(AggregatePlan& plan);

// Charges `units` of `groups` after one step: BudgetExceeded {groups, group_cap, attempted}
// past the cap (the u64 maximum when the sum overflows).
[[nodiscard]] QResult<void> charge_groups(BudgetMeter& meter, uint64_t units);

// Charges every whole group_unit of `remainder` as one unit of `groups`, leaving the rest.
[[nodiscard]] QResult<void> charge_growth(BudgetMeter& meter, uint64_t unit, uint64_t& remainder);

// The unkeyed group of an aggregate that met no candidate: its initial states through the
// finish (none when HAVING rejects it). Errors: the finish's.
[[nodiscard]] QResult<std::optional<FinishedGroup>> empty_unkeyed_group(const AggregatePlan& plan);

}  // namespace zorvial::engine
