/*
 * Reads dense row records in several shapes: a whole document, JSON text, a projected set of
 * cells, single fields, or byte spans. The readers of record bytes share one walk:
 * RecordWalk::begin takes the header, state bitmap and int width table, walk_fields visits the
 * declared fields in layout order, and walk_extras visits the undeclared members. Payloads carry
 * no offsets, so every present field must be consumed before the next can be found. Vector lanes
 * live outside the record, and the two readers that return whole rows fetch them by ordinal once
 * the record has been read to its end.
 */
#include "core/engine/src/records/row_reader.h"

#include <algorithm>
#include <cmath>

#include "core/engine/src/base/named.h"
#include "core/engine/src/geometry/geometry_json.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/records/binary_json.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/geometry_blob.h"
#include "core/engine/src/records/layout_descriptor.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/vector_sidecar.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// How far a payload is read: passed over by its length, checked, or decoded.
enum class Mode { Skip, Check, Decode };

// The parts of a record before its payloads (walk steps 1 to 3), and the reader positioned
// at the first payload.
class RecordWalk {
 public:
  // Reads the parts in stored order, since the size of each depends on what came before: the
  // header tells whether a bitmap follows, and the layout's field counts give the lengths of the
  // bitmap and the width table. The bitmap and widths kept in the walk are borrowed slices, so the
  // record must outlive it.
  static RecordResult<RecordWalk> begin(const Layout& layout, Bytes record) {
    RecordWalk w(record);
    uint64_t header = ZV_TRY(w.reader_.read_varint());
    // The header packs the layout id above two flag bits: 23 is 5 * 4 + 3, layout 5 with both
    // extras and a bitmap. The range test keeps ids to 32 bits before they are compared.
    if ((header >> 2) > UINT32_MAX) return std::unexpected(RecordError("layout ID domain"));
    if ((header >> 2) != layout.layout_id) return std::unexpected(RecordError("wrong layout"));
    w.has_extras_ = (header & 2) != 0;
    w.has_bitmap_ = (header & 1) != 0;
    if (w.has_bitmap_)
      w.bitmap_ = ZV_TRY(w.reader_.read_bytes(state_bitmap_size(layout.fields.size())));
    uint64_t int_fields = 0;
    // Counts Int fields whatever their state, because the width table has a code for absent and
    // null ones too.
    for (const LayoutField& f : layout.fields) int_fields += f.kind.code == Kind::Int ? 1 : 0;
    w.widths_ = ZV_TRY(w.reader_.read_bytes(width_table_size(int_fields)));
    return w;
  }

  RecordReader& reader() { return reader_; }
  bool has_extras() const { return has_extras_; }

  FieldState state(uint64_t field) const {
    // A record without a bitmap has every declared field present.
    if (!has_bitmap_) return FieldState::Present;
    // Two bits per field, four fields per byte, lowest bits first: field 5 uses bits 2 and 3 of
    // byte 1.
    return static_cast<FieldState>((bitmap_[field >> 2] >> (2 * (field & 3))) & 3);
  }
  // Stored codes 0 to 7 stand for 1 to 8 bytes.
  unsigned width(uint64_t int_index) const { return int_width_code(widths_, int_index) + 1; }

 private:
  explicit RecordWalk(Bytes record) : reader_(record) {}

  RecordReader reader_;
  bool has_bitmap_ = false;
  bool has_extras_ = false;
  Bytes bitmap_;
  Bytes widths_;
};

// Wrapping the pair as a Geometry gives a point field the same GeoJSON form as a point stored in a
// geometry field.
JsonValue point_geojson(double x, double y) {
  return geometry_to_geojson(Geometry{Geometry::Point{{x, y}}});
}

