/*
 * Hashes a byte string, plain or keyed, through OpenSSL's EVP interface. Both entry points first
 * map the caller's algorithm name through one fixed table, so a name outside it fails before
 * libcrypto is called. They then fetch the implementation, compute into a stack buffer and return
 * the bytes written there as text through bytea_hex. No state is kept between calls, and the
 * unique_ptrs free the libcrypto objects on every return path.
 */
#include "lang/src/functions/pgcrypto/digest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/bytea_hex.h"
#include "lang/src/functions/pgcrypto/pgcrypto_args.h"

namespace zorvial::lang::pgcrypto {

namespace {

// The OpenSSL name of a digest the functions offer, or null.
const char* digest_name(std::string_view algorithm) {
  // The left names must be lower case, because the lowered argument is compared with them exactly:
  // "Sha256" finds "SHA256", while "sha-256" finds nothing even though libcrypto may know that
  // spelling.
  static constexpr std::pair<std::string_view, const char*> kDigests[] = {
      {"md5", "MD5"},       {"sha1", "SHA1"},     {"sha224", "SHA224"},
      {"sha256", "SHA256"}, {"sha384", "SHA384"}, {"sha512", "SHA512"},
  };
  std::string lowered = ascii_lower(algorithm);
  for (const auto& [name, openssl_name] : kDigests)
    if (lowered == name) return openssl_name;
  return nullptr;
}

QlError no_such_algorithm(std::string_view algorithm) {
  return QlError::sqlstate(
      kernel::str_cat("Cannot use \"", algorithm, "\": No such hash algorithm"), "22023");
}

// A failure inside libcrypto (out of memory): the computation's own error.
QlError digest_failure(std::string_view what) {
  return QlError::sqlstate(kernel::str_cat(what, ": the digest computation failed"), "22023");
}

}  // namespace

QlResult<RowValue> digest(std::span<const uint8_t> data, std::string_view algorithm) {
  const char* name = digest_name(algorithm);
  if (name == nullptr) return std::unexpected(no_such_algorithm(algorithm));
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name, nullptr),
                                                     &EVP_MD_free);
  if (md == nullptr) return std::unexpected(digest_failure("digest"));
  // EVP_MAX_MD_SIZE covers the largest digest libcrypto has, so every table entry fits. length
  // receives the count really written, 20 for SHA-1 and 32 for SHA-256, and only that part is
  // returned.
  uint8_t out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, md.get(), nullptr) != 1)
    return std::unexpected(digest_failure("digest"));
  return RowValue::text(bytea_hex(std::span<const uint8_t>(out, length)));
}

QlResult<RowValue> hmac(std::span<const uint8_t> data, std::span<const uint8_t> key,
                        std::string_view algorithm) {
  const char* name = digest_name(algorithm);
  if (name == nullptr) return std::unexpected(no_such_algorithm(algorithm));
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr),
                                                        &EVP_MAC_free);
  if (mac == nullptr) return std::unexpected(digest_failure("hmac"));
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(EVP_MAC_CTX_new(mac.get()),
                                                                    &EVP_MAC_CTX_free);
  if (context == nullptr) return std::unexpected(digest_failure("hmac"));
  // The fetched HMAC is generic, and this parameter picks its digest. A size of 0 makes OpenSSL
  // measure the name itself, and the end entry is required because the array carries no count.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(name), 0),
      OSSL_PARAM_construct_end(),
  };
  // An empty key is a valid HMAC key; libcrypto wants a non-null pointer for it.
  static constexpr uint8_t kNoKey[1] = {0};
  const uint8_t* key_bytes = key.empty() ? kNoKey : key.data();
  uint8_t out[EVP_MAX_MD_SIZE];
  size_t length = 0;
  // The short-circuit keeps the order init, update, final and skips the later steps once one
  // fails, so out is read only after all three succeed.
  if (EVP_MAC_init(context.get(), key_bytes, key.size(), params) != 1 ||
      EVP_MAC_update(context.get(), data.data(), data.size()) != 1 ||
      EVP_MAC_final(context.get(), out, &length, sizeof out) != 1)
    return std::unexpected(digest_failure("hmac"));
  return RowValue::text(bytea_hex(std::span<const uint8_t>(out, length)));
}

}  // namespace zorvial::lang::pgcrypto
