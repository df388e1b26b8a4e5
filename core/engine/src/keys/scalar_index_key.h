// Scalar index keys: the encoded value of one scalar index entry, whose byte order equals the
// value order within one kind.
//
// Byte layout: the single byte 0x00 for NULL (an absent value or JSON null), otherwise the
// kind's tag byte and a payload:
//   Text 0x04: the UTF-8 bytes, each 0x00 written as 00 FF, then the terminator 00 00
//   Int  0x05: the i64 XOR 0x8000000000000000, 8 bytes big-endian
//   Real 0x03: the f64 bits b (-0.0 mapped to +0.0): b OR 0x8000000000000000 when the sign is
//              clear, NOT b when set; 8 bytes big-endian
//   Bool 0x01: 00 false, 01 true
// Invariants of a valid key:
// (1) a Text key holds at most 1024 content bytes (counted before escaping);
// (2) a Real key never holds a NaN, an infinity or the key of -0.0 (7F FF FF FF FF FF FF FF);
// (3) within one kind, byte order is value order with NULL first: the terminator 00 00 sorts
//     below the escape 00 FF, which sorts below every content byte, so a proper prefix of a
//     text sorts first.
// Readers borrow the key bytes; only the owned decoder allocates (for text).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/json/json.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The indexable kinds, by their one-byte index.
enum class ScalarKind : uint8_t { Text = 0, Int = 1, Real = 2, Bool = 3 };

inline constexpr size_t kScalarTextMaxBytes = 1024;
inline constexpr uint8_t kScalarNullKey = 0x00;

// The key tag byte of a kind. REQUIRES: kind < 4.
uint8_t scalar_key_tag(ScalarKind kind);

// Writes the key of `value` (nullptr: absent) into `out`, cleared first. Errors (InvalidInput):
// "scalar index requires Bool, Int, Real, or Text", "scalar Text value required",
// "scalar Text index value exceeds 1024 UTF-8 bytes", "scalar i64 value required",
// "finite scalar Real value required", "scalar Bool value required". A refused value leaves
// `out` unchanged.
[[nodiscard]] Result<void> encode_scalar_key(uint8_t kind, const JsonValue* value,
                                             std::vector<uint8_t>& out);
[[nodiscard]] inline Result<void> encode_scalar_key(ScalarKind kind, const JsonValue* value,
                                                    std::vector<uint8_t>& out) {
  return encode_scalar_key(static_cast<uint8_t>(kind), value, out);
}

// Checks the key at the start of `bytes` (which may go on with further key parts) and answers
// the number of bytes it occupies. Text keys are not checked for UTF-8 here. Errors (Corrupt):
// "unsupported scalar index kind", "missing scalar key tag",
// "scalar key tag does not match declared kind", "invalid scalar Text escape",
// "scalar Text key exceeds 1024 UTF-8 bytes", "unterminated scalar Text key",
// "truncated scalar numeric key", "noncanonical or nonfinite scalar Real key",
// "invalid scalar Bool key".
[[nodiscard]] Result<size_t> decode_scalar_key(uint8_t kind, kernel::Bytes bytes);
[[nodiscard]] inline Result<size_t> decode_scalar_key(ScalarKind kind, kernel::Bytes bytes) {
  return decode_scalar_key(static_cast<uint8_t>(kind), bytes);
}

// As decode_scalar_key, and also the value: null, a string, an integer, a float or a bool.
// A text must also be valid UTF-8 ("invalid UTF-8 scalar key").
[[nodiscard]] Result<std::pair<JsonValue, size_t>> decode_scalar_key_owned(uint8_t kind,
                                                                           kernel::Bytes bytes);
[[nodiscard]] inline Result<std::pair<JsonValue, size_t>> decode_scalar_key_owned(
    ScalarKind kind, kernel::Bytes bytes) {
  return decode_scalar_key_owned(static_cast<uint8_t>(kind), bytes);
}

}  // namespace zorvial::engine
