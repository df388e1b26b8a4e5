// Column rules at write time: the row's key fills the field that holds it (and a different
// value there is refused), DEFAULT generators fill absent fields, then NOT NULL refuses rows
// that lack a field or write JSON null into it; and the text forms of the generated
// identifiers.
//
// (1) A member the document already has (JSON null included) is never replaced by a default.
// (2) Every default is applied before the first NOT NULL test, so a NOT NULL field with a
//     generator is never missing; a JSON null written by the caller is kept and then refused.
// (3) One call reads the clock at most once: the Now and Ulid values of a row share it.
// Which rule may sit on which field kind is checked when the collection is created or altered;
// the generators here do not look at the field's kind.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/schema/column_rule.h"

namespace zorvial::engine {

class Database;

// A field that a row's-key rule names holding something other than the row's key.
struct KeyFieldConflict {
  std::string field;
  JsonValue value;  // what the document holds there
};

// The first row's-key rule of `rules`, in order, whose field `members` holds with anything but
// the JSON string `key` (JSON null included); none when each such field is absent or the key.
[[nodiscard]] std::optional<KeyFieldConflict> key_field_conflict(
    const std::vector<ColumnRule>& rules, std::string_view key, const JsonObject& members);

// The text of that conflict's refusal, as the external key's own refusal reads: "a document
// whose `{field}` is {compact JSON of the value} refused: the address says `{key}`, and a row
// has one external key", cut in its two parts (before and after " refused: ").
struct KeyFieldRefusal {
  std::string subject;  // "a document whose `{field}` is {value}"
  std::string reason;   // "the address says `{key}`, and a row has one external key"
};
KeyFieldRefusal key_field_refusal(const KeyFieldConflict& conflict, std::string_view key);

// Applies `rules` to `document` for the row `key`, using the handle's clock: the row's-key
// fields first (an absent one filled with `key`), then the generators, then NOT NULL.
// REQUIRES: document is an object. Errors: InvalidInput "{subject} refused: {reason}" of
// key_field_refusal for the first key_field_conflict, then InvalidInput "`{field}` is NOT NULL and
// this row does not carry it; a NOT NULL column refuses a MISSING field and a NULL one alike", the
// same with "writes NULL" in place of "does not carry it"; Kernel (an I/O error) when the random
// source fails, with the members added before the failure left in the document.
[[nodiscard]] Result<void> apply_column_rules(const Database& db,
                                              const std::vector<ColumnRule>& rules,
                                              std::string_view key, JsonValue& document);

// An InvalidInput whose text contains "NOT NULL" becomes Constraint 23502 with the same text;
// every other error is returned unchanged.
Error not_null_sqlstate(Error error);

// The 16 bytes of a uuid5() namespace: an optional "urn:uuid:" prefix (exact lower case), then
// 32 hexadecimal digits with "-" anywhere. Errors: InvalidInput "`{text}` is not a UUID: a
// namespace is 32 hexadecimal digits, hyphenated as 8-4-4-4-12".
[[nodiscard]] Result<std::array<uint8_t, 16>> parse_uuid_namespace(std::string_view text);

// A random version-4 UUID in text form. Errors: Kernel (I/O) from the random source.
[[nodiscard]] Result<std::string> new_uuid4();
// The version-5 UUID (SHA-1) of a namespace and a name, in text form.
std::string uuid5(const std::array<uint8_t, 16>& namespace_bytes, std::string_view name);

// The 26-character ULID of a time in microseconds (negative counts as 0; the low 48 bits of
// the milliseconds are kept) and 80 random bits, most significant first in the alphabet
// "0123456789ABCDEFGHJKMNPQRSTVWXYZ".
std::string format_ulid(int64_t unix_micros, const std::array<uint8_t, 10>& random);
// A ULID of the time with fresh random bits. Errors: Kernel (I/O) from the random source.
[[nodiscard]] Result<std::string> new_ulid(int64_t unix_micros);

}  // namespace zorvial::engine