// Reads one present payload of `field` in `mode`; the value is built only in Decode mode.
RecordResult<JsonValue> read_payload(RecordReader& r, const LayoutField& field, unsigned width,
                                     Mode mode) {
  // Each mode advances the reader over the same payload, so later fields are found at the same
  // place however this one is read. Skip trusts the stored length and leaves the content
  // unexamined; Check applies the content rules but returns a null value.
  switch (field.kind.code) {
    case Kind::Text:
      if (mode == Mode::Skip) {
        ZV_TRY(r.read_len_bytes());
        return JsonValue();
      } else {
        std::string_view s = ZV_TRY(r.read_str());
        return mode == Mode::Decode ? JsonValue(s) : JsonValue();
      }
    case Kind::Int: {
      // The width comes from the walk and lies in 1..8; each pattern of that many bytes is a valid
      // integer, so Check has nothing more to test.
      Bytes b = ZV_TRY(r.read_bytes(width));
      return mode == Mode::Decode ? JsonValue(load_int_bytes(b.data(), width)) : JsonValue();
    }
    case Kind::Real:
      if (mode == Mode::Skip) {
        ZV_TRY(r.read_bytes(8));
        return JsonValue();
      } else {
        double v = ZV_TRY(r.read_f64());
        return mode == Mode::Decode ? JsonValue(v) : JsonValue();
      }
    case Kind::Bool: {
      Bytes b = ZV_TRY(r.read_bytes(1));
      if (mode == Mode::Skip) return JsonValue();
      // Only 0 and 1 are accepted, so a damaged byte is an error and does not read as true.
      if (b[0] > 1) return std::unexpected(RecordError("boolean encoding"));
      return mode == Mode::Decode ? JsonValue(b[0] == 1) : JsonValue();
    }
    case Kind::Json:
      if (mode == Mode::Decode) return decode_json_value(r, 0);
      // JSON has no outer length to jump by, so Skip goes through the value just as Check does.
      ZV_TRY(skip_json_value(r, 0));
      return JsonValue();
    case Kind::Geo: {
      Bytes blob = ZV_TRY(r.read_len_bytes());
      if (mode == Mode::Skip) return JsonValue();
      std::optional<Geometry> g = read_scalar_value(blob);
      // The writer stores only finite coordinates; a non-finite one is damage.
      if (!g || !geometry_is_finite(*g))
        return std::unexpected(RecordError("invalid binary geometry"));
      return mode == Mode::Decode ? geometry_to_geojson(*g) : JsonValue();
    }
    case Kind::Point: {
      Bytes b = ZV_TRY(r.read_bytes(16));
      if (mode == Mode::Skip) return JsonValue();
      double x = kernel::load_le<double>(b.data());
      double y = kernel::load_le<double>(b.data() + 8);
      if (!std::isfinite(x) || !std::isfinite(y))
        return std::unexpected(RecordError(record_text::kNonfiniteFloat));
      return mode == Mode::Decode ? point_geojson(x, y) : JsonValue();
    }
    case Kind::Vector:
      // Consumes nothing: the lanes are in a sidecar. The null returned here is a placeholder, and
      // declared_read replaces it with the ordinal and dimension.
      return JsonValue();
  }
  return JsonValue();
}

// Visits the declared fields in order: visit(field ordinal, state, int width) for each;
// the visitor reads the payload of a present field itself (vector fields have none).
template <class Visit>
RecordResult<void> walk_fields(RecordWalk& w, const Layout& layout, uint64_t stop_after,
                               Visit&& visit) {
  uint64_t int_index = 0;
  // The bound is inclusive: a caller that needs field 3 passes 3 and the walk ends after it, while
  // UINT64_MAX walks the whole layout.
  for (uint64_t i = 0; i < layout.fields.size() && i <= stop_after; ++i) {
    const LayoutField& f = layout.fields[i];
    FieldState state = w.state(i);
    // Refused before the visitor runs, so visitors handle only Missing, Null and Present.
    if (state == FieldState::Invalid) return std::unexpected(RecordError("invalid field state"));
    unsigned width = f.kind.code == Kind::Int ? w.width(int_index) : 0;
    // Advances for absent and null Int fields as well; counting only present ones would give later
    // integers the wrong width. With Int fields A (missing) and B (present), B uses code 1.
    if (f.kind.code == Kind::Int) ++int_index;
    ZV_TRY(visit(i, state, width));
  }
  return {};
}

// Walks the extras object: strictly ascending keys, none a declared name; visit(key, reader)
// reads or skips the member's value at depth 1.
template <class Visit>
RecordResult<void> walk_extras(RecordWalk& w, const Layout& layout, Visit&& visit) {
  // Without the flag no byte is read, so any bytes left over are caught by the caller's
  // expect_end.
  if (!w.has_extras()) return {};
  RecordReader& r = w.reader();
  uint8_t tag = ZV_TRY(r.read_u8());
  if (tag != 0x08) return std::unexpected(RecordError("extras must be object"));
  uint64_t count = ZV_TRY(r.read_count());
  std::string_view previous;
  for (uint64_t m = 0; m < count; ++m) {
    std::string_view key = ZV_TRY(r.read_str());
    // The m > 0 test lets the first key be the empty string, which is not greater than the empty
    // initial value of previous. Strict ascent also rules out duplicates.
    if (m > 0 && !(key > previous))
      return std::unexpected(RecordError(record_text::kUnorderedDuplicateKey));
    // Keeps a name from having two values in one row: a reader that found the field in the layout
    // need not look for it here.
    if (find_named(layout.fields, key))
      return std::unexpected(RecordError("declared key in extras"));
    ZV_TRY(visit(key, r));
    previous = key;
  }
  return {};
}

