// crypt(password, salt): password hashing with bcrypt and MD5-crypt, computed by libxcrypt. The
// same call hashes a new password (a salt from gen_salt) and checks one (the stored hash given
// as the salt answers itself exactly when the password matches).
//
// The scheme is picked by the salt's beginning, before anything is hashed:
//   $2a$, $2b$, $2x$, $2y$: bcrypt. After the prefix, a cost (unsigned decimal, an optional
//     "+", 4 ..= 16), "$", then at least 22 characters of the bcrypt alphabet (the first 22 are
//     the salt; the rest is ignored); anything else is 22023 "invalid salt". The password's
//     first 72 bytes are hashed. The answer is the salt's prefix, the cost in two digits, "$",
//     the caller's 22 salt characters and the 31 hash characters.
//   $1$: MD5-crypt (1000 rounds) with the text up to the next "$" (at most 8 bytes of it) as
//     the salt; the answer is "$1$", that salt, "$" and the 22 hash characters.
//   anything else, the empty salt included: the DES and extended-DES schemes, which are not
//     built (0A000, kDesNotBuilt).
// A salt holding a NUL byte is "invalid salt"; a password holding one is 22023 "crypt: a
// password holding a NUL byte cannot be hashed" (the hash would stop reading at it). An MD5-crypt
// salt the library will not read (a blank, a control, a non-ASCII byte, one of !*:;\) is also
// "invalid salt"; a password of 512 bytes or more is refused by the library (the hashes are
// computed at bind, so their input is bounded). Any other failure of the hashing library is
// 22023 "crypt: {}" with the system's text.
//
// bcrypt defines costs up to 31; those above 16 are refused because 2^31 rounds run for hours
// while the statement is bound, with no way to stop them.
#pragma once

#include <cstdint>
#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang::pgcrypto {

inline constexpr int64_t kBcryptLeastCost = 4;
inline constexpr int64_t kBcryptMostCost = 16;

inline constexpr const char* kDesNotBuilt =
    "crypt: the DES and extended-DES formats are not built -- they are 56-bit schemes -- so a "
    "salt must be bcrypt (`$2a$`, from gen_salt('bf')) or md5-crypt (`$1$`)";

[[nodiscard]] QlResult<RowValue> crypt(std::string_view password, std::string_view salt);

}  // namespace zorvial::lang::pgcrypto
