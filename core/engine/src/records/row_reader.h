// Readers of dense row records: each turns a record (format in dense_record.h) back into
// values for one kind of caller.
//
// Readers handed a Layout refuse a record of another layout ("wrong layout"); the callers
// look the record's own layout up first (record_layout_id). decode_record_json loads the
// layout itself, so it reads records of every layout a collection ever had.
//
// Every reader walks the record the same way: header, field states, width table, then the
// declared fields in order with a running int-field counter, then the extras, then the end.
// A present payload is skipped (by its length, only before read_declared_field's target),
// checked (text UTF-8, real and point finite, bool 0 or 1, geometry blob readable with
// finite coordinates, json by the validating skip) or decoded. The readers keep no state
// and borrow the record; any number may run at once.
//
// A decode error is a message (RecordError): decode_record_json answers it as Corrupt with
// the message, read_declared_field as Corrupt "dense-v3 row: {message}"; the callers of the
// other readers choose the kind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/json/json_text_buffer.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/record_value.h"
#include "core/engine/src/records/row_handle.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

// One member as a reader found it: a JSON value, Missing (state 0, or an undeclared name
// absent from the extras), Null (state 1, or an extras member holding JSON null), or Vector
// (a present vector field, values not read).
struct FieldRead {
  enum class Kind : uint8_t { Value, Missing, Null, Vector };
  Kind kind = Kind::Missing;
  JsonValue value;         // Value only
  uint64_t ordinal = 0;    // Vector only
  uint64_t dimension = 0;  // Vector only

  static FieldRead of(JsonValue v) { return FieldRead{Kind::Value, std::move(v), 0, 0}; }
  static FieldRead missing() { return FieldRead{}; }
  static FieldRead null() { return FieldRead{Kind::Null, {}, 0, 0}; }
  static FieldRead vector(uint64_t ordinal, uint64_t dimension) {
    return FieldRead{Kind::Vector, {}, ordinal, dimension};
  }
  bool operator==(const FieldRead&) const = default;
};

// One declared text field, borrowed from the record bytes.
struct TextFieldRead {
  enum class Kind : uint8_t { Text, Null, Missing, NotText };
  Kind kind = Kind::Missing;
  std::string_view text;  // Text only
  bool operator==(const TextFieldRead&) const = default;
};

struct DecodedRow {
  std::string external_key;
  JsonValue document;  // an object, without "__z7_key"
  EntityId entity;
};

// Per layout: one entry per declared field in declared order (requested, output position
// below the number of requested columns), and whether some requested names are undeclared.
struct RowProjection {
  struct Entry {
    bool requested = false;
    uint64_t position = 0;
  };
  std::vector<Entry> entries;
  bool undeclared_requested = false;
};

// A raw vector sidecar kept by a row rewrite.
struct RawSidecar {
  uint64_t ordinal = 0;
  std::vector<uint8_t> bytes;
};

// The whole row: loads the record's layout through the handle (its errors unchanged), checks
// and decodes every part, reads one sidecar per present vector field ("missing vector
// sidecar"; a kernel Corrupt or CorruptWal as Corrupt with its text, every other kernel error
// unchanged as Kernel) and, with `with_vectors`, adds it as an array of numbers ("vector byte
// length", "nonfinite vector" otherwise checked only). When `sidecars` is given each raw
// sidecar is appended to it. The member "__z7_key" becomes the external key ("missing external
// key" when absent or not a string). All decode messages are Corrupt.
[[nodiscard]] Result<DecodedRow> decode_record_json(RowHandle& handle, EntityId entity,
                                                    kernel::Bytes record,
                                                    std::vector<RawSidecar>* sidecars,
                                                    bool with_vectors);

// Writes row documents as JSON text straight from their records, without building values;
// keeps its scratch buffers (and the last layout it checked) from one row to the next. One
// thread at a time.
class RecordTextWriter {
 public:
  // Appends to `out` exactly the compact JSON text (json_text.h) of decode_record_json's
  // document (with vectors) with the member `key_member` set to the external key as a string
  // (replacing a stored member of that name), and answers the external key: borrowed from
  // `record` or from this writer, valid until the next call. Checks everything
  // decode_record_json checks, in the same order, with the same errors; `out` is written only
  // once the whole row is known good, so after an error it is as it was.
  [[nodiscard]] Result<std::string_view> append(RowHandle& handle, EntityId entity,
                                                kernel::Bytes record, std::string_view key_member,
                                                std::string& out);

