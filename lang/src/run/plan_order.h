// The engine's order of a plan's order, decided on every run:
//   None -> Driver; EntityId -> EntityId; Scalar -> Scalar {index, descending};
//   Distance -> Distance {index, centre}, ascending; Bm25 -> Bm25 {index, terms, mode};
//   Vector -> ApproximateVector {approximate index, ef = the SET LOCAL shortlist} when the
//     setting is there and the plan names an approximate index, else ExactVector over the exact
//     index, else ApproximateVector with ef 100;
//   Score -> Score {the engine expression, descending}.
// The compiled score expression's vector distance stands for the SQL distance, while the
// engine's vector leaf answers a similarity (the negated distance): the leaf is handed over
// under a negation. Every other node is copied as it is, the left operand built before the
// right.
#pragma once

#include "core/engine/src/query/api.h"
#include "lang/src/run/read_settings.h"
#include "lang/src/sql/plan/select/select_plan.h"

namespace zorvial::lang {

inline constexpr uint64_t kDefaultShortlist = 100;

// REQUIRES: a Vector order names an exact or an approximate index (the compiler keeps one).
engine::OrderSpec order_spec_of(const OrderPlan& order, const ReadSettings& settings);

// The engine form of a compiled score expression.
engine::ScoreExpr engine_score_expr(const engine::ScoreExpr& compiled);

}  // namespace zorvial::lang
