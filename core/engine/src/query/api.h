// This folder: the query engine, in subfolders layered lowest first: sets, reads, model, access,
// filter, membership, plan, graph, exec/page, exec/rank, exec/run, gql/value, gql/ops, dml,
// aggregate, explain; each includes, of the query engine, only itself and those before it. This
// file alone sits at the top and is all the language layer includes of the query engine.
//
// The query engine's interface: all that the language layer above the engine includes of it.
//
// A statement reaches the engine as one of four specifications, each prepared against an open
// Database and then run under a QueryBudget (budget/budget.h: limits, a deadline, an
// interrupt):
//   - a row query, QuerySpec (model/query_spec.h): candidates, filters, an order, a limit.
//       keep_search_expansion  expands a `search()` text once, at prepare; the specs carry it
//         and their runs take it in place of a second expansion (index/text/
//         kept_search_expansion.h);
//       prepare_query  turns it into a PreparedQuery that owns everything its runs need;
//       begin_query_run / drive_candidates  run one page of it (a QueryPage), and a further
//         call continues where the page ended;
//       run_select / run_paging_cursor  run every page, projecting each row through the
//         caller's projector into the caller's rows or sink (exec/run/select_loop.h);
//   - an aggregate, AggregateSpec (aggregate/aggregate_spec.h):
//       plan_aggregate  checks it into an AggregatePlan;
//       run_aggregate_page / execute_aggregate  run one page of it, or all of it to its rows;
//   - a write pass, DmlPassSpec (dml/dml_pass.h):
//       apply_dml_pass  rewrites or deletes every row the candidates name, in batches.
//   - a GQL plan, an OperatorPlan tree (gql/ops/operator_plan.h) over rows of GqlValues
//     (gql/value/gql_value.h):
//       build_operator  checks its shape and builds the operator tree, pulled one row per
//         call under a GqlBudget per page, calling back into the language side's GqlHost.
// Explaining:
//       explain_prepared_query  what EXPLAIN says of a prepared query, as a report
//         (QueryExplanation) and as text (explanation_text, compact_explanation_text);
//       explain_run_rows / explain_execute_aggregate  the EXPLAIN run of a row query or an
//         aggregate, with the work measured, as a report.
//
// Every call runs on the caller's thread; the interrupt is the only state another thread
// touches. Errors are the engine's (Result, QResult); where the row projector and sink of the
// language layer take part, the loops answer the callbacks' own error type, into which the
// engine's failures are converted (select_loop.h).
#pragma once

#include "core/engine/src/budget/budget.h"
#include "core/engine/src/index/text/kept_search_expansion.h"
#include "core/engine/src/query/aggregate/aggregate_executor.h"
#include "core/engine/src/query/aggregate/aggregate_page.h"
#include "core/engine/src/query/aggregate/aggregate_plan.h"
#include "core/engine/src/query/aggregate/aggregate_spec.h"
#include "core/engine/src/query/dml/dml_pass.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/exec/run/drive_candidates.h"
#include "core/engine/src/query/exec/run/select_loop.h"
#include "core/engine/src/query/explain/aggregate_explain.h"
#include "core/engine/src/query/explain/explain_query.h"
#include "core/engine/src/query/gql/ops/build_operator.h"
#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"
#include "core/engine/src/query/gql/ops/paths/path_automaton.h"
#include "core/engine/src/query/gql/value/gql_type.h"
#include "core/engine/src/query/gql/value/gql_value.h"
#include "core/engine/src/query/gql/value/path_functions.h"
#include "core/engine/src/query/gql/value/property_reads.h"
#include "core/engine/src/query/gql/value/value_distance.h"
#include "core/engine/src/query/gql/value/value_hash.h"
#include "core/engine/src/query/gql/value/value_order.h"
#include "core/engine/src/query/model/prepared_query.h"
#include "core/engine/src/query/model/query_spec.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/src/query/plan/prepare_query.h"