// Depth 1 because the value is already nested inside the extras object.
RecordResult<void> skip_member(std::string_view, RecordReader& r) { return skip_json_value(r, 1); }

// A decoded value as a FieldRead of a declared field (vectors report their ordinal).
FieldRead declared_read(const LayoutField& f, uint64_t ordinal, JsonValue value) {
  if (f.kind.code == Kind::Vector) return FieldRead::vector(ordinal, f.kind.dimension);
  return FieldRead::of(std::move(value));
}

// Linear search returning the first match; the position it yields is also the ordinal used in
// sidecar keys.
std::optional<uint64_t> declared_ordinal(const Layout& layout, std::string_view name) {
  for (uint64_t i = 0; i < layout.fields.size(); ++i) {
    if (layout.fields[i].name == name) return i;
  }
  return std::nullopt;
}

// A failed sidecar read is damage only when the kernel found damaged bytes; an I/O error, an
// exhausted budget or a poisoned store passes through as the kernel error it is.
Error sidecar_error(Error e) {
  if (e.kind() != Error::Kind::Kernel) return e;
  switch (e.kernel().kind()) {
    case KernelError::Kind::Corrupt:
    case KernelError::Kind::CorruptWal:
      return Error::corrupt(e.kernel().display());
    default:
      return e;
  }
}

// The raw sidecar of a present vector field: sidecar_error's errors, Corrupt "missing vector
// sidecar" when there is none.
Result<std::vector<uint8_t>> read_sidecar(RowHandle& handle, EntityId entity, uint64_t ordinal) {
  std::vector<uint8_t> key = vector_sidecar_key(entity, ordinal);
  auto got = handle.get(key);
  if (!got) return std::unexpected(sidecar_error(std::move(got).error()));
  if (!*got) return std::unexpected(Error::corrupt("missing vector sidecar"));
  // The first star opens the result and the second the optional; both were tested above.
  return std::move(**got);
}

// The layout a record names, loaded through the handle (its errors unchanged).
Result<LayoutRef> record_layout(RowHandle& handle, Bytes record) {
  uint32_t layout_id = ZV_TRY(record_layout_id(record));
  return ZV_TRY(handle.load_layout(layout_id));
}

// Writes the JSON text of one present payload of `field` (not a vector), checked as
// read_payload checks it in Decode mode; only the geometry kinds build a value.
RecordResult<void> append_payload_text(RecordReader& r, const LayoutField& field, unsigned width,
                                       JsonTextBuffer& out) {
  switch (field.kind.code) {
    case Kind::Text:
      // The payload is read and checked before anything is written, so a bad string leaves no
      // partial text.
      out.put_string(ZV_TRY(r.read_str()));
      return {};
    case Kind::Int: {
      Bytes b = ZV_TRY(r.read_bytes(width));
      out.put_int(load_int_bytes(b.data(), width));
      return {};
    }
    case Kind::Real:
      out.put_float(ZV_TRY(r.read_f64()));
      return {};
    case Kind::Bool: {
      Bytes b = ZV_TRY(r.read_bytes(1));
      if (b[0] > 1) return std::unexpected(RecordError("boolean encoding"));
      out.put(b[0] == 1 ? std::string_view("true") : std::string_view("false"));
      return {};
    }
    case Kind::Json:
      return append_json_value_text(r, 0, out);
    case Kind::Geo:
    case Kind::Point:
    case Kind::Vector:
      break;
  }
  // Reached by the geometry kinds, whose text is produced from the GeoJSON value.
  out.put_value(ZV_TRY(read_payload(r, field, width, Mode::Decode)));
  return {};
}

}  // namespace

