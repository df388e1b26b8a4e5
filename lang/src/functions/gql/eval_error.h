// This folder: the GQL function library the evaluator calls: arithmetic, concatenation and
// negation, casts and the text of values, the scalar functions, the path, list and element
// functions, list values and the folding of horizontal aggregates.
//
// EvalError: what one evaluation fails with. A language error (a QlError, in practice one with a
// SQLSTATE) raised by the evaluator or a function, or an engine error (a store read, a budget
// charge, an engine query, a cancel) carried unchanged, so that a cap stays BudgetExceeded and a
// cancel stays Cancelled when the host hands it to the operator.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

struct EvalError {
  std::variant<QlError, engine::QueryError> error;

  // Implicit, so that a function returns either error as it is.
  EvalError(QlError language) : error(std::move(language)) {}
  EvalError(engine::QueryError engine) : error(std::move(engine)) {}

  bool is_language() const { return std::holds_alternative<QlError>(error); }
};

template <class T>
using EvalResult = std::expected<T, EvalError>;

// A language result as an evaluation result.
template <class T>
EvalResult<T> to_eval(QlResult<T> result) {
  if (!result) return std::unexpected(EvalError(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace zorvial::lang
