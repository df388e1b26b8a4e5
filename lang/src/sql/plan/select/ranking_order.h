// The ranking orders of a row SELECT: ORDER BY the distance of a point column to a centre, the
// distance of a vector column to a query vector, the BM25 rank of a text column, or a score
// expression over numbers, numeric columns, BM25 terms, distances and search_score().
//
// Every direction the engine cannot walk is refused at prepare with the reason: a point or
// vector distance ascends (nearest first), a BM25 rank descends (best first). A vector order
// carries its exact index and its approximate one (a Vamana graph preferred over a quantized
// index); the approximate one answers when the handle's shortlist setting is there or no exact
// index exists, and a notice then says the answer is APPROXIMATE with its ef.
//
// A value that reads a parameter, a subquery or a call keeps a typed slot, so that a prepared
// plan can take new parameters: rebind_slot binds every slot of a score expression again and
// changes the expression only when all of them bound.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/bind_context.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/select/compiled_score_expr.h"
#include "lang/src/sql/plan/select/select_plan.h"
#include "lang/src/sql/plan/where/bound_predicate.h"
#include "lang/src/syntax/sql/ranking.h"

namespace zorvial::lang {

// The order of a Nearest, Vector, Bm25 or Expression key (a Column key is the row SELECT's);
// called after the WHERE clause is bound into `filters` (its conjuncts), so the statement's
// search() binding is complete. Notices are appended to the context.
//
// A Bm25 key is a BM25 walk only where a conjunct matches its own query (same index, terms,
// mode and parameter): the walk answers no other row. Where the WHERE's one search() is over
// the same index with the same text, the order scores the terms the search matched (the
// search_score() leaf); otherwise it is a score of the key's terms over every row the WHERE
// admits, a row they do not match scoring 0, last. Both are best first.
[[nodiscard]] QlResult<OrderPlan> compile_ranking_order(CompileContext& context,
                                                        engine::CollectionId collection,
                                                        const OrderKey& key,
                                                        std::span<const BoundPredicate> filters);

// The engine expression of a parsed score expression, children bound left to right; the
// first error is returned.
[[nodiscard]] QlResult<CompiledScoreExpr> bind_score_expr(CompileContext& context,
                                                          engine::CollectionId collection,
                                                          const OrderExpr& expression);

// The typed slots (longitude, latitude) of a point centre over `column`, each holding a copy of
// its coordinate's expression; empty when the point is a plain literal.
std::vector<TypedSlot> point_slots(const PointArg& point, std::string_view column);

// Binds every slot of `expression` again against `bind`. Every new value is computed first; the
// expression changes only when all succeeded, so on an error (the first binder error met, in
// slot order) it is exactly as it was.
[[nodiscard]] QlResult<void> rebind_slot(CompiledScoreExpr& expression, BindContext& bind);

}  // namespace zorvial::lang
