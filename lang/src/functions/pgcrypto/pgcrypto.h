// This folder: the pgcrypto functions: crypt, gen_salt, digest, hmac, encode, decode and
// gen_random_bytes, evaluated over argument values when a statement is bound. The dispatch and
// its argument order (this file), the argument conversions (pgcrypto_args.h), digests and HMAC
// (digest.h), password hashing (crypt.h) and its salts (gen_salt.h, salt_alphabets.h), bytes as
// base64 and hex text (byte_text.h), and the random source (random_source.h).
//
// pgcrypto::call: the function `name` (any letter case) over `args`. Any Missing or Null
// argument answers Null, before the name is looked at. An unknown name is 42883 "function {}
// does not exist", a wrong count 42883 "function {} does not take {} argument(s)" (the name as
// written). The arguments are then converted, the first failure reported: digest the algorithm,
// then the data; hmac the algorithm, the key, then the data; gen_salt the cost (when given),
// then the type; every other function from the first argument to the last. Errors are SQLSTATE
// errors, but a failing random source, which is the engine's I/O error.
#pragma once

#include <string_view>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang::pgcrypto {

[[nodiscard]] QlResult<RowValue> call(std::string_view name, std::vector<RowValue> args);

}  // namespace zorvial::lang::pgcrypto
