// The pgcrypto functions through pgcrypto::call: known answers computed outside the library
// (Python's hashlib and hmac, `openssl passwd -1`, the published bcrypt vectors), the password
// round trips, the refused costs and NUL bytes, the order in which arguments are converted, the
// random source failing, and encode/decode round trips over random bytes.
#include "lang/src/functions/pgcrypto/pgcrypto.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "core/kernel/src/error/io_error.h"
#include "lang/src/base/bytea_hex.h"
#include "lang/src/functions/pgcrypto/random_source.h"

namespace zorvial::lang {
namespace pgcrypto_test {

RowValue t(std::string text) { return RowValue::text(std::move(text)); }
RowValue i(int64_t value) { return RowValue::integer(value); }

// The text a call answers, "NULL" for Null, or its error's display text.
std::string answer(std::string_view name, std::vector<RowValue> args) {
  // Folding answers, Null and errors into one string lets a single table column hold any of the
  // three outcomes.
  auto result = pgcrypto::call(name, std::move(args));
  if (!result) return result.error().display();
  if (result->kind() == RowValue::Kind::Null) return "NULL";
  // The prefix makes an answer of another kind differ from the expected text instead of being read
  // as text.
  if (result->kind() != RowValue::Kind::Text) return "not text: " + result->describe();
  return result->as_text();
}

// For answers that a test goes on to use. An error is recorded as a failure and becomes "", so the
// test carries on without reading a value that isn't there; an answer that is not text also
// becomes "", but without a failure of its own.
std::string text_of(std::string_view name, std::vector<RowValue> args) {
  auto result = pgcrypto::call(name, std::move(args));
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().display());
  return result && result->kind() == RowValue::Kind::Text ? result->as_text() : "";
}

// The answer for a crypt salt whose prefix is not recognised, the empty salt and `$2z$` included,
// and for the gen_salt types des and xdes. A salt with a known prefix but a bad body gets "invalid
// salt" instead.
constexpr const char* kDes =
    "crypt: the DES and extended-DES formats are not built -- they are 56-bit schemes -- so a "
    "salt must be bcrypt (`$2a$`, from gen_salt('bf')) or md5-crypt (`$1$`) (SQLSTATE 0A000)";
const std::string kJefe = "what do ya want for nothing?";

// The expected string is compared with what answer() gives, so an error is written as its full
// display text, SQLSTATE suffix included.
struct Case {
  const char* name;
  std::vector<RowValue> args;
  std::string expected;
};

// A null or missing argument answers NULL before the function name is looked up: no_such_fn over
// Null is NULL, while no_such_fn over 'a' is error 42883. Function, algorithm and encoding names
// match in any letter case. Errors repeat the function name as written ("Digest") but the encoding
// name in lower case ("Base32" becomes "base32").
TEST(Pgcrypto, KnownAnswersAndErrors) {
  // Text starting with \x is read as hex bytes, with whitespace between digits skipped; `\xzz` is
  // not valid hex, yet it is digested and not refused. Hex decoding checks that the digits pair up
  // before it checks their values, so "g1x" is refused for its unpaired "x" and not for "g".
  // Base64 may leave out its padding and stops at the first "=": "QQ" and "QQ==junk" both give
  // 0x41. For bcrypt, the cost may be written 4 or +04 and comes back as 04, and costs outside 4
  // to 16 are refused.
  const std::vector<Case> cases = {
      {"digest",
       {t("abc"), t("sha256")},
       "\\xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"DIGEST",
       {t("abc"), t("SHA256")},
       "\\xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"digest", {t("\\x616263"), t("md5")}, "\\x900150983cd24fb0d6963f7d28e17f72"},
      {"digest", {t("abc"), t("md5")}, "\\x900150983cd24fb0d6963f7d28e17f72"},
      {"digest", {t("\\x61 62\n63"), t("md5")}, "\\x900150983cd24fb0d6963f7d28e17f72"},
      {"digest", {t("\\xzz"), t("md5")}, "\\xbd7c186d0574f57d9d4e95a34d6c8677"},
      {"digest", {i(123), t("md5")}, "\\x202cb962ac59075b964b07152d234b70"},
      {"digest",
       {t("abc"), t("sha3")},
       "Cannot use \"sha3\": No such hash algorithm (SQLSTATE 22023)"},
      {"hmac", {t(kJefe), t("Jefe"), t("md5")}, "\\x750c783e6ab0b503eaa86e310a5db738"},
      {"hmac", {t(kJefe), t("Jefe"), t("sha1")}, "\\xeffcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"hmac",
       {t(kJefe), t("Jefe"), t("SHA224")},
       "\\xa30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
      {"hmac",
       {t(kJefe), t("Jefe"), t("sha256")},
       "\\x5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"hmac",
       {t(kJefe), t("Jefe"), t("sha384")},
       "\\xaf45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239"
       "ecfab21649"},
      {"hmac",
       {t(kJefe), t("Jefe"), t("sha512")},
       "\\x164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f"
       "65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {"hmac",
       {t(""), t(""), t("sha256")},
       "\\xb613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      {"hmac",
       {t("abc"), t(std::string(200, 'k')), t("sha1")},
       "\\x825ab55bf90c797c40d1063e4f7599f4540c7c11"},
      {"hmac",
       {t("abc"), t("k"), t("whirlpool")},
       "Cannot use \"whirlpool\": No such hash algorithm (SQLSTATE 22023)"},
      {"crypt",
       {t("U*U"), t("$2a$05$CCCCCCCCCCCCCCCCCCCCC.")},
       "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"crypt",
       {t("U*U"), t("$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW")},
       "$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"crypt",
       {t("p"), t("$2a$4$abcdefghijklmnopqrstuv")},
       "$2a$04$abcdefghijklmnopqrstuvdMegMbPN37MbpdEfAtP66w1z0RBCtLG"},
      {"crypt",
       {t("p"), t("$2a$+04$abcdefghijklmnopqrstuv")},
       "$2a$04$abcdefghijklmnopqrstuvdMegMbPN37MbpdEfAtP66w1z0RBCtLG"},
      {"crypt", {t("p"), t("$2a$03$abcdefghijklmnopqrstuv")}, "invalid salt (SQLSTATE 22023)"},
      {"crypt", {t("p"), t("$2a$32$abcdefghijklmnopqrstuv")}, "invalid salt (SQLSTATE 22023)"},
      {"crypt", {t("p"), t("$2b$17$abcdefghijklmnopqrstuv")}, "invalid salt (SQLSTATE 22023)"},
      {"crypt", {t("p"), t("$2b$31$abcdefghijklmnopqrstuv")}, "invalid salt (SQLSTATE 22023)"},
      {"crypt",
       {t("p"), t("$2b$99999999999999999999999$abcdefghijklmnopqrstuv")},
       "invalid salt (SQLSTATE 22023)"},
      {"crypt", {t("p"), t("$2a$04$abcdefghijklmnopqrstu")}, "invalid salt (SQLSTATE 22023)"},
      {"crypt", {t("p"), t("$2a$04abcdefghijklmnopqrstuv")}, "invalid salt (SQLSTATE 22023)"},
      {"crypt", {t("p"), t("$2a$$abcdefghijklmnopqrstuv")}, "invalid salt (SQLSTATE 22023)"},
      {"crypt", {t("p"), t("$2a$-4$abcdefghijklmnopqrstuv")}, "invalid salt (SQLSTATE 22023)"},
      {"crypt", {t("p"), t("$2a$04$abcdefghijklmnopqrst*v")}, "invalid salt (SQLSTATE 22023)"},
      {"crypt", {t("x"), t("$1$abcdefghij$")}, "$1$abcdefgh$znAnv9M.XU2pRYfmSs46h/"},
      {"crypt", {t("x"), t("$1$abcdefgh")}, "$1$abcdefgh$znAnv9M.XU2pRYfmSs46h/"},
      {"crypt", {t("x"), t("$1$a*b")}, "invalid salt (SQLSTATE 22023)"},
      {"crypt", {t("x"), t("$1$a b")}, "invalid salt (SQLSTATE 22023)"},
      {"crypt", {t(std::string(255, 'x')), t("$1$abc")}, "$1$abc$SRo.kR2AuH8OCmWT2e9Qh1"},
      {"crypt",
       {t(std::string(512, 'x')), t("$1$abc")},
       "crypt: Numerical result out of range (SQLSTATE 22023)"},
      {"crypt", {t("x"), t("ab")}, kDes},
      {"crypt", {t("x"), t("")}, kDes},
      {"crypt", {t("x"), t("_J9..rasm")}, kDes},
      {"crypt", {t("x"), t("$2z$04$abcdefghijklmnopqrstuv")}, kDes},
      {"gen_salt", {t("bf"), i(3)}, "gen_salt: Incorrect number of rounds (SQLSTATE 22023)"},
      {"gen_salt", {t("bf"), i(17)}, "gen_salt: Incorrect number of rounds (SQLSTATE 22023)"},
      {"gen_salt", {t("bf"), i(31)}, "gen_salt: Incorrect number of rounds (SQLSTATE 22023)"},
      {"gen_salt", {t("des")}, kDes},
      {"gen_salt", {t("XDES")}, kDes},
      {"gen_salt", {t("sha256")}, "gen_salt: Unknown salt algorithm (SQLSTATE 22023)"},
      {"decode", {t("411"), t("hex")}, "invalid hexadecimal digit: \"1\" (SQLSTATE 22023)"},
      {"decode", {t("4g"), t("hex")}, "invalid hexadecimal digit: \"g\" (SQLSTATE 22023)"},
      {"decode", {t("g1x"), t("hex")}, "invalid hexadecimal digit: \"x\" (SQLSTATE 22023)"},
      {"decode", {t("4 1"), t("hex")}, "\\x41"},
      {"decode", {t("4\u00a0A\nbC"), t("HEX")}, "\\x4abc"},
      {"decode", {t("é1"), t("hex")}, "invalid hexadecimal digit: \"é\" (SQLSTATE 22023)"},
      {"decode", {t(""), t("hex")}, "\\x"},
      {"decode", {t("QQ"), t("base64")}, "\\x41"},
      {"decode", {t("QQ==junk"), t("base64")}, "\\x41"},
      {"decode", {t("Q Q\n"), t("base64")}, "\\x41"},
      {"decode", {t("QUJD"), t("Base64")}, "\\x414243"},
      {"decode",
       {t("Q*Q"), t("base64")},
       "invalid symbol \"*\" found while decoding base64 sequence (SQLSTATE 22023)"},
      {"decode",
       {t("x"), t("escape")},
       "decode(..., 'escape') is not built; use 'hex' or 'base64' (SQLSTATE 0A000)"},
      {"decode", {t("x"), t("Base32")}, "unrecognized encoding: \"base32\" (SQLSTATE 22023)"},
      {"encode", {t("abc"), t("hex")}, "616263"},
      {"encode", {t("\\x00ff10"), t("hex")}, "00ff10"},
      {"encode", {t("abc"), t("base64")}, "YWJj"},
      {"encode", {t("ab"), t("base64")}, "YWI="},
      {"encode", {t("a"), t("base64")}, "YQ=="},
      {"encode", {t(""), t("base64")}, ""},
      {"encode",
       {t("x"), t("escape")},
       "encode(..., 'escape') is not built; use 'hex' or 'base64' (SQLSTATE 0A000)"},
      {"encode", {t("x"), t("UTF8")}, "unrecognized encoding: \"utf8\" (SQLSTATE 22023)"},
      {"gen_random_bytes", {i(0)}, "Length not in range (SQLSTATE 39000)"},
      {"gen_random_bytes", {i(1025)}, "Length not in range (SQLSTATE 39000)"},
      {"gen_random_bytes", {i(-1)}, "Length not in range (SQLSTATE 39000)"},
      {"no_such_fn", {RowValue::null()}, "NULL"},
      {"digest", {RowValue::missing(), t("md5")}, "NULL"},
      {"gen_salt", {t("bf"), RowValue::null()}, "NULL"},
      {"no_such_fn", {t("a")}, "function no_such_fn does not exist (SQLSTATE 42883)"},
      {"Digest", {t("a")}, "function Digest does not take 1 argument(s) (SQLSTATE 42883)"},
      {"gen_salt", {}, "function gen_salt does not take 0 argument(s) (SQLSTATE 42883)"},
      {"gen_salt",
       {t("bf"), i(6), i(6)},
       "function gen_salt does not take 3 argument(s) (SQLSTATE 42883)"},
  };
  for (const Case& c : cases) {
    // Some rows pass no arguments at all, so the message must not read args[0] unchecked.
    EXPECT_EQ(answer(c.name, c.args), c.expected)
        << c.name << " " << (c.args.empty() ? "" : c.args[0].describe());
  }
}

// Three bytes make four characters, so 57 bytes fill a line of 76 exactly.
TEST(Pgcrypto, Base64LinesHold76Characters) {
  std::string line;
  for (int group = 0; group < 19; ++group) line += "YWFh";  // "aaa", 19 times: 76 characters
  auto base64_of = [](size_t count) {
    return answer("encode", {t(std::string(count, 'a')), t("base64")});
  };
  EXPECT_EQ(base64_of(57), line);
  // The newline goes between lines and not after the last: 57 bytes end without one, and the 58th
  // byte brings both the break and a second line.
  EXPECT_EQ(base64_of(58), line + "\nYQ==");
  // Two full lines, where an encoder that breaks after each full line would leave a newline at the
  // end.
  EXPECT_EQ(base64_of(114), line + "\n" + line);
  EXPECT_EQ(base64_of(115), line + "\n" + line + "\nYQ==");
}

// A stored hash doubles as the salt that checks a password: crypt takes the settings from its
// front and ignores the rest, so the right password gives back the same string.
TEST(Pgcrypto, PasswordsRoundTripThroughTheirHash) {
  for (const char* type : {"bf", "BF"}) {
    std::string salt = text_of("gen_salt", {t(type)});
    // With no cost argument, bcrypt salts are drawn at cost 6.
    EXPECT_TRUE(salt.starts_with("$2a$06$")) << salt;
    // Seven characters of prefix and cost, then 22 of salt.
    EXPECT_EQ(salt.size(), 29u);
    std::string hash = text_of("crypt", {t("p"), t(salt)});
    EXPECT_TRUE(hash.starts_with(salt)) << hash;
    // The 29 characters of the salt, then 31 of hash.
    EXPECT_EQ(hash.size(), 60u);
    EXPECT_EQ(answer("crypt", {t("p"), t(hash)}), hash);
    EXPECT_NE(answer("crypt", {t("q"), t(hash)}), hash);
  }
  // A float is taken as the cost when it is whole; 2.5 is refused in ArgumentsConvertInTheirOrder.
  std::string cost4 = text_of("gen_salt", {t("bf"), RowValue::real(4.0)});
  EXPECT_TRUE(cost4.starts_with("$2a$04$")) << cost4;

  // The 99 would be refused for bcrypt, but md5 accepts it and the salt has no place to hold it:
  // "$1$" and eight characters make 11.
  std::string md5_salt = text_of("gen_salt", {t("md5"), i(99)});
  ASSERT_EQ(md5_salt.size(), 11u);
  EXPECT_TRUE(md5_salt.starts_with("$1$"));
  std::string md5_hash = text_of("crypt", {t("secret"), t(md5_salt)});
  // The hash repeats the salt and closes it with "$", making 12 characters; 22 more of digest make
  // the 34 checked next.
  EXPECT_EQ(md5_hash.substr(0, 12), md5_salt + "$");
  EXPECT_EQ(md5_hash.size(), 34u);
  EXPECT_EQ(answer("crypt", {t("secret"), t(md5_hash)}), md5_hash);
  EXPECT_NE(answer("crypt", {t("Secret"), t(md5_hash)}), md5_hash);

  // Two salts drawn one after the other differ.
  EXPECT_NE(text_of("gen_salt", {t("bf")}), text_of("gen_salt", {t("bf")}));
}

TEST(Pgcrypto, BcryptHashesTheFirst72Bytes) {
  const std::string salt = "$2b$04$abcdefghijklmnopqrstuv";
  const std::string long_password(72, 'z');
  std::string hash = text_of("crypt", {t(long_password), t(salt)});
  // Bytes past the 72nd are dropped without an error, so two passwords that share their first 72
  // bytes have the same hash.
  EXPECT_EQ(answer("crypt", {t(long_password + "tail"), t(salt)}), hash);
  // 672 bytes are still answered, whereas md5-crypt refuses the 512-byte password in the table
  // above.
  EXPECT_EQ(answer("crypt", {t(long_password + std::string(600, 'y')), t(salt)}), hash);
  // One byte fewer must change the hash, which shows that the 72nd byte still counts.
  EXPECT_NE(answer("crypt", {t(std::string(71, 'z')), t(salt)}), hash);
}

// The cost is a power of two, so 16 means 65536 rounds of key setup. This makes it by far the
// slowest call here, and the test runs it just once. Cost 17 is refused in the table above.
TEST(Pgcrypto, HighestAcceptedCostRuns) {
  std::string hash = text_of("crypt", {t("p"), t("$2b$16$abcdefghijklmnopqrstuv")});
  EXPECT_TRUE(hash.starts_with("$2b$16$abcdefghijklmnopqrstuv")) << hash;
  EXPECT_EQ(hash.size(), 60u);
}

TEST(Pgcrypto, NulBytesAreRefused) {
  // The length is given because a string built from the literal alone would stop at the NUL and
  // hold just "a".
  const std::string nul_password("a\0b", 3);
  // Both hashes are of "a", the part of the password before its NUL. If crypt stopped reading
  // there, "a\0b" would match them, and the checks below would get a hash back instead of the
  // refusal.
  const std::string bcrypt_hash = text_of("crypt", {t("a"), t("$2b$04$abcdefghijklmnopqrstuv")});
  const std::string md5_hash = text_of("crypt", {t("a"), t("$1$abcdefgh")});
  const std::string password_refusal =
      "crypt: a password holding a NUL byte cannot be hashed (SQLSTATE 22023)";
  EXPECT_EQ(answer("crypt", {t(nul_password), t(bcrypt_hash)}), password_refusal);
  EXPECT_EQ(answer("crypt", {t(nul_password), t(md5_hash)}), password_refusal);
  // The explicit lengths keep the NUL inside each salt. It stands in the middle, directly after
  // the prefix, in place of one of the 22 bcrypt characters, and after a salt that is otherwise
  // complete. The last case matters because other text after those 22 characters is accepted, as
  // when a whole hash is passed.
  for (const std::string& salt : {std::string("$1$ab\0cd$", 9), std::string("$1$\0", 4),
                                  std::string("$2b$04$abcdefghij\0lmnopqrstuv", 29),
                                  std::string("$2b$04$abcdefghijklmnopqrstuv\0", 30)})
    EXPECT_EQ(answer("crypt", {t("a"), t(salt)}), "invalid salt (SQLSTATE 22023)");
}

TEST(Pgcrypto, ArgumentsConvertInTheirOrder) {
  // A boolean and a fractional float are used because integers do convert to text, as digest over
  // 123 shows.
  const RowValue flag = RowValue::boolean(true);
  const RowValue half = RowValue::real(2.5);
  const std::string text_expected = "a text argument is expected, not ";
  // Where two arguments are unfit, the error names the one converted first. The row with 2.5 and
  // "sha3" shows more: the complaint is about the data, so all arguments are converted before the
  // algorithm is looked up. For gen_random_bytes, 1e300 is whole and so fails as a length out of
  // range, while NaN is no integer at all and fails on its type.
  const std::vector<Case> cases = {
      // digest: the algorithm, then the data.
      {"digest", {half, flag}, text_expected + "Bool(true) (SQLSTATE 42804)"},
      {"digest", {half, t("sha3")}, text_expected + "Float(2.5) (SQLSTATE 42804)"},
      // hmac: the algorithm, the key, then the data.
      {"hmac", {half, RowValue::real(1.5), flag}, text_expected + "Bool(true) (SQLSTATE 42804)"},
      {"hmac",
       {half, RowValue::real(1.5), t("md5")},
       text_expected + "Float(1.5) (SQLSTATE 42804)"},
      {"hmac", {half, t("k"), t("md5")}, text_expected + "Float(2.5) (SQLSTATE 42804)"},
      // gen_salt: the cost, then the type.
      {"gen_salt",
       {flag, t("6")},
       "an integer argument is expected, not Text(\"6\") (SQLSTATE 42804)"},
      {"gen_salt", {flag, i(6)}, text_expected + "Bool(true) (SQLSTATE 42804)"},
      {"gen_salt",
       {t("bf"), half},
       "an integer argument is expected, not Float(2.5) (SQLSTATE 42804)"},
      // The rest: first to last.
      {"crypt", {flag, half}, text_expected + "Bool(true) (SQLSTATE 42804)"},
      {"crypt", {t("p"), half}, text_expected + "Float(2.5) (SQLSTATE 42804)"},
      {"encode", {flag, half}, text_expected + "Bool(true) (SQLSTATE 42804)"},
      {"decode", {t("41"), half}, text_expected + "Float(2.5) (SQLSTATE 42804)"},
      {"gen_random_bytes", {RowValue::real(1e300)}, "Length not in range (SQLSTATE 39000)"},
      {"gen_random_bytes",
       {RowValue::real(std::nan(""))},
       "an integer argument is expected, not Float(NaN) (SQLSTATE 42804)"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.name, c.args), c.expected) << c.name;
  // 16.0 counts as the integer 16: two characters of "\x" and 32 hex digits make 34.
  EXPECT_EQ(answer("gen_random_bytes", {RowValue::real(16.0)}).size(), 34u);
}

// A random source that records the size of each request, and one that fails.
std::vector<size_t> requests;
// The source is handed over as a plain function pointer, so the sizes go into a namespace variable
// and not into a capture. The fixed byte makes the salts below predictable.
kernel::KResult<void> recording_fill(std::span<uint8_t> out) {
  requests.push_back(out.size());
  for (uint8_t& byte : out) byte = 0xA5;
  return {};
}
// Fails before writing any byte, with the errno whose code 5 and message appear in the expected
// text below.
kernel::KResult<void> failing_fill(std::span<uint8_t>) {
  return std::unexpected(kernel::KernelError(kernel::IoError::os(EIO)));
}

TEST(Pgcrypto, RandomBytesComeInPiecesOf256) {
  // The list outlives a single test run, so sizes left from an earlier one would break the
  // comparison at the end.
  requests.clear();
  {
    // The replacement holds until the inner block closes, which is why the last check stands
    // outside that block.
    pgcrypto::ScopedRandomSource source(&recording_fill);
    std::string bytes = text_of("gen_random_bytes", {i(1024)});
    // "\x" and two hex digits for each of 1024 bytes; the 300 bytes below make 602 in the same
    // way.
    EXPECT_EQ(bytes.size(), 2050u);
    EXPECT_EQ(bytes.substr(0, 6), "\\xa5a5");
    EXPECT_EQ(answer("gen_random_bytes", {i(300)}).size(), 602u);
    // 16 bytes of 0xA5 in the bcrypt alphabet.
    EXPECT_EQ(answer("gen_salt", {t("bf"), i(5)}), "$2a$05$nYUjnYUjnYUjnYUjnYUjnO");
    // Each byte's low 6 bits (0x25) in the crypt alphabet.
    EXPECT_EQ(answer("gen_salt", {t("md5")}), "$1$ZZZZZZZZ");
  }
  // 1024 bytes are asked for as four pieces of 256, and 300 as 256 and the remaining 44. The
  // bcrypt salt takes 16 bytes in one request, and the md5 salt takes 8, one for each of its
  // characters.
  EXPECT_EQ(requests, (std::vector<size_t>{256, 256, 256, 256, 256, 44, 16, 8}));
  // Outside the scope the system source is read again.
  EXPECT_NE(text_of("gen_random_bytes", {i(8)}), "\\xa5a5a5a5a5a5a5a5");
}

// Both functions that draw random bytes must pass the failure on, for each kind of salt, and must
// not answer with a partly filled buffer.
TEST(Pgcrypto, RandomSourceFailureIsTheEngineIoError) {
  pgcrypto::ScopedRandomSource source(&failing_fill);
  const std::string expected =
      "engine: Kernel(Io(Os { code: 5, kind: Other, message: \"Input/output error\" }))";
  for (const Case& c : std::vector<Case>{{"gen_random_bytes", {i(16)}, expected},
                                         {"gen_salt", {t("bf")}, expected},
                                         {"gen_salt", {t("md5")}, expected}}) {
    // Calls the library directly because answer() would keep only the text, and the error's kind
    // is checked too.
    auto result = pgcrypto::call(c.name, c.args);
    ASSERT_FALSE(result.has_value());
    // An Engine error is not a SQLSTATE one, so its display has no code at the end.
    EXPECT_EQ(result.error().kind(), QlError::Kind::Engine);
    EXPECT_EQ(result.error().display(), c.expected);
  }
}

TEST(Pgcrypto, EncodeDecodeRoundTrip) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(45);
  // These lengths meet all three base64 endings (no padding, one "=" and two) and lines broken at
  // 57, 114 and further multiples, so decode must skip the newlines that encode puts in.
  for (size_t length = 0; length <= 300; ++length) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    // Written in the \x form, which encode reads back as bytes and decode answers in, so the two
    // strings compare directly. Length 0 gives "\x", encodes to empty text and must decode to "\x"
    // again.
    const std::string as_text = bytea_hex(bytes);
    for (const char* format : {"base64", "hex"}) {
      std::string encoded = text_of("encode", {t(as_text), t(format)});
      EXPECT_EQ(answer("decode", {t(encoded), t(format)}), as_text) << format << " " << length;
    }
  }
}

}  // namespace pgcrypto_test
}  // namespace zorvial::lang