// Builds the document from declared fields first and extras second. Vector fields leave no member;
// their ordinals are appended in ascending order for a caller that wants to fetch the sidecars,
// and a null pointer declines them.
RecordResult<JsonValue> decode_record_document(const Layout& layout, Bytes record,
                                               std::vector<uint64_t>* vector_ordinals) {
  RecordWalk w = ZV_TRY(RecordWalk::begin(layout, record));
  JsonObject doc;
  doc.reserve(layout.fields.size());
  ZV_TRY(walk_fields(w, layout, UINT64_MAX,
                     [&](uint64_t i, FieldState state, unsigned width) -> RecordResult<void> {
                       const LayoutField& f = layout.fields[i];
                       // A missing field leaves no member at all, whereas a null one leaves a
                       // member with the value null.
                       if (state == FieldState::Missing) return {};
                       if (state == FieldState::Null) {
                         doc.insert_or_assign(f.name, JsonValue());
                         return {};
                       }
                       if (f.kind.code == Kind::Vector) {
                         if (vector_ordinals) vector_ordinals->push_back(i);
                         return {};
                       }
                       doc.insert_or_assign(
                           f.name, ZV_TRY(read_payload(w.reader(), f, width, Mode::Decode)));
                       return {};
                     }));
  ZV_TRY(walk_extras(w, layout, [&](std::string_view key, RecordReader& r) -> RecordResult<void> {
    doc.insert_or_assign(key, ZV_TRY(decode_json_value(r, 1)));
    return {};
  }));
  // Bytes after the last member fail the whole decode, so no document is returned for an overlong
  // record.
  ZV_TRY(w.reader().expect_end());
  return JsonValue(std::move(doc));
}

// Decodes the record completely before it touches a sidecar, so damage in the record is reported
// ahead of damage in or absence of a vector. The external key is then taken out of the document
// and returned beside it.
Result<DecodedRow> decode_record_json(RowHandle& handle, EntityId entity, Bytes record,
                                      std::vector<RawSidecar>* sidecars, bool with_vectors) {
  LayoutRef layout = ZV_TRY(record_layout(handle, record));
  // The field rules are checked before the layout is used to interpret any payload.
  ZV_TRY(corrupt_on_error(validate_layout_fields(layout->fields)));
  std::vector<uint64_t> vector_ordinals;
  JsonValue document =
      ZV_TRY(corrupt_on_error(decode_record_document(*layout, record, &vector_ordinals)));
  JsonObject& members = document.as_object();
  for (uint64_t ordinal : vector_ordinals) {
    const LayoutField& f = layout->fields[ordinal];
    std::vector<uint8_t> bytes = ZV_TRY(read_sidecar(handle, entity, ordinal));
    // Both branches validate the sidecar against the layout's dimension; without with_vectors the
    // lanes are only checked and the document has no member for the field.
    if (with_vectors) {
      auto lanes = decode_vector_value(bytes, f.kind.dimension);
      if (!lanes) return std::unexpected(Error::corrupt(lanes.error()));
      members.insert_or_assign(f.name, std::move(*lanes));
    } else if (auto ok = check_vector_value(bytes, f.kind.dimension); !ok) {
      return std::unexpected(Error::corrupt(ok.error()));
    }
    // The raw bytes are moved last because the decoding or check above still reads them.
    if (sidecars) sidecars->push_back(RawSidecar{ordinal, std::move(bytes)});
  }
  // The key may have come from a declared field or from the extras; by now both are members of the
  // document. Null and other non-string values count as missing.
  const JsonValue* key = members.find(kExternalKeyField);
  if (key == nullptr || !key->is_string())
    return std::unexpected(Error::corrupt("missing external key"));
  DecodedRow row;
  // Copied out before the erase, which destroys the value the view points into.
  row.external_key = std::string(key->as_string());
  members.erase(kExternalKeyField);
  row.document = std::move(document);
  row.entity = entity;
  return row;
}

// The decoded value is a temporary of the caller, so its text is copied into the writer and key_
// is pointed at the copy. A value that is not a string leaves key_ as it was.
void RecordTextWriter::note_key(const JsonValue& value) {
  if (!value.is_string()) return;
  key_copy_.assign(value.as_string());
  key_ = key_copy_;
}

void RecordTextWriter::write_name(std::string_view name) {
  // The row text begins with an opening brace, so a size of 1 means no member has been written and
  // no comma is due.
  if (row_.size() > 1) row_.put(',');
  row_.put_string(name);
  row_.put(':');
}

// Merges two sources in name order, the key member and the sorted members_, writing what sorts
// strictly before the bound, or everything left without one. With members a and m, key member id
// and bound k, it writes a and id and leaves m for a later call.
void RecordTextWriter::write_through(std::optional<std::string_view> bound) {
  auto before_bound = [&](std::string_view name) { return !bound || name < *bound; };
  for (;;) {
    bool key_due = !key_written_ && before_bound(key_member_);
    bool member_due = next_member_ < members_.size() && before_bound(members_[next_member_].name);
    if (!key_due && !member_due) return;
    const Member* m = member_due ? &members_[next_member_] : nullptr;
    // The smaller name goes first; on a tie the key member wins.
    if (key_due && (!m || key_member_ <= m->name)) {
      // A stored member of the key member's name gives way to the external key.
      if (m && m->name == key_member_) ++next_member_;
      key_written_ = true;
      if (!key_) continue;  // answered as a missing key once the record is read through
      write_name(key_member_);
      row_.put_string(*key_);
      continue;
    }
    write_name(m->name);
    // Members hold offsets into values_ and not views, so they stay right while that buffer grows.
    row_.put(values_.view().substr(m->begin, m->end - m->begin));
    ++next_member_;
  }
}

