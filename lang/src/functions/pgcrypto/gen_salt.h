// gen_salt(type [, cost]): a fresh salt for crypt, from the random source (random_source.h,
// whose failure passes through). The type is matched lower-cased:
//   bf: "$2a$", the cost in two digits (default 6; outside 4 ..= 16 22023 "gen_salt: Incorrect
//     number of rounds"), "$" and 16 random bytes in the bcrypt alphabet (22 characters);
//   md5: "$1$" and 8 random characters of the crypt alphabet (each byte's low 6 bits); a cost
//     is accepted and ignored;
//   des, xdes: 0A000 (crypt.h's kDesNotBuilt);
//   anything else: 22023 "gen_salt: Unknown salt algorithm".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang::pgcrypto {

[[nodiscard]] QlResult<RowValue> gen_salt(std::string_view type, std::optional<int64_t> cost);

}  // namespace zorvial::lang::pgcrypto
