/*
 * Builds the unsupported error, with one fixed text, for GQL plans.
 */
#include "lang/src/exec/gql_refusal.h"

namespace zorvial::lang {

QlError gql_runtime_refusal() {
  return QlError::unsupported(
      "GQL statements need the GQL runtime, which this build does not "
      "have yet");
}

}  // namespace zorvial::lang
