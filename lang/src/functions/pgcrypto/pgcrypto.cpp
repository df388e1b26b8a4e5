/*
 * Dispatches a pgcrypto function call by name. call answers null arguments first, then looks the
 * upper-cased name up in a table of functions and argument bounds. run converts the arguments and
 * hands them to the implementing function. ZV_TRY leaves at the first failed conversion, so the
 * order of conversions in run decides which error is reported.
 */
#include "lang/src/functions/pgcrypto/pgcrypto.h"

#include <optional>
#include <string>

#include "core/kernel/src/base/str.h"
#include "lang/src/functions/pgcrypto/byte_text.h"
#include "lang/src/functions/pgcrypto/crypt.h"
#include "lang/src/functions/pgcrypto/digest.h"
#include "lang/src/functions/pgcrypto/gen_salt.h"
#include "lang/src/functions/pgcrypto/pgcrypto_args.h"
#include "lang/src/functions/pgcrypto/random_source.h"

namespace zorvial::lang::pgcrypto {

namespace {

enum class Function : uint8_t { Hmac, Crypt, Digest, Encode, Decode, GenSalt, GenRandomBytes };

struct FunctionShape {
  std::string_view upper_name;
  Function function;
  // Both bounds are inclusive: 1 and 2 make GEN_SALT's cost optional, while equal bounds fix the
  // count.
  size_t least_arguments;
  size_t most_arguments;
};

// Names must be upper case to match the folded argument. A new row also needs a case in run, and
// its least count must cover each index that case reads without checking.
constexpr FunctionShape kFunctions[] = {
    {"HMAC", Function::Hmac, 3, 3},
    {"CRYPT", Function::Crypt, 2, 2},
    {"DIGEST", Function::Digest, 2, 2},
    {"ENCODE", Function::Encode, 2, 2},
    {"DECODE", Function::Decode, 2, 2},
    {"GEN_SALT", Function::GenSalt, 1, 2},
    {"GEN_RANDOM_BYTES", Function::GenRandomBytes, 1, 1},
};

// REQUIRES that call has checked the count and ruled out nulls, since args is indexed here without
// a bounds check.
QlResult<RowValue> run(Function function, const std::vector<RowValue>& args) {
  switch (function) {
    case Function::Digest: {
      // Converted ahead of the data although it is the second argument, so when both are unusable
      // the algorithm's error is the one reported.
      std::string algorithm = ZV_TRY(text_argument(args[1]));
      std::vector<uint8_t> data = ZV_TRY(byte_argument(args[0]));
      return digest(data, algorithm);
    }
    case Function::Hmac: {
      std::string algorithm = ZV_TRY(text_argument(args[2]));
      std::vector<uint8_t> key = ZV_TRY(byte_argument(args[1]));
      std::vector<uint8_t> data = ZV_TRY(byte_argument(args[0]));
      return hmac(data, key, algorithm);
    }
    case Function::Crypt: {
      std::string password = ZV_TRY(text_argument(args[0]));
      std::string salt = ZV_TRY(text_argument(args[1]));
      return crypt(password, salt);
    }
    case Function::GenSalt: {
      std::optional<int64_t> cost;
      // Without a second argument cost stays empty, which leaves the default to gen_salt.
      if (args.size() == 2) cost = ZV_TRY(integer_argument(args[1]));
      std::string type = ZV_TRY(text_argument(args[0]));
      return gen_salt(type, cost);
    }
    case Function::Encode: {
      std::vector<uint8_t> data = ZV_TRY(byte_argument(args[0]));
      std::string format = ZV_TRY(text_argument(args[1]));
      return encode(data, format);
    }
    case Function::Decode: {
      std::string text = ZV_TRY(text_argument(args[0]));
      std::string format = ZV_TRY(text_argument(args[1]));
      return decode(text, format);
    }
    case Function::GenRandomBytes:
      return gen_random_bytes(ZV_TRY(integer_argument(args[0])));
  }
  return std::unexpected(QlError::unsupported("pgcrypto: unknown function"));
}

}  // namespace

QlResult<RowValue> call(std::string_view name, std::vector<RowValue> args) {
  // This also precedes the count check, so DIGEST with a single null argument answers null and not
  // 42883.
  for (const RowValue& arg : args)
    if (arg.is_null()) return RowValue::null();
  std::string upper = ascii_upper(name);
  for (const FunctionShape& shape : kFunctions) {
    if (upper != shape.upper_name) continue;
    // Each name has one row, so a wrong count fails at once with no other overload to try.
    if (args.size() < shape.least_arguments || args.size() > shape.most_arguments)
      return std::unexpected(QlError::sqlstate(
          kernel::str_cat("function ", name, " does not take ", args.size(), " argument(s)"),
          "42883"));
    return run(shape.function, args);
  }
  return std::unexpected(
      QlError::sqlstate(kernel::str_cat("function ", name, " does not exist"), "42883"));
}

}  // namespace zorvial::lang::pgcrypto
