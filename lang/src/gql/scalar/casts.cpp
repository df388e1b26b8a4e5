/*
 * Answers both the text form of a value and the cast of a text with an unsupported QlError,
 * without reading the arguments.
 */
#include "lang/src/gql/scalar/casts.h"

namespace zorvial::lang {

using engine::GqlValue;

QlResult<std::string> gql_value_text(const GqlValue&, std::string_view) {
  return std::unexpected(QlError::unsupported("GQL casts are not built yet"));
}
QlResult<GqlValue> cast_text(const GqlValue&, uint8_t) {
  return std::unexpected(QlError::unsupported("GQL casts are not built yet"));
}

}  // namespace zorvial::lang
