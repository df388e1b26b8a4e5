// This folder: candidate driving and the select loop. drive_candidates (this file) runs one page of
// a prepared query for each caller over drive_page.h: the page bounds (page_bounds.cpp), the page
// of carried winners (stash_page.h), the ranked page (ranked_page.h), the GQL runtime's member
// (gql_member.cpp) and the start of each execution (query_run.cpp). The select loop (select_loop.h)
// runs run_select and the paging cursor's loop page after page, under the statement's interrupt and
// deadline.
//
// Candidate driving: one page of a prepared query, for each caller that pages through one.
//
// A call computes the page's bounds, builds its own meter, builds the membership sets still
// Unbuilt (membership_build.h), then serves the page from the winners an earlier page kept
// (PageState::carried) or runs a ranked page: every traversal filter walked, the ring search of
// a Nearest driver handed over, and rank_and_page over the driver's candidates.
//
// Members. The callers share every step and differ only in their interrupt, their budget and
// their page cap:
//   SelectRun, PlanExplanation   the caller's budget and interrupt (none when it has none), 8,192
//   SqlCompilation               the caller's budget and interrupt, 1,024
//   PagingCursor                 the caller's budget and interrupt, the caller's page size
//                                (1 to 8,192; anything else fails before any work)
//   GqlRuntime                   a budget derived from the caller's meter, its interrupt
//                                polled through it, 1; the page's work folds back into the
//                                caller's meter on success, and a refusal is reported in the
//                                caller's terms
//   GQL seed streams             as GqlRuntime, 256: the Seed operator's batches
// Whatever the member, the budget's deadline binds the page.
//
// Execution: a prepared query runs as executions of pages; begin_query_run starts each one (a
// plan is kept and run again by later statements, over newer data). A page succeeds or fails
// whole: on failure the page state (resume key, rows returned, carried winners, seen rows) and
// the ring search are as the last successful page left them; membership sets built before the
// failure stay built.
//
// Thread-safety: a call holds its prepared query exclusively, on the caller's thread.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

inline constexpr uint64_t kStatementPageCap = 8192;
inline constexpr uint64_t kSqlCompilationPageCap = 1024;
inline constexpr uint64_t kGqlPageCap = 1;
inline constexpr uint64_t kGqlSeedPageCap = 256;
inline constexpr uint64_t kCursorPageSizeMax = 8192;
// The most winners one final walk keeps (8 MiB of 72-byte winners).
inline constexpr uint64_t kFinalWalkKeep = 116508;

// Who drives the page, and the page size a paging cursor asked for.
struct DriveMember {
  enum class Kind : uint8_t {
    SelectRun,
    PlanExplanation,
    SqlCompilation,
    GqlRuntime,
    PagingCursor
  };
  Kind kind = Kind::SelectRun;
  uint64_t page_size = 0;  // PagingCursor only

  static DriveMember select_run() { return {Kind::SelectRun, 0}; }
  static DriveMember plan_explanation() { return {Kind::PlanExplanation, 0}; }
  static DriveMember sql_compilation() { return {Kind::SqlCompilation, 0}; }
  static DriveMember gql_runtime() { return {Kind::GqlRuntime, 0}; }
  static DriveMember paging_cursor(uint64_t page_size) { return {Kind::PagingCursor, page_size}; }

  // The most rows one page of this member delivers.
  uint64_t page_cap() const;
};

// The bounds of one page.
struct PageBounds {
  uint64_t remaining = 0;    // the row limit less the rows returned; the u64 maximum without one
  uint64_t page_size = 0;    // min(remaining, page cap): the rows this page delivers at most
  uint64_t fetch_bound = 0;  // page size, plus 1 when remaining exceeds the page cap
  // The fetch bound, raised to min(remaining, kFinalWalkKeep) when walk_is_final holds: the
  // winners beyond the page are carried to the next pages.
  uint64_t keep_bound = 0;
  bool operator==(const PageBounds&) const = default;
};

[[nodiscard]] PageBounds page_bounds(const PreparedQuery& query, uint64_t page_cap);

// Returns `query` to the state preparation gave it, for an execution that starts now: every
// built membership set (filters and traversal node predicates) back to Unbuilt, the page state
// fresh (no resume key, no rows returned, nothing carried, no seen rows) and the ring search of
// a Nearest driver at its start, and the statistics of its text queries read again
// (refresh_text_statistics), so that a kept plan answers from the data as it stands now. The
// select loop and the plan explanation call it before their first page; so does any caller
// that runs a kept plan again. Errors: refresh_text_statistics' (the query is unchanged then).
[[nodiscard]] QResult<void> begin_query_run(PreparedQuery& query);

// One page of `query` for `member` (any kind but GqlRuntime), under `budget` and, when not
// null, `interrupt` (which must outlive the call).
// At remaining 0 the page is empty and done, with zero work, before any step (a raised
// interrupt included).
// Errors: InvalidInput "query page size requires 1..8192 rows" (a paging cursor's page size
// outside 1..8,192); the meter's Cancelled and BudgetExceeded; the membership build's (with
// BudgetExceeded membership_bytes 8,388,608 / 8,388,609 and, for a traversal node predicate,
// scalar_postings or spatial_postings 1,048,576 / 1,048,577); the traversal walks'; page
// assembly's; rank_and_page's.
[[nodiscard]] QResult<QueryPage> drive_candidates(PreparedQuery& query, const QueryBudget& budget,
                                                  const Interrupt* interrupt, DriveMember member);

// The GqlRuntime member: one page of `query` (page cap 1) under the rest of `caller`'s
// budget: each limit of candidates to key_postings and output_bytes less the caller's counter
// (never below 0), rows_written and groups as the caller's, the caller's deadline, the
// caller's interrupt polled through one more reference. On success the page's work is
// absorbed into the caller's counters (QueryWork::absorb); on failure nothing is, and a
// BudgetExceeded whose limit is what the caller had left of a resource it had used (counter C
// > 0, limit L >= C, L - C the error's limit) reports limit L and attempted + C (saturating).
// Errors: those of drive_candidates, translated so.
[[nodiscard]] QResult<QueryPage> drive_candidates(PreparedQuery& query, BudgetMeter& caller);

// The GQL seed's member: drive_candidates(query, caller) with the page cap kGqlSeedPageCap, so
// that a Seed stream fetches its nodes in batches. Budget, folded work and errors alike.
[[nodiscard]] QResult<QueryPage> drive_seed_candidates(PreparedQuery& query, BudgetMeter& caller);

}  // namespace zorvial::engine
