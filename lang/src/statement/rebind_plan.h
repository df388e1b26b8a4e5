// New parameters written into a compiled plan's typed slots in place, validated exactly as
// compilation validated them. A slot keeps the expression its value was bound from (a `$n`, a
// scalar subquery, a call); binding it again against the context's parameters replaces the
// value it filled and nothing else of the plan.
//
// Each filter is rebound by rebind_slots (bind_predicate.h), the one rebind of a bound filter.
//
// The first error ends the rebind. Values rebound before it stay in place: a plan whose rebind
// failed is not run, and the next execution rebinds every slot again.
#pragma once

#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/compiled/compiled_statement.h"
#include "lang/src/sql/bind/bind_context.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/select/aggregate_plan.h"
#include "lang/src/sql/plan/select/select_plan.h"
#include "lang/src/sql/plan/where/bind_predicate.h"
#include "lang/src/sql/plan/where/bound_predicate.h"

namespace zorvial::lang {

// The slots of a row order: a distance centre, a BM25 query, a query vector, a score
// expression's leaves.
[[nodiscard]] QlResult<void> rebind_order(BindContext& bind, OrderPlan& order);

// Every filter of `collection`'s plan in plan order; the one road of SELECT, aggregate and
// predicated UPDATE and DELETE filters.
[[nodiscard]] QlResult<void> rebind_filters(CompileContext& context,
                                            engine::CollectionId collection,
                                            std::vector<BoundPredicate>& filters);

// Every filter in plan order, then (for a row plan) the order's slots.
[[nodiscard]] QlResult<void> rebind_select_plan(CompileContext& context, SelectPlan& plan);
[[nodiscard]] QlResult<void> rebind_aggregate_plan(CompileContext& context, AggregatePlan& plan);

// The plan of a compiled row or aggregate SELECT (or its EXPLAIN), or of a predicated UPDATE or
// DELETE (its filters; its SET values are constants or row expressions that read no parameter),
// with `params` bound in. Errors: the rebind's; any other kind is the unsupported error "only a
// SELECT, an aggregate or a predicated UPDATE or DELETE takes new parameters in place: compile
// the statement again".
// REQUIRES: the statement's compilation recorded no rebind reason.
[[nodiscard]] QlResult<void> rebind_statement(engine::Database& db, CompiledStatement& statement,
                                              std::vector<ParamValue> params);

}  // namespace zorvial::lang
