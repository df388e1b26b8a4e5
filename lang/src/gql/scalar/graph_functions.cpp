/*
 * Answers a path function call with an unsupported QlError, carried as an EvalError, without
 * touching the environment.
 */
#include "lang/src/gql/scalar/graph_functions.h"

namespace zorvial::lang {

EvalResult<engine::GqlValue> eval_path_function(uint8_t, const engine::GqlValue&,
                                                engine::EvalEnv&) {
  return std::unexpected(QlError::unsupported("GQL graph functions are not built yet"));
}

}  // namespace zorvial::lang
