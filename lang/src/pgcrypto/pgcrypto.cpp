/*
 * Answers each call with the same unsupported error, reading neither the name nor the arguments.
 */
#include "lang/src/pgcrypto/pgcrypto.h"

#include "core/kernel/src/base/str.h"

namespace zorvial::lang::pgcrypto {

QlResult<RowValue> call(std::string_view, std::vector<RowValue>) {
  return std::unexpected(QlError::unsupported("pgcrypto::call is not built yet"));
}

}  // namespace zorvial::lang::pgcrypto
