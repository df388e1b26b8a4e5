// The GQL expression evaluator: a recursive interpreter over a plan's resolved expressions
// (GqlExpr) that reads slots of the current row, bound parameters and stored properties, and
// follows SQL's three-valued logic.
//
// What is evaluated, and in which order, is part of the meaning: AND stops at a FALSE left
// side, OR at a TRUE left side, COALESCE at the first non-NULL item, CASE at the first matching
// arm, IN at the first equal item, and an empty IN list value does not evaluate its subject;
// the skipped parts read nothing, charge nothing and raise nothing. Arithmetic, concatenation,
// comparison, NULLIF and scalar functions evaluate every operand before testing for NULL, so an
// error in a later operand is raised even when an earlier one is NULL.
//
// Errors (EvalError): a language error (a QlError with its SQLSTATE) raised here or by the
// function library, or an engine error (a store read, a budget charge, an engine query, a
// cancel) carried unchanged. Evaluation changes no state but the budget's counters.
//
// Thread-safety: the plan and the parameters are shared read-only; the row view and the budget
// belong to the calling execution.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/functions/gql/eval_error.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/plan/gql_plan.h"
#include "lang/src/gql/run/row_view.h"
#include "lang/src/sql/plan/where/tsquery.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// The value of `expr` over `row`.
[[nodiscard]] EvalResult<engine::GqlValue> eval_expr(const GqlPlan& plan, const GqlExpr& expr,
                                                     const RowView& row, engine::EvalEnv& env);

// `expr` as a condition: Null is Unknown, Bool its truth. Errors: eval_expr's; 42804 "a
// condition is true, false or null, not {}" (the value's kind name) for any other value.
[[nodiscard]] EvalResult<engine::Truth> eval_predicate(const GqlPlan& plan, const GqlExpr& expr,
                                                       const RowView& row, engine::EvalEnv& env);

// Comparison `op` (0 =, 1 <>, 2 <, 3 <=, 4 >, 5 >=): Null when a side is Null; numbers of either
// kind by value; Bool and Text against their own kind with every operator; Json, Vector, Geo,
// Bytes, Node and Edge against their own kind with = and <> only. Errors: 42804 "{} {} {} does
// not compare" (left kind name, operator, right kind name) for every other pair, paths and
// lists included.
[[nodiscard]] QlResult<engine::GqlValue> compare_values(uint8_t op, const engine::GqlValue& left,
                                                        const engine::GqlValue& right);

// `subject` IN values already evaluated, compared by = in order: true at the first equal item,
// else Null when a comparison was Null, else false. REQUIRES: subject is not Null.
[[nodiscard]] QlResult<engine::GqlValue> eval_in_values(const engine::GqlValue& subject,
                                                        std::span<const engine::GqlValue> items);

// The spatial function `function` (0 ST_DWITHIN, 1 ST_INTERSECTS, 2 ST_WITHIN, 3 ST_CONTAINS,
// 4 &&) of `value` and the written shape, with the radius for ST_DWITHIN; kSpatialDistance for
// ST_DISTANCE, answering the distance in metres. Null for a Null value or radius. Errors: 42804
// "a spatial function takes a geometry, not {}" (the value's debug rendering), "ST_DWithin's
// radius is a number, not {}" (the radius as JSON), the GeoJSON reader's and the shape
// builder's (longitude and latitude ranges, envelope order, non-finite numbers).
inline constexpr uint8_t kSpatialDistance = 5;
[[nodiscard]] QlResult<engine::GqlValue> eval_spatial_form(
    uint8_t function, const engine::GqlValue& value, const GeoArg& shape,
    const std::optional<ValueExpr>& radius, std::span<const engine::GqlValue> params);

// The text query of a text form's written argument (a literal or a parameter). Errors: 42804
// "a text query is NULL", "a text query is text, not {}" (the value as JSON); the host-form
// reader's; parse_tsquery's.
[[nodiscard]] QlResult<TextMatch> eval_search_argument(const TsQuery& query,
                                                       std::span<const engine::GqlValue> params);

// A value as a vector distance's operand: none for Null; the lanes of a Vector; a Text parsed
// as a vector literal; a Json array of numbers (each to f32). Errors: 42804 "a vector holds a
// non-number", "a vector distance takes a vector, not {}" (the debug rendering);
// parse_vector_literal's.
[[nodiscard]] QlResult<std::optional<std::vector<float>>> as_vector_arg(
    const engine::GqlValue& value);

// An owned copy of an engine error, kind and payload as they are.
engine::QueryError copy_query_error(const engine::QueryError& error);

}  // namespace zorvial::lang
