/*
 * Answers the evaluation entry points with one and the same unsupported error, without reading the
 * plan, the row or the values passed in. They differ only in the wrapping: those that take an
 * EvalEnv return the error inside an EvalError, the others return the QlError itself.
 * copy_query_error stands apart and simply hands back a copy.
 */
#include "lang/src/gql/eval/evaluate.h"

namespace zorvial::lang {

namespace {
QlError evaluate_not_built() { return QlError::unsupported("GQL evaluation is not built yet"); }
}  // namespace

EvalResult<engine::GqlValue> eval_expr(const GqlPlan&, const GqlExpr&, const RowView&,
                                       engine::EvalEnv&) {
  return std::unexpected(EvalError(evaluate_not_built()));
}

// The answer is an error and not a Truth, so a caller cannot take it for a row that failed the
// predicate.
EvalResult<engine::Truth> eval_predicate(const GqlPlan&, const GqlExpr&, const RowView&,
                                         engine::EvalEnv&) {
  return std::unexpected(EvalError(evaluate_not_built()));
}

QlResult<engine::GqlValue> compare_values(uint8_t, const engine::GqlValue&,
                                          const engine::GqlValue&) {
  return std::unexpected(evaluate_not_built());
}

EvalResult<engine::GqlValue> eval_in_list(const GqlPlan&, const engine::GqlValue&,
                                          std::span<const GqlExpr>, const RowView&,
                                          engine::EvalEnv&) {
  return std::unexpected(EvalError(evaluate_not_built()));
}

QlResult<engine::GqlValue> eval_in_values(const engine::GqlValue&,
                                          std::span<const engine::GqlValue>) {
  return std::unexpected(evaluate_not_built());
}

EvalResult<engine::GqlValue> eval_index_form(const GqlPlan&, const IndexForm&, const RowView&,
                                             engine::EvalEnv&) {
  return std::unexpected(EvalError(evaluate_not_built()));
}

QlResult<engine::GqlValue> eval_spatial_form(uint8_t, const engine::GqlValue&, const GeoArg&,
                                             const std::optional<ValueExpr>&,
                                             std::span<const engine::GqlValue>) {
  return std::unexpected(evaluate_not_built());
}

QlResult<TextMatch> eval_search_argument(const TsQuery&, std::span<const engine::GqlValue>) {
  return std::unexpected(evaluate_not_built());
}

// The failure sits in the outer result, so it stays distinct from an empty optional, which is a
// success without a vector.
QlResult<std::optional<std::vector<float>>> as_vector_arg(const engine::GqlValue&) {
  return std::unexpected(evaluate_not_built());
}

engine::QueryError copy_query_error(const engine::QueryError& error) { return error; }

}  // namespace zorvial::lang