// Goes through the record once and sorts its content into three places: the external key into
// key_, member texts into values_ with their offsets in members_, and vector ordinals into a list
// for append. When streaming, extras go directly into the row text.
RecordResult<void> RecordTextWriter::read_members(const Layout& layout, Bytes record) {
  RecordWalk w = ZV_TRY(RecordWalk::begin(layout, record));
  auto add = [&](std::string_view name, size_t begin) {
    members_.push_back(Member{name, begin, values_.size()});
  };
  ZV_TRY(walk_fields(w, layout, UINT64_MAX,
                     [&](uint64_t i, FieldState state, unsigned width) -> RecordResult<void> {
                       const LayoutField& f = layout.fields[i];
                       if (state == FieldState::Missing) return {};
                       bool is_key = f.name == kExternalKeyField;
                       if (state == FieldState::Null) {
                         // A null key is no key.
                         if (!is_key) {
                           size_t begin = values_.size();
                           values_.put("null");
                           add(f.name, begin);
                         }
                         return {};
                       }
                       if (f.kind.code == Kind::Vector) {
                         vector_ordinals_.push_back(i);
                         return {};
                       }
                       if (is_key && f.kind.code == Kind::Text) {
                         // This view borrows the record's bytes, so the key that append returns
                         // can point into the record.
                         key_ = ZV_TRY(w.reader().read_str());
                         return {};
                       }
                       if (is_key) {
                         // A key field of another kind is decoded in full, since a JSON value may
                         // still hold a string.
                         note_key(ZV_TRY(read_payload(w.reader(), f, width, Mode::Decode)));
                         return {};
                       }
                       size_t begin = values_.size();
                       ZV_TRY(append_payload_text(w.reader(), f, width, values_));
                       add(f.name, begin);
                       return {};
                     }));
  // The extras come in ascending name order. They are written into the row as they are read,
  // between the declared members (sorted first) and the key member, unless a vector's text,
  // read after the whole record, must go between them, or the external key could come after
  // the key member's place; then they are kept with the declared members and written last.
  streaming_ = vector_ordinals_.empty() && (declares_key_ || key_member_ > kExternalKeyField);
  // Sorting now is final: while streaming neither the extras nor any vector adds to members_.
  if (streaming_) sort_members();
  ZV_TRY(walk_extras(w, layout, [&](std::string_view key, RecordReader& r) -> RecordResult<void> {
    if (key == kExternalKeyField) {
      note_key(ZV_TRY(decode_json_value(r, 1)));
      return {};
    }
    if (!streaming_) {
      size_t begin = values_.size();
      ZV_TRY(append_json_value_text(r, 1, values_));
      add(key, begin);
      return {};
    }
    // Once the key member and all declared members are out, nothing can precede an extra and the
    // merge is skipped.
    if (!key_written_ || next_member_ < members_.size()) write_through(key);
    // The merge above stops strictly before this name, so the key member is still unwritten; the
    // next extra or the final write_through puts it in place.
    if (key == key_member_) {
      // Checked as any member is, then dropped: the external key takes its place.
      size_t at = row_.size();
      ZV_TRY(append_json_value_text(r, 1, row_));
      row_.truncate(at);
      return {};
    }
    write_name(key);
    return append_json_value_text(r, 1, row_);
  }));
  return w.reader().expect_end();
}

void RecordTextWriter::sort_members() {
  // The declared fields come in layout order and vectors after the extras; the document's
  // members ascend by name. The names are unique: the extras hold no declared name.
  auto by_name = [](const Member& a, const Member& b) { return a.name < b.name; };
  if (!std::is_sorted(members_.begin(), members_.end(), by_name))
    std::sort(members_.begin(), members_.end(), by_name);
}

