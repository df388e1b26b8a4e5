// The stored layout record and the field-list rules every layout passes.
//
// Layout record, exactly 2081 bytes:
//   0     8   magic "Z7P0LAY" and one 0x00 byte
//   8     var varint layout id
//         var varint field count (at most 256)
//         ... per field: varint name length, UTF-8 name, stored kind byte, and for kind 6 a
//             varint dimension
//         ... zero bytes up to offset 2077
//   2077  4   CRC-32C of bytes 0..2076, u32 little-endian
// Stored kind bytes: 0 text, 1 int, 2 real, 3 bool, 4 json, 5 geo, 6 vector, 7 point (point
// and vector swap places against the in-memory Kind codes).
//
// A valid record: the length, magic and checksum hold; the content ends before 2077; the
// padding is zero; the fields pass validate_layout_fields.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/records/record_value.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

inline constexpr size_t kLayoutRecordSize = 2081;
inline constexpr char kLayoutMagic[8] = {'Z', '7', 'P', '0', 'L', 'A', 'Y', 0};
inline constexpr size_t kLayoutChecksumOffset = 2077;
inline constexpr size_t kMaxLayoutFields = 256;

uint8_t stored_kind_code(Kind::Code code);

// Field-list rules: at most 256 fields ("P0 max 256 columns"), vector dimensions 1..16384
// ("vector dimension limit"), no two names byte-equal ("duplicate field"). Below 33 fields
// each field is checked for its dimension and then against every earlier name, so the
// first offending field decides the message; from 33 fields all dimensions come first.
[[nodiscard]] RecordResult<void> validate_layout_fields(std::span<const LayoutField> fields);

struct LayoutDescriptor {
  // The layout of a stored record. Errors: "invalid descriptor checksum/magic/length", the
  // reader's varint and UTF-8 texts, "length/count exceeds remaining bytes", "column
  // limit", "truncated record", "unknown layout type", "descriptor padding", the field-list
  // rules'.
  [[nodiscard]] static RecordResult<Layout> decode(kernel::Bytes value);
};

}  // namespace zorvial::engine
