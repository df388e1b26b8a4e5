/*
 * Writes a JSON object as one dense row record, rebuilds a stored record with some fields
 * replaced, and reads the layout id from a record header. Both writers settle the field states
 * before the first byte, since the header says whether a bitmap follows. They then reserve the
 * bitmap and width table as zeros, walk the fields in declared order, append the payloads and OR
 * state and width bits into the reserved bytes. One shared encoder makes the payloads of new
 * values and diverts vectors to a sidecar list.
 */
#include "core/engine/src/records/dense_record.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/engine/src/base/named.h"
#include "core/engine/src/geometry/geojson_read.h"
#include "core/engine/src/records/binary_json.h"
#include "core/engine/src/records/geometry_blob.h"
#include "core/engine/src/records/layout_descriptor.h"
#include "core/engine/src/records/vector_sidecar.h"

namespace zorvial::engine {

namespace {

// Doubles at or beyond this magnitude round to an f32 infinity.
constexpr double kF32Overflow = 0x1.ffffffp127;

// The negated comparison also turns NaN away, since NaN < x is false. A double between the largest
// float, 0x1.fffffep127, and the bound still passes and rounds down to that float.
std::optional<float> to_finite_f32(double v) {
  if (!(std::fabs(v) < kF32Overflow)) return std::nullopt;
  return static_cast<float>(v);
}

// Appends the payload of one non-null value. Only the Int case sets int_width, so callers start it
// at 1. An error can leave part of a JSON value in out, so the buffer must be dropped then.
RecordResult<void> encode_payload(const LayoutField& field, uint64_t ordinal,
                                  const JsonValue& value, std::vector<uint8_t>& out,
                                  std::vector<VectorSidecarEntry>& sidecars, unsigned& int_width) {
  switch (field.kind.code) {
    case Kind::Text: {
      if (!value.is_string()) return std::unexpected(RecordError("expected text"));
      std::string_view s = value.as_string();
      push_varint(out, s.size());
      out.insert(out.end(), s.begin(), s.end());
      return {};
    }
    case Kind::Int: {
      std::optional<int64_t> v = value.is_integer() ? value.to_i64() : std::nullopt;
      if (!v) return std::unexpected(RecordError("expected signed integer"));
      // The payload carries no length, so its width must reach the caller's width table or a
      // reader could not find its end. The value 300 takes two bytes, 01 2c, and is recorded as
      // code 1.
      int_width = sized_int_width(*v);
      push_int_bytes(out, *v, int_width);
      return {};
    }
    case Kind::Real: {
      std::optional<double> v = value.is_number() ? value.to_f64() : std::nullopt;
      if (!v || !std::isfinite(*v)) return std::unexpected(RecordError("expected finite real"));
      uint8_t b[8];
      kernel::store_le<double>(b, *v);
      out.insert(out.end(), b, b + 8);
      return {};
    }
    case Kind::Bool:
      if (!value.is_bool()) return std::unexpected(RecordError("expected bool"));
      out.push_back(value.as_bool() ? 1 : 0);
      return {};
    case Kind::Json:
      return encode_json_value(value, out, 0);
    case Kind::Geo: {
      auto g = read_geometry_value(value);
      if (!g) return std::unexpected(RecordError(std::move(g).error()));
      std::vector<uint8_t> blob = encode_geometry_blob(*g);
      push_varint(out, blob.size());
      out.insert(out.end(), blob.begin(), blob.end());
      return {};
    }
    case Kind::Point: {
      auto g = read_geometry_value(value);
      if (!g) return std::unexpected(RecordError(std::move(g).error()));
      const auto* p = std::get_if<Geometry::Point>(&g->shape);
      if (p == nullptr) return std::unexpected(RecordError("expected point geometry"));
      uint8_t b[16];
      kernel::store_le<double>(b, p->position.x);
      kernel::store_le<double>(b + 8, p->position.y);
      out.insert(out.end(), b, b + 16);
      return {};
    }
    case Kind::Vector: {
      if (!value.is_array()) return std::unexpected(RecordError("expected vector array"));
      const JsonArray& items = value.as_array();
      if (items.size() != field.kind.dimension)
        return std::unexpected(RecordError("vector dimensions"));
      std::vector<float> lanes;
      lanes.reserve(items.size());
      for (const JsonValue& item : items) {
        if (!item.is_number()) return std::unexpected(RecordError("vector coordinate"));
        std::optional<float> lane = to_finite_f32(*item.to_f64());
        if (!lane) return std::unexpected(RecordError("nonfinite vector"));
        lanes.push_back(*lane);
      }
      // Nothing goes into out for a vector; the ordinal is what ties these bytes back to their
      // field.
      sidecars.push_back(VectorSidecarEntry{ordinal, encode_vector_value(lanes)});
      return {};
    }
  }
  return {};
}

}  // namespace

RecordResult<EncodedRecord> encode_record(const Layout& layout, const JsonValue& document) {
  ZV_TRY(validate_layout_fields(layout.fields));
  if (!document.is_object()) return std::unexpected(RecordError("entity must be an object"));
  // Keeps 4 * layout_id below 2^34, so the header sum cannot overflow, and keeps the id within
  // what record_layout_id accepts.
  if (layout.layout_id >= (uint64_t{1} << 32))
    return std::unexpected(RecordError("layout ID domain"));
  const JsonObject& members = document.as_object();

  bool all_present = true;
  uint64_t int_fields = 0;
  for (const LayoutField& f : layout.fields) {
    const JsonValue* v = members.find(f.name);
    // An explicit null needs the bitmap just as an absent member does, because without one every
    // field is taken as present.
    if (v == nullptr || v->is_null()) all_present = false;
    if (f.kind.code == Kind::Int) ++int_fields;
  }
  bool has_extras = false;
  for (const JsonMember& m : members) {
    if (!find_named(layout.fields, m.name)) {
      has_extras = true;
      break;
    }
  }

  EncodedRecord rec;
  std::vector<uint8_t>& out = rec.bytes;
  uint64_t bitmap_flag = all_present ? 0 : 1;
  // With layout id 5, one null field and one undeclared member this is 1 + 2 + 20 = 23.
  push_varint(out, bitmap_flag + 2 * (has_extras ? 1 : 0) + 4 * layout.layout_id);
  // Kept as an index, since later appends may reallocate out.
  size_t bitmap_at = out.size();
  if (!all_present) out.resize(out.size() + state_bitmap_size(layout.fields.size()), 0);
  size_t widths_at = out.size();
  out.resize(out.size() + width_table_size(int_fields), 0);

  uint64_t int_index = 0;
  for (uint64_t i = 0; i < layout.fields.size(); ++i) {
    const LayoutField& f = layout.fields[i];
    bool is_int = f.kind.code == Kind::Int;
    const JsonValue* v = members.find(f.name);
    if (v != nullptr) {
      FieldState state = v->is_null() ? FieldState::Null : FieldState::Present;
      // Field 5 as Present ORs 2 << 2 = 0x08 into bitmap byte 1. A field with no member leaves its
      // zero bits, which read as Missing.
      if (!all_present)
        out[bitmap_at + i / 4] |=
            static_cast<uint8_t>(static_cast<uint8_t>(state) << (2 * (i % 4)));
      if (state == FieldState::Present) {
        unsigned width = 1;
        ZV_TRY(encode_payload(f, i, *v, out, rec.sidecars, width));
        if (is_int) {
          uint64_t code = width - 1;
          // Codes are set bit by bit because one can straddle two bytes: int field 2 owns bits 6
          // to 8, so width 8 (code 7) sets the top two bits of byte 0 and the lowest bit of byte
          // 1.
          for (unsigned bit = 0; bit < 3; ++bit) {
            if (code & (1u << bit)) {
              uint64_t b = 3 * int_index + bit;
              out[widths_at + b / 8] |= static_cast<uint8_t>(1u << (b % 8));
            }
          }
        }
      }
    }
    // Advances for null and missing ints too, since table slots belong to fields, not to payloads.
    if (is_int) ++int_index;
  }

  if (has_extras) {
    uint64_t count = 0;
    for (const JsonMember& m : members) count += find_named(layout.fields, m.name) ? 0 : 1;
    out.push_back(0x08);
    push_varint(out, count);
    // Nothing is sorted here: the ascending key order the format requires rests on the order in
    // which JsonObject iterates.
    for (const JsonMember& m : members) {
      if (find_named(layout.fields, m.name)) continue;
      push_varint(out, m.name.size());
      out.insert(out.end(), m.name.begin(), m.name.end());
      ZV_TRY(encode_json_value(m.value, out, 1));
    }
  }
  return rec;
}

// Patched values are encoded into a side buffer first, because the final states decide whether the
// new record has a bitmap, and that shifts everything after the header.
RecordResult<std::vector<uint8_t>> patch_record(const Layout& layout, kernel::Bytes record,
                                                const RecordSpans& spans,
                                                std::span<const FieldPatch> patches) {
  const size_t field_count = layout.fields.size();
  // The new payloads of the patched fields, and every field's new state and int width.
  std::vector<FieldState> states(field_count);
  std::vector<unsigned> widths(field_count);
  for (size_t i = 0; i < field_count; ++i) {
    states[i] = spans.fields[i].state;
    widths[i] = spans.fields[i].width;
  }
  std::vector<uint8_t> encoded;
  std::vector<std::pair<size_t, size_t>> encoded_at(patches.size());
  // Discarded on return, which is why vector fields may not be patched.
  std::vector<VectorSidecarEntry> no_sidecars;
  for (size_t p = 0; p < patches.size(); ++p) {
    const FieldPatch& patch = patches[p];
    size_t begin = encoded.size();
    if (patch.value->is_null()) {
      // The old width stays in widths but is ignored below, where a field that is not Present gets
      // code 0.
      states[patch.ordinal] = FieldState::Null;
    } else {
      states[patch.ordinal] = FieldState::Present;
      unsigned width = 1;
      ZV_TRY(encode_payload(layout.fields[patch.ordinal], patch.ordinal, *patch.value, encoded,
                            no_sidecars, width));
      widths[patch.ordinal] = width;
    }
    encoded_at[p] = {begin, encoded.size()};
  }
  // Filling the last null or missing field drops the bitmap, and nulling a field of a full record
  // adds one.
  bool all_present = std::all_of(states.begin(), states.end(),
                                 [](FieldState s) { return s == FieldState::Present; });
  uint64_t int_fields = 0;
  for (const LayoutField& f : layout.fields) int_fields += f.kind.code == Kind::Int ? 1 : 0;

  std::vector<uint8_t> out;
  out.reserve(record.size() + encoded.size());
  push_varint(out, (all_present ? 0 : 1) + 2 * (spans.has_extras ? 1 : 0) + 4 * layout.layout_id);
  size_t bitmap_at = out.size();
  if (!all_present) out.resize(out.size() + state_bitmap_size(field_count), 0);
  size_t widths_at = out.size();
  out.resize(out.size() + width_table_size(int_fields), 0);
  uint64_t int_index = 0;
  size_t next_patch = 0;
  for (size_t i = 0; i < field_count; ++i) {
    FieldState state = states[i];
    if (!all_present)
      out[bitmap_at + i / 4] |= static_cast<uint8_t>(static_cast<uint8_t>(state) << (2 * (i % 4)));
    // One cursor suffices because patches ascend by ordinal; an out-of-order patch would never
    // match and would block those after it.
    bool patched = next_patch < patches.size() && patches[next_patch].ordinal == i;
    if (state == FieldState::Present) {
      auto [begin, end] =
          patched ? encoded_at[next_patch]
                  : std::pair<size_t, size_t>(spans.fields[i].begin, spans.fields[i].end);
      const uint8_t* from = patched ? encoded.data() : record.data();
      out.insert(out.end(), from + begin, from + end);
    }
    if (patched) ++next_patch;
    if (layout.fields[i].kind.code != Kind::Int) continue;
    uint64_t code = state == FieldState::Present ? widths[i] - 1 : 0;
    for (unsigned bit = 0; bit < 3; ++bit) {
      if (code & (1u << bit)) {
        uint64_t b = 3 * int_index + bit;
        out[widths_at + b / 8] |= static_cast<uint8_t>(1u << (b % 8));
      }
    }
    ++int_index;
  }
  // Extras are copied whole, from their 0x08 tag on; without extras this range is empty.
  out.insert(out.end(), record.begin() + spans.extras_begin, record.end());
  return out;
}

Result<uint32_t> record_layout_id(kernel::Bytes record) {
  RecordReader reader(record);
  RecordResult<uint64_t> header = reader.read_varint();
  if (!header) return std::unexpected(header.error().corrupt());
  // Drops the two flag bits, so a header of 23 gives layout 5.
  uint64_t id = *header >> 2;
  if (id > UINT32_MAX)
    return std::unexpected(Error::corrupt("out of range integral type conversion attempted"));
  return static_cast<uint32_t>(id);
}

}  // namespace zorvial::engine
