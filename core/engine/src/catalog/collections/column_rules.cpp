/*
 * Applies column rules to a document before it is stored, and generates the values that defaults
 * need. apply_column_rules is the centre: it settles the row key, fills in missing fields, then
 * checks NOT NULL, and each step relies on the one before. The UUID and ULID functions supply its
 * generated values, with randomness from the operating system and time from the database's clock.
 */
#include "core/engine/src/catalog/collections/column_rules.h"

#include <openssl/sha.h>

#include <algorithm>
#include <optional>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {

using kernel::str_cat;

namespace {

constexpr std::string_view kNotNullTail =
    "; a NOT NULL column refuses a MISSING field and a NULL one alike";

template <size_t N>
Result<std::array<uint8_t, N>> random_array() {
  std::array<uint8_t, N> bytes;
  ZV_TRY(kernel::fs::random_bytes(bytes.data(), bytes.size()));
  return bytes;
}

// Sets the version nibble of byte 6 and the RFC 4122 variant of byte 8.
void stamp_uuid(std::array<uint8_t, 16>& bytes, uint8_t version) {
  // Example: version 4 turns byte 6 from 0xAB into 0x4B, and the next line turns byte 8 from 0xFF
  // into 0xBF; the remaining bits are kept.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | (version << 4));
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
}

}  // namespace

Result<std::string> new_uuid4() {
  auto bytes = ZV_TRY(random_array<16>());
  stamp_uuid(bytes, 4);
  return format_uuid(bytes);
}

// Hashes the namespace bytes followed by the name, so equal inputs give the same UUID every time,
// and no random source is used.
std::string uuid5(const std::array<uint8_t, 16>& namespace_bytes, std::string_view name) {
  std::string input(reinterpret_cast<const char*>(namespace_bytes.data()), namespace_bytes.size());
  input.append(name);
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  std::array<uint8_t, 16> bytes;
  // SHA-1 yields 20 bytes; the first 16 are kept and the last 4 dropped.
  std::copy_n(digest, bytes.size(), bytes.begin());
  stamp_uuid(bytes, 5);
  return format_uuid(bytes);
}

std::string format_ulid(int64_t unix_micros, const std::array<uint8_t, 10>& random) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  // Times before 1970 clamp to 0, since a negative value cast to unsigned would become a huge one.
  uint64_t millis = unix_micros < 0 ? 0 : static_cast<uint64_t>(unix_micros) / 1000;
  // The 48-bit time sits above the 80 random bits, so ULIDs from different milliseconds sort by
  // time. Example: 1,500,000 microseconds is 1500 ms, and the text starts with `00000001EW`.
  unsigned __int128 number = static_cast<unsigned __int128>(millis & 0xFFFF'FFFF'FFFF) << 80;
  for (size_t i = 0; i < random.size(); ++i)
    number |= static_cast<unsigned __int128>(random[i]) << (8 * (random.size() - 1 - i));
  // 26 characters: the first carries the top 3 bits of the 128, each following one 5 bits.
  std::string out(26, '0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = kAlphabet[(number >> (5 * (25 - i))) & 31];
  return out;
}

Result<std::string> new_ulid(int64_t unix_micros) {
  auto random = ZV_TRY(random_array<10>());
  return format_ulid(unix_micros, random);
}

// Returns the first row-key field whose value differs from the key. A missing field is no
// conflict, but a value of another type is: with key `7`, the number 7 conflicts and the string
// "7" does not.
std::optional<KeyFieldConflict> key_field_conflict(const std::vector<ColumnRule>& rules,
                                                   std::string_view key,
                                                   const JsonObject& members) {
  for (const ColumnRule& rule : rules) {
    if (!rule.row_key) continue;
    const JsonValue* member = members.find(rule.field);
    if (member == nullptr || (member->is_string() && member->as_string() == key)) continue;
    return KeyFieldConflict{rule.field, *member};
  }
  return std::nullopt;
}

KeyFieldRefusal key_field_refusal(const KeyFieldConflict& conflict, std::string_view key) {
  return {str_cat("a document whose `", conflict.field, "` is ", to_json_text(conflict.value)),
          str_cat("the address says `", key, "`, and a row has one external key")};
}

