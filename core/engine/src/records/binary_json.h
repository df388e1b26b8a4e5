// Binary JSON: the compact tagged form of every JSON value a stored record holds (JSON
// columns, a row's undeclared members, edge properties).
//
// Byte layout of one value: a tag byte, then its payload.
//   0 null | 1 false | 2 true
//   3 integer in -2^63..2^63-1: a sized integer (width byte 1..8, big-endian two's complement)
//   4 integer in 2^63..2^64-1: a varint
//   5 float: 8 bytes, the f64 little-endian, finite
//   6 string: varint byte length, UTF-8 bytes
//   7 array: varint element count, then each element as a value
//   8 object: varint member count, then per member a varint key length, the key's UTF-8 bytes
//     and the value; keys strictly ascending by bytes (a proper prefix first)
//
// Invariants of a valid value:
// (1) no tag above 8; (2) object keys strictly ascending, hence unique; (3) the value handed
// over sits at the depth the caller names, its elements and member values one deeper, and no
// value lies deeper than kBinaryJsonMaxDepth; (4) the record-codec rules hold for every
// varint, sized integer, float and string inside it.
// The decoder accepts any width of a sized integer and tag 4 for any value, so 03 08 00 .. 05
// and 04 05 both read as the integer 5; the encoder writes only the shortest forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/src/json/json.h"
#include "core/engine/src/json/json_text_buffer.h"
#include "core/engine/src/records/record_value.h"

namespace zorvial::engine {

inline constexpr uint32_t kBinaryJsonMaxDepth = 64;

namespace record_text {
inline constexpr const char* kNestingLimit = "nesting limit";
inline constexpr const char* kUnknownBinaryJsonTag = "unknown binary JSON tag";
inline constexpr const char* kUnknownJsonTag = "unknown JSON tag";
inline constexpr const char* kUnorderedDuplicateKey = "unordered/duplicate object key";
inline constexpr const char* kUnorderedObject = "unordered object";
}  // namespace record_text

// Appends the binary form of `value`, which sits at `depth`. Errors: "nesting limit" when a
// part lies deeper than 64 (`out` may then hold the enclosing parts already written).
[[nodiscard]] RecordResult<void> encode_json_value(const JsonValue& value,
                                                   std::vector<uint8_t>& out, uint32_t depth);

// Reads one value at `depth` from the reader's position and builds it. Errors: the record
// codec's texts, "nesting limit", "unknown binary JSON tag", "unordered/duplicate object key".
[[nodiscard]] RecordResult<JsonValue> decode_json_value(RecordReader& reader, uint32_t depth);

// Reads one value at `depth` as decode_json_value does (the same checks, the same error texts)
// and appends the compact JSON text that json_text.h writes for the value the decoder builds,
// without building it. After an error `out` may hold part of the text.
[[nodiscard]] RecordResult<void> append_json_value_text(RecordReader& reader, uint32_t depth,
                                                        JsonTextBuffer& out);

// Checks one value exactly as decode_json_value does and moves past it without building it.
// Errors as the decoder's, except "unknown JSON tag" and "unordered object".
[[nodiscard]] RecordResult<void> skip_json_value(RecordReader& reader, uint32_t depth);

}  // namespace zorvial::engine
