/*
 * Answers a scalar function call with an unsupported QlError, whatever the function code or
 * arguments.
 */
#include "lang/src/gql/scalar/scalar_functions.h"

namespace zorvial::lang {

QlResult<engine::GqlValue> call_scalar_function(uint8_t, std::span<const engine::GqlValue>) {
  return std::unexpected(QlError::unsupported("GQL scalar functions are not built yet"));
}

}  // namespace zorvial::lang
