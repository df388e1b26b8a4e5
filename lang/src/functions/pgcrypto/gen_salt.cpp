/*
 * Builds the salt strings that crypt accepts, choosing the scheme by the lowered type name. Each
 * builder draws its random bytes first and encodes them afterwards, so a failing random source
 * ends the call before any salt exists.
 */
#include "lang/src/functions/pgcrypto/gen_salt.h"

#include <array>
#include <string>

#include "core/kernel/src/base/str.h"
#include "lang/src/functions/pgcrypto/crypt.h"
#include "lang/src/functions/pgcrypto/pgcrypto_args.h"
#include "lang/src/functions/pgcrypto/random_source.h"
#include "lang/src/functions/pgcrypto/salt_alphabets.h"

namespace zorvial::lang::pgcrypto {

namespace {

constexpr int64_t kDefaultBcryptCost = 6;

QlResult<RowValue> bcrypt_salt(std::optional<int64_t> cost) {
  int64_t rounds = cost.value_or(kDefaultBcryptCost);
  // These are the bounds crypt itself applies, so a cost accepted here is not refused there.
  if (rounds < kBcryptLeastCost || rounds > kBcryptMostCost)
    return std::unexpected(QlError::sqlstate("gen_salt: Incorrect number of rounds", "22023"));
  std::array<uint8_t, 16> bytes{};
  ZV_TRY(random_bytes(bytes));
  std::string salt = "$2a$";
  // The cost takes two digits: 6 gives "$2a$06$" and 12 gives "$2a$12$".
  if (rounds < 10) salt.push_back('0');
  kernel::str_append(salt, rounds);
  salt.push_back('$');
  salt.append(bcrypt_radix64(bytes));
  return RowValue::text(std::move(salt));
}

QlResult<RowValue> md5_salt() {
  std::array<uint8_t, 8> bytes{};
  ZV_TRY(random_bytes(bytes));
  std::string salt = "$1$";
  // The mask keeps the index inside the 64 characters, and since 256 is a multiple of 64, no
  // character is favoured.
  for (uint8_t byte : bytes) salt.push_back(kCryptAlphabet[byte & 0x3F]);
  return RowValue::text(std::move(salt));
}

}  // namespace

QlResult<RowValue> gen_salt(std::string_view type, std::optional<int64_t> cost) {
  std::string lowered = ascii_lower(type);
  if (lowered == "bf") return bcrypt_salt(cost);
  if (lowered == "md5") return md5_salt();
  if (lowered == "des" || lowered == "xdes")
    return std::unexpected(QlError::sqlstate(kDesNotBuilt, "0A000"));
  return std::unexpected(QlError::sqlstate("gen_salt: Unknown salt algorithm", "22023"));
}

}  // namespace zorvial::lang::pgcrypto
