/*
 * Answers eval_arithmetic, eval_negate and eval_concat alike with an unsupported QlError, whatever
 * the operands, so a caller gets an error and never a value.
 */
#include "lang/src/gql/scalar/arithmetic.h"

namespace zorvial::lang {

using engine::GqlValue;

QlResult<GqlValue> eval_arithmetic(uint8_t, const GqlValue&, const GqlValue&) {
  return std::unexpected(QlError::unsupported("GQL arithmetic is not built yet"));
}
QlResult<GqlValue> eval_negate(const GqlValue&) {
  return std::unexpected(QlError::unsupported("GQL arithmetic is not built yet"));
}
QlResult<GqlValue> eval_concat(const GqlValue&, const GqlValue&) {
  return std::unexpected(QlError::unsupported("GQL arithmetic is not built yet"));
}

}  // namespace zorvial::lang