 private:
  // One member's value text, values_[begin, end).
  struct Member {
    std::string_view name;
    size_t begin = 0;
    size_t end = 0;
  };
  // Walks the record: the declared fields' texts into values_ with their members, the vector
  // ordinals and the external key noted, and the extras written into row_ as they come
  // (streaming_) or kept beside the declared members.
  [[nodiscard]] RecordResult<void> read_members(const Layout& layout, kernel::Bytes record);
  void note_key(const JsonValue& value);
  void sort_members();
  // Writes into row_, in name order, the members_ not yet written and the key member while
  // their names lie before `bound` (all of them without one).
  void write_through(std::optional<std::string_view> bound);
  void write_name(std::string_view name);

  LayoutRef checked_layout_;   // the last layout validate_layout_fields passed
  bool declares_key_ = false;  // whether checked_layout_ declares the external key field
  JsonTextBuffer values_;
  JsonTextBuffer row_;  // the row's text while it is written
  std::vector<Member> members_;
  size_t next_member_ = 0;  // members_ before it are written
  std::vector<uint64_t> vector_ordinals_;
  std::optional<std::string_view> key_;
  std::string key_copy_;  // the key when the record holds it as a JSON value
  std::string_view key_member_;
  bool key_written_ = false;
  bool streaming_ = false;
};

// The whole record as a JSON document (members ascending by name, "__z7_key" kept), checked
// throughout, without sidecars: present vector fields add no member and their ordinals are
// appended to `vector_ordinals` when given.
[[nodiscard]] RecordResult<JsonValue> decode_record_document(
    const Layout& layout, kernel::Bytes record, std::vector<uint64_t>* vector_ordinals);

// One output cell per requested column (cells is cleared and refilled): declared requested
// fields by the projection, undeclared ones from the extras when the projection says some
// are requested (the first column of a name wins). Every part is checked. Errors: "projection
// plan does not match this layout" and the walk's messages.
[[nodiscard]] RecordResult<void> decode_record_row(const Layout& layout, kernel::Bytes record,
                                                   std::span<const std::string> requested,
                                                   const RowProjection& projection,
                                                   std::vector<FieldRead>& cells);

// One declared member, reading only up to it (earlier payloads skipped by length; later
// bytes never read). An undeclared name is answered by read_text_fields. Errors: Corrupt
// "dense-v3 row: {message}".
[[nodiscard]] Result<FieldRead> read_declared_field(const Layout& layout, kernel::Bytes record,
                                                    std::string_view name);

// The declared members `names` in one walk up to the last of them, each read as
// read_declared_field reads it, into `out` (one per name). Answers false, with `out` untouched,
// when a name is not declared, more than eight are asked, or the names do not follow the
// layout's order (a repeated name may follow itself): one walk then could meet damage in
// another order than one read per name. Errors: read_declared_field's (`out` then unspecified).
[[nodiscard]] Result<bool> read_declared_fields(const Layout& layout, kernel::Bytes record,
                                                std::span<const std::string_view> names,
                                                std::vector<FieldRead>& out);

// One member, declared or in the extras, after checking the whole record.
[[nodiscard]] RecordResult<FieldRead> read_text_fields(const Layout& layout, kernel::Bytes record,
                                                       std::string_view name);

// One declared text field, borrowed; NotText, without reading the record, when the layout
// has no text field of that name.
[[nodiscard]] RecordResult<TextFieldRead> project_record_fields(const Layout& layout,
                                                                kernel::Bytes record,
                                                                std::string_view name);

// The declared ordinal of a vector field of `dimension` when the row holds it; nothing when
// it is missing, NULL or undeclared. A walk error wins over "historical vector dimension
// mismatch" and "historical vector field kind mismatch". Never reads a sidecar.
[[nodiscard]] RecordResult<std::optional<uint64_t>> read_vector_field(const Layout& layout,
                                                                      kernel::Bytes record,
                                                                      std::string_view name,
                                                                      uint64_t dimension);

// Where each part of the record lies, every part checked as decode_record_document checks it
// (the layout id, each payload, the extras, nothing after them) but no value built.
[[nodiscard]] RecordResult<RecordSpans> locate_record_fields(const Layout& layout,
                                                             kernel::Bytes record);

}  // namespace zorvial::engine
