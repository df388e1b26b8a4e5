/*
 * Decodes the fixed-size layout record and applies the rules a field list must pass. Decoding goes
 * from the outside in: length, magic and checksum first, then the fields, then the zero padding,
 * and last the same field-list check that other readers call on layouts they have loaded. Point
 * and vector are numbered differently in storage and in memory, so both directions translate those
 * two codes.
 */
#include "core/engine/src/records/layout_descriptor.h"

#include <cstring>
#include <set>
#include <string_view>

#include "core/kernel/src/base/crc32c.h"

namespace zorvial::engine {

namespace {

bool dimension_ok(const LayoutField& f) {
  return f.kind.code != Kind::Vector ||
         (f.kind.dimension >= 1 && f.kind.dimension <= kMaxVectorDimension);
}

}  // namespace

uint8_t stored_kind_code(Kind::Code code) {
  switch (code) {
    case Kind::Point:
      return 7;
    case Kind::Vector:
      return 6;
    default:
      return static_cast<uint8_t>(code);
  }
}

RecordResult<void> validate_layout_fields(std::span<const LayoutField> fields) {
  if (fields.size() > kMaxLayoutFields) return std::unexpected(RecordError("P0 max 256 columns"));
  // A short list compares names pairwise, at most 32 * 31 / 2 = 496 comparisons, and allocates
  // nothing.
  if (fields.size() < 33) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!dimension_ok(fields[i])) return std::unexpected(RecordError("vector dimension limit"));
      for (size_t earlier = 0; earlier < i; ++earlier) {
        if (fields[earlier].name == fields[i].name)
          return std::unexpected(RecordError("duplicate field"));
      }
    }
    return {};
  }
  for (const LayoutField& f : fields) {
    if (!dimension_ok(f)) return std::unexpected(RecordError("vector dimension limit"));
  }
  // The set holds views into the caller's fields, which outlive it.
  std::set<std::string_view> names;
  for (const LayoutField& f : fields) {
    if (!names.insert(f.name).second) return std::unexpected(RecordError("duplicate field"));
  }
  return {};
}

RecordResult<Layout> LayoutDescriptor::decode(kernel::Bytes value) {
  // The length test comes first: the || stops there for a short value, so the magic and checksum
  // reads stay inside the buffer.
  if (value.size() != kLayoutRecordSize || std::memcmp(value.data(), kLayoutMagic, 8) != 0 ||
      kernel::crc32c(value.data(), kLayoutChecksumOffset) !=
          kernel::load_le<uint32_t>(value.data() + kLayoutChecksumOffset)) {
    return std::unexpected(RecordError("invalid descriptor checksum/magic/length"));
  }
  // The reader's view ends at the checksum, so no field can consume checksum bytes; starting at 8
  // steps over the magic.
  RecordReader reader(value.first(kLayoutChecksumOffset), 8);
  Layout layout;
  layout.layout_id = ZV_TRY(reader.read_varint());
  uint64_t count = ZV_TRY(reader.read_count());
  if (count > kMaxLayoutFields) return std::unexpected(RecordError("column limit"));
  layout.fields.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    LayoutField field;
    field.name = ZV_TRY(reader.read_string());
    uint8_t code = ZV_TRY(reader.read_u8());
    switch (code) {
      case 6:
        field.kind = Kind::vector(ZV_TRY(reader.read_varint()));
        break;
      case 7:
        field.kind = Kind{Kind::Point};
        break;
      default:
        // Codes 0 to 5 mean the same kind in both numberings and are cast directly.
        if (code > 7) return std::unexpected(RecordError("unknown layout type"));
        field.kind = Kind{static_cast<Kind::Code>(code)};
        break;
    }
    layout.fields.push_back(std::move(field));
  }
  for (uint64_t pos = reader.position(); pos < kLayoutChecksumOffset; ++pos) {
    if (value[pos] != 0) return std::unexpected(RecordError("descriptor padding"));
  }
  ZV_TRY(validate_layout_fields(layout.fields));
  return layout;
}

}  // namespace zorvial::engine