// Writes one row as a JSON object with its members in name order and returns the external key. The
// returned view points into the record or into the writer's own copy, so it must be used before
// the record goes away or the writer handles another row.
Result<std::string_view> RecordTextWriter::append(RowHandle& handle, EntityId entity, Bytes record,
                                                  std::string_view key_member, std::string& out) {
  LayoutRef layout = ZV_TRY(record_layout(handle, record));
  // Rows in a run often share a layout, so the field rules and the key lookup are repeated only
  // when it changes. The layout is remembered after it passes, so a refused one is checked again.
  if (layout != checked_layout_) {
    ZV_TRY(corrupt_on_error(validate_layout_fields(layout->fields)));
    checked_layout_ = layout;
    declares_key_ = find_named(layout->fields, kExternalKeyField);
  }
  // Everything that belongs to one row is reset here, which also clears what a failed earlier call
  // left behind.
  values_.clear();
  members_.clear();
  vector_ordinals_.clear();
  key_.reset();
  key_member_ = key_member;
  key_written_ = false;
  next_member_ = 0;
  row_.clear();
  row_.put('{');
  ZV_TRY(corrupt_on_error(read_members(*layout, record)));
  for (uint64_t ordinal : vector_ordinals_) {
    const LayoutField& f = layout->fields[ordinal];
    std::vector<uint8_t> bytes = ZV_TRY(read_sidecar(handle, entity, ordinal));
    auto lanes = decode_vector_value(bytes, f.kind.dimension);
    if (!lanes) return std::unexpected(Error::corrupt(lanes.error()));
    size_t begin = values_.size();
    // The lanes become a member like any other. A row with vectors is never streamed, so the sort
    // below still gives them their place.
    values_.put_value(*lanes);
    members_.push_back(Member{f.name, begin, values_.size()});
  }
  if (!key_) return std::unexpected(Error::corrupt("missing external key"));
  if (!streaming_) sort_members();
  // No bound: writes the key member and the declared members that sort after the last extra, or
  // all of them when nothing was streamed.
  write_through(std::nullopt);
  row_.put('}');
  // The caller's string is first touched here, so a failed row leaves it unchanged.
  out.append(row_.view());
  return *key_;
}

RecordResult<void> decode_record_row(const Layout& layout, Bytes record,
                                     std::span<const std::string> requested,
                                     const RowProjection& projection,
                                     std::vector<FieldRead>& cells) {
  // The plan has one entry per field of this layout, indexed by ordinal; a plan built for a layout
  // of another length is refused before cells is cleared.
  if (projection.entries.size() != layout.fields.size()) {
    return std::unexpected(RecordError("projection plan does not match this layout"));
  }
  cells.clear();
  // One cell per requested name; a cell that nothing below assigns keeps its default value.
  cells.resize(requested.size());
  RecordWalk w = ZV_TRY(RecordWalk::begin(layout, record));
  ZV_TRY(walk_fields(w, layout, UINT64_MAX,
                     [&](uint64_t i, FieldState state, unsigned width) -> RecordResult<void> {
                       const LayoutField& f = layout.fields[i];
                       const RowProjection::Entry& e = projection.entries[i];
                       bool wanted = e.requested && e.position < cells.size();
                       if (state == FieldState::Missing) return {};
                       if (state == FieldState::Null) {
                         if (wanted) cells[e.position] = FieldRead::null();
                         return {};
                       }
                       // Fields nobody asked for are still checked, so damage in them fails the
                       // row as well.
                       JsonValue v = ZV_TRY(
                           read_payload(w.reader(), f, width, wanted ? Mode::Decode : Mode::Check));
                       if (wanted) cells[e.position] = declared_read(f, i, std::move(v));
                       return {};
                     }));
  ZV_TRY(walk_extras(w, layout, [&](std::string_view key, RecordReader& r) -> RecordResult<void> {
    // The flag avoids comparing names for each extra when every requested name is declared.
    if (projection.undeclared_requested) {
      for (size_t c = 0; c < requested.size(); ++c) {
        if (requested[c] != key) continue;
        JsonValue v = ZV_TRY(decode_json_value(r, 1));
        cells[c] = v.is_null() ? FieldRead::null() : FieldRead::of(std::move(v));
        return {};
      }
    }
    // The value must be passed over even when unwanted, or the next key would be read from the
    // middle of it.
    return skip_json_value(r, 1);
  }));
  return w.reader().expect_end();
}

