// digest and hmac: the published digests MD5, SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512 of a
// byte string, and their HMAC (RFC 2104) under a key of any length, from OpenSSL's libcrypto.
//
// The algorithm is matched lower-cased (md5, sha1, sha224, sha256, sha384, sha512); any other
// name fails with 22023 "Cannot use \"{}\": No such hash algorithm", the name as written. The
// result is the bytes-as-text form.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang::pgcrypto {

[[nodiscard]] QlResult<RowValue> digest(std::span<const uint8_t> data, std::string_view algorithm);

[[nodiscard]] QlResult<RowValue> hmac(std::span<const uint8_t> data, std::span<const uint8_t> key,
                                      std::string_view algorithm);

}  // namespace zorvial::lang::pgcrypto
