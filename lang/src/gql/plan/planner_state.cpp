/*
 * Adds an expression and its text in step, so one id indexes both; the text is printed before the
 * move empties the expression.
 */
#include "lang/src/gql/plan/planner_state.h"

#include "lang/src/gql/bind/gql_expr_text.h"

namespace zorvial::lang {

ExprId PlannerState::add_expr(GqlExpr expr) {
  plan.expr_texts.push_back(gql_expr_text(expr, scope.slots()));
  plan.exprs.push_back(std::move(expr));
  return static_cast<ExprId>(plan.exprs.size() - 1);
}

}  // namespace zorvial::lang
