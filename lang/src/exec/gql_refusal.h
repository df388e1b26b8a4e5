// The refusal every GQL plan kind answers at dispatch until the GQL runtime is built.
#pragma once

#include "lang/src/lexer/ql_error.h"

namespace zorvial::lang {

QlError gql_runtime_refusal();

}  // namespace zorvial::lang