// Looks one name up among declared fields of any kind and then the extras. The rest of the record
// is checked along the way, and the result is returned only if the record is sound to its last
// byte.
RecordResult<FieldRead> read_text_fields(const Layout& layout, Bytes record,
                                         std::string_view name) {
  std::optional<uint64_t> target = declared_ordinal(layout, name);
  RecordWalk w = ZV_TRY(RecordWalk::begin(layout, record));
  FieldRead out = FieldRead::missing();
  ZV_TRY(walk_fields(w, layout, UINT64_MAX,
                     [&](uint64_t i, FieldState state, unsigned width) -> RecordResult<void> {
                       const LayoutField& f = layout.fields[i];
                       bool is_target = target && *target == i;
                       if (state == FieldState::Null && is_target) out = FieldRead::null();
                       if (state != FieldState::Present) return {};
                       JsonValue v = ZV_TRY(read_payload(w.reader(), f, width,
                                                         is_target ? Mode::Decode : Mode::Check));
                       if (is_target) out = declared_read(f, i, std::move(v));
                       return {};
                     }));
  ZV_TRY(walk_extras(w, layout, [&](std::string_view key, RecordReader& r) -> RecordResult<void> {
    // A declared name cannot occur in the extras, so with a target found every extra is just
    // passed over.
    if (target || key != name) return skip_json_value(r, 1);
    JsonValue v = ZV_TRY(decode_json_value(r, 1));
    out = v.is_null() ? FieldRead::null() : FieldRead::of(std::move(v));
    return {};
  }));
  ZV_TRY(w.reader().expect_end());
  return out;
}

namespace {

Error declared_read_error(const RecordError& e) {
  return Error::corrupt(kernel::str_cat("dense-v3 row: ", e.message()));
}

// The declared fields `targets` (ascending ordinals, a repeat allowed) in one walk up to the
// last, into out[0..targets.size()): targets decoded, the fields before them passed over.
Result<void> walk_declared(const Layout& layout, Bytes record, std::span<const uint64_t> targets,
                           std::span<FieldRead> out) {
  // The walk runs in a lambda so that each failed step leaves with a RecordError, turned into the
  // prefixed Corrupt error in one place below.
  auto walked = [&]() -> RecordResult<void> {
    RecordWalk w = ZV_TRY(RecordWalk::begin(layout, record));
    size_t next = 0;
    // Needs at least one target. The walk ends at the last one, so later fields, extras and
    // trailing bytes are not examined.
    return walk_fields(w, layout, targets.back(),
                       [&](uint64_t i, FieldState state, unsigned width) -> RecordResult<void> {
                         const LayoutField& f = layout.fields[i];
                         // next stays in range here: it passes the end only on the last target's
                         // ordinal, which is also the last field visited.
                         bool is_target = targets[next] == i;
                         FieldRead read = FieldRead::missing();
                         if (state == FieldState::Null) read = FieldRead::null();
                         if (state == FieldState::Present) {
                           JsonValue v = ZV_TRY(read_payload(
                               w.reader(), f, width, is_target ? Mode::Decode : Mode::Skip));
                           if (is_target) read = declared_read(f, i, std::move(v));
                         }
                         if (!is_target) return {};
                         // A repeated ordinal is filled from the single read: targets 2, 2, 5 set
                         // out[0] and out[1] at field 2 and out[2] at field 5.
                         for (; next < targets.size() && targets[next] == i; ++next)
                           out[next] = read;
                         return {};
                       });
  }();
  if (!walked) return std::unexpected(declared_read_error(walked.error()));
  return {};
}

}  // namespace

// A declared field is read by the short walk that stops at it. Any other name needs the full walk,
// because the extras come after all declared payloads; both paths report errors with the same
// prefix.
Result<FieldRead> read_declared_field(const Layout& layout, Bytes record, std::string_view name) {
  std::optional<uint64_t> target = declared_ordinal(layout, name);
  if (!target) {
    auto r = read_text_fields(layout, record, name);
    if (!r) return std::unexpected(declared_read_error(r.error()));
    return std::move(*r);
  }
  FieldRead out = FieldRead::missing();
  const uint64_t targets[] = {*target};
  ZV_TRY(walk_declared(layout, record, targets, std::span<FieldRead>(&out, 1)));
  return out;
}

// Reads several fields in one pass when their names follow layout order. False is not an error: it
// means these names do not fit the single pass, out is unchanged and the record was not read.
Result<bool> read_declared_fields(const Layout& layout, Bytes record,
                                  std::span<const std::string_view> names,
                                  std::vector<FieldRead>& out) {
  if (names.empty()) {
    out.clear();
    return true;
  }
  uint64_t targets[8];
  // The ordinals are kept in a fixed array on the stack, so more than eight names are declined.
  if (names.size() > std::size(targets)) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    std::optional<uint64_t> target = declared_ordinal(layout, names[i]);
    // Ordinals may repeat but not fall: 1, 4, 4 is accepted, while 4, 1 is declined because the
    // walk cannot go back.
    if (!target || (i > 0 && *target < targets[i - 1])) return false;
    targets[i] = *target;
  }
  out.resize(names.size());
  ZV_TRY(walk_declared(layout, record, std::span<const uint64_t>(targets, names.size()), out));
  return true;
}

