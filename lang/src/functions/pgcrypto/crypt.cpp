#include "lang/src/functions/pgcrypto/crypt.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/kernel/src/base/str.h"
#include "lang/src/functions/pgcrypto/salt_alphabets.h"

namespace zorvial::lang::pgcrypto {

namespace {

constexpr size_t kBcryptSaltCharacters = 22;
constexpr size_t kBcryptHashCharacters = 31;
constexpr size_t kBcryptPasswordBytes = 72;
constexpr size_t kMd5SaltBytes = 8;
constexpr size_t kMd5HashCharacters = 22;

QlError invalid_salt() { return QlError::sqlstate("invalid salt", "22023"); }

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The cost of a bcrypt setting: unsigned decimal with an optional "+"; none when it is not one
// or lies outside the accepted range.
std::optional<int64_t> bcrypt_cost(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t cost = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    cost = cost * 10 + (c - '0');
    if (cost > kBcryptMostCost) return std::nullopt;
  }
  if (cost < kBcryptLeastCost) return std::nullopt;
  return cost;
}

// libxcrypt over its own scratch state: the hash of `password` under `setting`, or the
// library's failure. Both are C strings, so neither may hold a NUL (checked by the callers).
QlResult<std::string> library_hash(const std::string& password, const std::string& setting) {
  auto scratch = std::make_unique<crypt_data>();
  std::memset(scratch.get(), 0, sizeof(crypt_data));
  errno = 0;
  const char* hashed = crypt_rn(password.c_str(), setting.c_str(), scratch.get(),
                                static_cast<int>(sizeof(crypt_data)));
  if (hashed == nullptr || hashed[0] == '*') {
    int error = errno != 0 ? errno : EINVAL;
    // The library refuses a setting it will not read (an MD5-crypt salt holding a blank, a
    // control, a non-ASCII byte or one of !*:;\) as an invalid argument.
    if (error == EINVAL) return std::unexpected(invalid_salt());
    return std::unexpected(
        QlError::sqlstate(kernel::str_cat("crypt: ", std::strerror(error)), "22023"));
  }
  return std::string(hashed);
}

QlError nul_in_password() {
  return QlError::sqlstate("crypt: a password holding a NUL byte cannot be hashed", "22023");
}

QlResult<RowValue> bcrypt(std::string_view password, std::string_view salt) {
  std::string_view prefix = salt.substr(0, 4);
  std::string_view rest = salt.substr(4);
  size_t dollar = rest.find('$');
  if (dollar == std::string_view::npos) return std::unexpected(invalid_salt());
  std::optional<int64_t> cost = bcrypt_cost(rest.substr(0, dollar));
  if (!cost) return std::unexpected(invalid_salt());
  std::string_view characters = rest.substr(dollar + 1);
  if (characters.size() < kBcryptSaltCharacters) return std::unexpected(invalid_salt());
  characters = characters.substr(0, kBcryptSaltCharacters);
  for (char c : characters)
    if (!is_bcrypt_character(c)) return std::unexpected(invalid_salt());
  if (holds_nul(password)) return std::unexpected(nul_in_password());

  // The setting libxcrypt reads: the two-digit cost, and only the 22 salt characters.
  std::string head(prefix);
  if (*cost < 10) head.push_back('0');
  kernel::str_append(head, *cost);
  head.push_back('$');
  std::string setting = kernel::str_cat(head, characters);
  std::string key(password.substr(0, kBcryptPasswordBytes));
  std::string hashed = ZV_TRY(library_hash(key, setting));
  if (hashed.size() != setting.size() + kBcryptHashCharacters)
    return std::unexpected(
        QlError::sqlstate("crypt: the bcrypt hash has an unexpected length", "22023"));
  // libxcrypt writes the 22nd salt character back in its canonical form; the caller's stays.
  return RowValue::text(
      kernel::str_cat(head, characters, std::string_view(hashed).substr(setting.size())));
}

QlResult<RowValue> md5_crypt(std::string_view password, std::string_view salt) {
  std::string_view proper = salt.substr(3);
  proper = proper.substr(0, proper.find('$'));
  proper = proper.substr(0, kMd5SaltBytes);
  if (holds_nul(password)) return std::unexpected(nul_in_password());
  std::string setting = kernel::str_cat("$1$", proper);
  std::string hashed = ZV_TRY(library_hash(std::string(password), setting));
  if (hashed.size() < kMd5HashCharacters)
    return std::unexpected(
        QlError::sqlstate("crypt: the md5 hash has an unexpected length", "22023"));
  return RowValue::text(kernel::str_cat(
      setting, "$", std::string_view(hashed).substr(hashed.size() - kMd5HashCharacters)));
}

}  // namespace

QlResult<RowValue> crypt(std::string_view password, std::string_view salt) {
  std::string_view prefix = salt.substr(0, 4);
  bool is_bcrypt = prefix == "$2a$" || prefix == "$2b$" || prefix == "$2x$" || prefix == "$2y$";
  bool is_md5 = salt.starts_with("$1$");
  if (!is_bcrypt && !is_md5) return std::unexpected(QlError::sqlstate(kDesNotBuilt, "0A000"));
  if (holds_nul(salt)) return std::unexpected(invalid_salt());
  return is_bcrypt ? bcrypt(password, salt) : md5_crypt(password, salt);
}

}  // namespace zorvial::lang::pgcrypto
