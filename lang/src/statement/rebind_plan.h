// New parameters written into a compiled plan's typed slots in place, validated exactly as
// compilation validated them. A slot keeps the expression its value was bound from (a `$n`, a
// scalar subquery, a call); binding it again against the context's parameters replaces the
// value it filled and nothing else of the plan.
//
// rebind_slots rebinds one bound filter: Or and And child by child, Not its child; a scalar
// atomic's slots by bind_int_field against the column's declared kind, placed by the slot's side
// (0 an equality's value, 1 a range's lower bound, 2 its upper bound; any other pairing is the
// unsupported error "a rebind found a scalar slot whose compiled predicate has no such
// position"); a key atomic's slots as text (0 the lower bound, 1 the upper); a point slot as its
// centre and radius, its envelope, or the box of its geometry argument; a geometry slot as the
// geometry and, for ST_DWithin, the distance; a text slot as its query read with its own flags.
// A bound that receives a value stays exclusive when it was exclusive and is inclusive
// otherwise.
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
#include "lang/src/sql/plan/where/bound_predicate.h"

namespace zorvial::lang {

// One filter of `collection`'s plan, against the context's parameters.
[[nodiscard]] QlResult<void> rebind_slots(CompileContext& context, engine::CollectionId collection,
                                          BoundPredicate& filter);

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