RecordResult<TextFieldRead> project_record_fields(const Layout& layout, Bytes record,
                                                  std::string_view name) {
  std::optional<uint64_t> target;
  for (uint64_t i = 0; i < layout.fields.size(); ++i) {
    if (layout.fields[i].name == name && layout.fields[i].kind.code == Kind::Text) {
      target = i;
      break;
    }
  }
  // Decided by the layout alone, before the record is opened, so damage in the record is not
  // reported in this case.
  if (!target) return TextFieldRead{TextFieldRead::Kind::NotText, {}};
  RecordWalk w = ZV_TRY(RecordWalk::begin(layout, record));
  TextFieldRead out{TextFieldRead::Kind::Missing, {}};
  ZV_TRY(
      walk_fields(w, layout, UINT64_MAX,
                  [&](uint64_t i, FieldState state, unsigned width) -> RecordResult<void> {
                    const LayoutField& f = layout.fields[i];
                    if (i == *target) {
                      if (state == FieldState::Null)
                        out = TextFieldRead{TextFieldRead::Kind::Null, {}};
                      if (state != FieldState::Present) return {};
                      out = TextFieldRead{TextFieldRead::Kind::Text, ZV_TRY(w.reader().read_str())};
                      return {};
                    }
                    // Absent and null fields have no payload; the others are checked, so their
                    // damage is reported even though their values are not returned.
                    if (state != FieldState::Present) return {};
                    ZV_TRY(read_payload(w.reader(), f, width, Mode::Check));
                    return {};
                  }));
  ZV_TRY(walk_extras(w, layout, skip_member));
  ZV_TRY(w.reader().expect_end());
  return out;
}

// Answers whether the row holds a vector in the named field by returning its ordinal, without
// reading the sidecar. An undeclared, missing or null field gives nothing.
RecordResult<std::optional<uint64_t>> read_vector_field(const Layout& layout, Bytes record,
                                                        std::string_view name, uint64_t dimension) {
  ZV_TRY(validate_layout_fields(layout.fields));
  std::optional<uint64_t> target;
  // A kind or dimension mismatch is held back until the record has been read through, so a damaged
  // record is reported as damaged first.
  const char* pending = nullptr;
  if (std::optional<uint64_t> ordinal = declared_ordinal(layout, name)) {
    const Kind& kind = layout.fields[*ordinal].kind;
    if (kind.code != Kind::Vector) {
      pending = "historical vector field kind mismatch";
    } else if (kind.dimension != dimension) {
      pending = "historical vector dimension mismatch";
    } else {
      target = ordinal;
    }
  }
  RecordWalk w = ZV_TRY(RecordWalk::begin(layout, record));
  bool present = false;
  ZV_TRY(walk_fields(w, layout, UINT64_MAX,
                     [&](uint64_t i, FieldState state, unsigned width) -> RecordResult<void> {
                       if (target && *target == i && state == FieldState::Present) present = true;
                       if (state != FieldState::Present) return {};
                       ZV_TRY(read_payload(w.reader(), layout.fields[i], width, Mode::Check));
                       return {};
                     }));
  ZV_TRY(walk_extras(w, layout, skip_member));
  ZV_TRY(w.reader().expect_end());
  if (pending) return std::unexpected(RecordError(pending));
  // The target is returned only for a present field, the one state for which a sidecar is
  // expected.
  if (present) return target;
  return std::optional<uint64_t>{};
}

// Maps the record without building values: each field gets its state, int width (0 for other
// kinds) and the byte range of its payload, all checked on the way.
RecordResult<RecordSpans> locate_record_fields(const Layout& layout, Bytes record) {
  RecordWalk w = ZV_TRY(RecordWalk::begin(layout, record));
  RecordSpans spans;
  spans.has_extras = w.has_extras();
  spans.fields.reserve(layout.fields.size());
  ZV_TRY(walk_fields(w, layout, UINT64_MAX,
                     [&](uint64_t i, FieldState state, unsigned width) -> RecordResult<void> {
                       uint64_t begin = w.reader().position();
                       if (state == FieldState::Present)
                         ZV_TRY(read_payload(w.reader(), layout.fields[i], width, Mode::Check));
                       // A missing, null or vector field has an empty range, with begin equal to
                       // end.
                       spans.fields.push_back({state, width, begin, w.reader().position()});
                       return {};
                     }));
  // Taken right after the last payload; without extras this is the end of the record, as
  // expect_end confirms.
  spans.extras_begin = w.reader().position();
  ZV_TRY(walk_extras(w, layout, skip_member));
  ZV_TRY(w.reader().expect_end());
  return spans;
}

}  // namespace zorvial::engine
