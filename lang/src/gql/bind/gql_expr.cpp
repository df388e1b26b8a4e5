/*
 * Wraps a slot number, a literal or already resolved operands in the matching GqlExpr node, moving
 * operands in without checking their types.
 */
#include "lang/src/gql/bind/gql_expr.h"

#include <utility>

namespace zorvial::lang {

GqlExpr gql_slot(uint16_t slot) { return GqlExpr{GqlExpr::Slot{slot}}; }

GqlExpr gql_literal(engine::GqlValue value) { return GqlExpr{GqlExpr::Literal{std::move(value)}}; }

GqlExpr gql_not(GqlExpr operand) { return GqlExpr{GqlExpr::Not{std::move(operand)}}; }

GqlExpr gql_and(GqlExpr left, GqlExpr right) {
  return GqlExpr{GqlExpr::And{std::move(left), std::move(right)}};
}

}  // namespace zorvial::lang