Result<void> apply_column_rules(const Database& db, const std::vector<ColumnRule>& rules,
                                std::string_view key, JsonValue& document) {
  ZV_ASSERT(document.is_object(), "column rules apply to an object document");
  JsonObject& members = document.as_object();
  // Runs before any member is written, so a conflicting document is refused unchanged.
  if (std::optional<KeyFieldConflict> conflict = key_field_conflict(rules, key, members)) {
    KeyFieldRefusal refusal = key_field_refusal(*conflict, key);
    return std::unexpected(
        Error::invalid_input(str_cat(refusal.subject, " refused: ", refusal.reason)));
  }
  // The key is written before the defaults, so a generator on the same field finds it present and
  // does nothing.
  for (const ColumnRule& rule : rules)
    if (rule.row_key) members.insert_or_assign(rule.field, JsonValue(std::string(key)));
  std::optional<int64_t> now;  // one clock reading per call
  // The clock is read on first use, so every Now and Ulid value in one document shares the same
  // instant, and documents needing neither skip the reading.
  auto micros = [&] {
    if (!now) now = db.clock()->now_unix_micros();
    return *now;
  };
  for (const ColumnRule& rule : rules) {
    // A field that is present keeps its value, even an explicit NULL: defaults fill only missing
    // fields.
    if (!rule.generator || members.contains(rule.field)) continue;
    const DefaultGenerator& generator = *rule.generator;
    JsonValue value;
    switch (generator.kind) {
      case DefaultGenerator::Kind::Now:
        value = JsonValue(micros());
        break;
      case DefaultGenerator::Kind::Uuid4:
        value = JsonValue(ZV_TRY(new_uuid4()));
        break;
      case DefaultGenerator::Kind::Uuid5:
        value = JsonValue(uuid5(generator.namespace_bytes, generator.name));
        break;
      case DefaultGenerator::Kind::Ulid:
        value = JsonValue(ZV_TRY(new_ulid(micros())));
        break;
    }
    members.insert_or_assign(rule.field, std::move(value));
  }
  // Runs after the defaults, so a generated value satisfies NOT NULL. A refusal here leaves the
  // key and defaults already written in the document.
  for (const ColumnRule& rule : rules) {
    if (!rule.not_null) continue;
    const JsonValue* member = members.find(rule.field);
    if (member == nullptr)
      return std::unexpected(Error::invalid_input(
          str_cat("`", rule.field, "` is NOT NULL and this row does not carry it", kNotNullTail)));
    if (member->is_null())
      return std::unexpected(Error::invalid_input(
          str_cat("`", rule.field, "` is NOT NULL and this row writes NULL", kNotNullTail)));
  }
  return {};
}

Error not_null_sqlstate(Error error) {
  // The match is on the message text, so the refusals in apply_column_rules must keep the words
  // `NOT NULL` to be reported as SQLSTATE 23502. Other errors pass through unchanged.
  if (error.kind() == Error::Kind::InvalidInput &&
      error.message().find("NOT NULL") != std::string::npos)
    return Error::constraint("23502", error.message());
  return error;
}

Result<std::array<uint8_t, 16>> parse_uuid_namespace(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with("urn:uuid:")) rest.remove_prefix(9);
  // Hyphens are dropped before counting, so 32 digits written without them are accepted too.
  std::string digits;
  for (char c : rest)
    if (c != '-') digits.push_back(c);
  std::array<uint8_t, 16> bytes{};
  // The length test guards the loop's indexing, which reads digits up to position 31.
  bool valid = digits.size() == 32;
  for (size_t i = 0; valid && i < bytes.size(); ++i) {
    int high = kernel::hex_digit_value(digits[2 * i]);
    int low = kernel::hex_digit_value(digits[2 * i + 1]);
    valid = high >= 0 && low >= 0;
    // Two digits make one byte: `6b` gives 6 << 4 | 11 = 0x6B. After a bad digit the byte is
    // meaningless, but the loop ends and the array is not returned.
    bytes[i] = static_cast<uint8_t>((high << 4) | low);
  }
  if (!valid)
    return std::unexpected(Error::invalid_input(str_cat(
        "`", text,
        "` is not a UUID: a namespace is 32 hexadecimal digits, hyphenated as 8-4-4-4-12")));
  return bytes;
}

}  // namespace zorvial::engine
