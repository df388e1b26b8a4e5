// The statement-wide types of parameters. A parameter `$n` has one type in the whole statement
// (every stage, every UNION branch and the outer SELECT): each resolved expression is walked
// for the places that constrain a parameter's type, and the constraints are unified into one
// table; constraints that do not meet fail with SQLSTATE 42P08.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/expr_type.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/bind/scope.h"

namespace zorvial::lang {

// One parameter's constraint: empty (not seen), untyped (read without a constraint), or a type
// with the text of the expression that first fixed it.
struct ParamConstraint {
  enum class State : uint8_t { Empty, Untyped, Typed };
  State state = State::Empty;
  GqlType type;
  std::string place;

  static ParamConstraint untyped() { return {State::Untyped, GqlType(), {}}; }
  static ParamConstraint typed(GqlType type, std::string place) {
    return {State::Typed, std::move(type), std::move(place)};
  }
};

// Entry n describes $n+1; it grows on demand.
using ParamTable = std::vector<ParamConstraint>;

// What the typing of one stage reads and writes: its scope and the statement's parameter table.
struct StageTypes {
  Scope& scope;
  ParamTable& params;
};

// Checks the expression's types and unifies the parameter constraints it sets.
[[nodiscard]] QlResult<void> infer_type(StageTypes& stage, const GqlExpr& expr);

// Types every InExpr, GraphFn, IndexForm and HorizontalAggregate node (parents first), so their
// type errors surface where the type is otherwise unused.
[[nodiscard]] QlResult<void> check_expr_types(const Scope& scope, const GqlExpr& expr);

// Appends (zero-based parameter number, constraint) records in walk order.
[[nodiscard]] QlResult<void> collect_param_types(
    const Scope& scope, const GqlExpr& expr,
    std::vector<std::pair<uint64_t, ParamConstraint>>& records);

// Meets entry `index` with `constraint`. Error: 42P08 "inconsistent types deduced for parameter
// ${}: {} in `{}` versus {} in `{}`; one parameter has one type in the whole statement, the
// outer SELECT and every stage alike".
[[nodiscard]] QlResult<void> unify_types(ParamTable& params, uint64_t index,
                                         ParamConstraint constraint);

}  // namespace zorvial::lang
