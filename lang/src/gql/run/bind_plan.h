// Plan binding: one execution of a planned GQL statement. `bind_plan` checks and converts the
// parameters, builds the operator tree (the plan's prebuilt one, or its steps assembled over
// the graph context looked up on this open) and pulls the root page by page, each page under a
// fresh GQL budget, handing every page to the caller's consumer.
//
// Terms: a page is at most `page_rows` rows pulled from the root under one GqlBudget; the last
// page delivered carries `done` (it may hold no row). The plan is only read, so concurrent
// executions share it; each has its own host, bound parameters and operator tree, which live
// until bind_plan returns.
//
// Invariants: (1) a failed page delivers no row and ends the execution; (2) the consumer sees
// every page in order, only the last with `done`; (3) every page's meter carries the same
// deadline instant and interrupt, so the deadline bounds the whole statement, not a page;
// (4) a language error raised inside a host call is reported as that error, not as the engine
// error the operator passed up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/gql/plan/gql_plan.h"
#include "lang/src/gql/plan/gql_work.h"

namespace zorvial::lang {

// The most rows one page holds.
inline constexpr uint32_t kMaxGqlPageRows = 8192;

// One page of rows as the consumer receives it. Each row is as wide as the rows the root
// yields (the last stage's width: its returned columns, then its hidden sort columns).
struct GqlPage {
  std::vector<engine::GqlRow> rows;
  engine::QueryWork work;  // the page's QueryBudget counters
  GqlWork gql;             // the page's GQL counters
  bool done = false;       // the root is exhausted: no page follows
};

// Called once per page, in order; an error ends the execution and is bind_plan's answer. The
// consumer may move the rows out of the page.
using GqlPageConsumer = std::function<QlResult<void>(GqlPage& page)>;

// What one execution reads beside the plan.
struct GqlRun {
  engine::Database& db;
  const std::vector<ParamValue>& params;  // $1, $2, ... in order
  uint32_t page_rows = kMaxGqlPageRows;
  // The limits every page starts from, a copy each page; its deadline is an instant, the same
  // for every page. binding_rows and path_states bind the whole run: each page starts from the
  // counts of the pages before it.
  engine::GqlLimits limits;
  const engine::Interrupt* interrupt = nullptr;  // null: never interrupted
  // The statement's SET LOCAL ef_search setting as it runs (none: unset): it makes a vector
  // seed approximate.
  std::optional<uint64_t> ef_search;
};

// The work caps every statement keeps although its other work limits are lifted: the counters
// that grow with a pattern's length and its joins rather than with the data read, so that no
// statement enumerates without end. Counted over the whole run (every page).
inline constexpr uint64_t kStatementPathStatesCap = 1048576;
inline constexpr uint64_t kStatementBindingRowsCap = 67108864;

// The limits a statement runs a GQL plan under: path_states and binding_rows at the statement
// caps above, every other work limit lifted, the fixed memory caps (queue_entries 262144,
// predecessor_arcs 104857, sort_bytes and list_bytes 8388608) kept, and the caller's deadline
// instant.
engine::GqlLimits gql_run_limits(std::optional<engine::MonoInstant> deadline);

// Runs `plan` once. Success: every page was delivered, the last with `done`. Errors, the first
// that holds: parameter "${} is not bound: the statement reads {} parameter(s) and {} were
// given"; parameter "${} is an OFFSET or LIMIT count: an integer from 0 to 9223372036854775807,
// not {}"; the conversion refusals of bind_gql_params; a failed graph-context lookup
// (converted); a refused tree shape (converted); engine InvalidInput "a GQL page holds 1..8192
// rows" (converted), checked once the tree is built and again before every page; a failure of
// a page, as the host's recorded language error when it holds one, else the engine error
// converted with its kind and payload intact (Cancelled, BudgetExceeded, a kernel error); the
// consumer's error.
[[nodiscard]] QlResult<void> bind_plan(const GqlPlan& plan, const GqlRun& run,
                                       const GqlPageConsumer& consume);

// Stage assembly: `steps` in order over `leaf`, each step's node taking the tree built so far
// as its input. `width` is the row width at the leaf; after a Project or a Union it becomes the
// step's width, and the leaves of inner sides (an Argument) and branches (a Replay when the
// union is buffered, else a Unit of the branch's slot count) take the width current there.
// Edge types are resolved in `context` on every call (a name not found is skipped); without a
// context every hop's type list is empty. A Sort with an early-stop condition gets it as its
// ordered-input test. Errors: a failed edge-type lookup, converted; an inner side's or a
// branch's failure, as the step's.
[[nodiscard]] QlResult<engine::PlanPtr> build_stage_steps(
    engine::Database& db, std::optional<engine::GraphContextId> context, engine::PlanPtr leaf,
    uint16_t width, std::span<const PlanStep> steps);

}  // namespace zorvial::lang
