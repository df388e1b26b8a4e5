// This folder: the pgcrypto functions: crypt, gen_salt, digest, hmac, encode, decode and
// gen_random_bytes, evaluated over argument values when a statement is bound.
//
// pgcrypto::call: the function `name` (any letter case) over `args`. Any Missing or Null
// argument answers Null, before the name is looked at. Errors are SQLSTATE errors, but a failing
// random source, which is the engine's I/O error.
#pragma once

#include <string_view>
#include <vector>

#include "lang/src/compile/row/value/row_value.h"
#include "lang/src/lexer/ql_error.h"

namespace zorvial::lang::pgcrypto {

[[nodiscard]] QlResult<RowValue> call(std::string_view name, std::vector<RowValue> args);

}  // namespace zorvial::lang::pgcrypto
