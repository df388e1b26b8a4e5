// This folder: the byte encodings of stored records.
//   record_value.h: the record value codec (the byte cursor, varints, sized integers, the record
//     error); binary_json.h: binary JSON;
//   dense_record.h (this file): dense row records; row_reader.h: the row readers, over
//     row_handle.h, what they need of a database handle;
//   layout_descriptor.h: the stored layout record; geometry_blob.h: geometry blobs;
//     vector_sidecar.h: vector sidecar values; row_keys.h: row and sidecar keys;
//   index_value.h: the index entries that builds read from stored rows.
//
// The dense row record: one row of a typed collection, written against the collection's
// Layout as one B-tree value.
//
//   header          varint H = B + 2 X + 4 layout_id   (B: a bitmap follows; X: extras end
//                   the record)
//   field states    B = 1 only: ceil(n / 4) bytes; field i owns bits 2(i mod 4) and
//                   2(i mod 4) + 1 of byte i / 4: 0 missing, 1 NULL, 2 present (3 never)
//   width table     k >= 1 int fields: ceil(3k / 8) bytes; int field j owns bits 3j..3j+2
//                   (lowest first), its payload width minus 1 (0 when it has no payload)
//   payloads        per present field in declared order, by kind:
//                     text   varint length, UTF-8 bytes
//                     int    1..8 bytes big-endian two's complement, shortened
//                     real   f64 LE, finite
//                     bool   0x00 | 0x01
//                     json   binary JSON value (depth 0)
//                     geo    varint length, geometry blob
//                     point  x f64 LE, y f64 LE
//                     vector nothing (the values go to the row's vector sidecar)
//   extras          X = 1 only: binary JSON object (0x08, count, members ascending) of
//                   the members no declared field names; values at depth 1
//
// A valid record: (1) B = 0 means every declared field is present; (2) the width table is
// sized by all int fields of the layout, whatever their states; (3) extras keys ascend
// strictly and never name a declared field; (4) nothing follows the last part.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/records/record_value.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

enum class FieldState : uint8_t { Missing = 0, Null = 1, Present = 2, Invalid = 3 };

// One output of the encoder for the row writer to store under the row's sidecar key of the
// field: dimension x f32 LE.
struct VectorSidecarEntry {
  uint64_t ordinal = 0;
  std::vector<uint8_t> bytes;
};

struct EncodedRecord {
  std::vector<uint8_t> bytes;
  std::vector<VectorSidecarEntry> sidecars;  // in field order
};

// Encodes `document` (a JSON object) against `layout`; the first failure ends it and
// nothing is returned but the error. Errors: the field-list rules', "entity must be an
// object", "layout ID domain", "expected text", "expected signed integer", "expected
// finite real", "expected bool", "nesting limit", the geometry reader's texts, "expected
// point geometry", "expected vector array", "vector dimensions", "vector coordinate",
// "nonfinite vector".
[[nodiscard]] RecordResult<EncodedRecord> encode_record(const Layout& layout,
                                                        const JsonValue& document);

// Where the parts of one stored record lie (byte offsets into it): per declared field its
// state, its int width (0 for other kinds) and its payload [begin, end) (empty unless
// present); the extras from extras_begin to the end.
struct RecordSpans {
  struct Field {
    FieldState state = FieldState::Missing;
    unsigned width = 0;
    uint64_t begin = 0;
    uint64_t end = 0;
  };
  bool has_extras = false;
  std::vector<Field> fields;
  uint64_t extras_begin = 0;
};

// One declared field's new value for patch_record; JSON null makes it NULL.
struct FieldPatch {
  uint64_t ordinal = 0;
  const JsonValue* value = nullptr;
};

// The bytes encode_record gives for `record`'s document with the patched fields set, built
// from the stored bytes: the header, state bitmap and width table anew, the patched payloads
// encoded, every other payload and the extras copied. A stored record is the encoder's own
// output, so a copied part is what re-encoding its value would write. REQUIRES: `spans` was
// located in `record` under `layout`; patches ascend by ordinal, name distinct fields that are
// neither vector nor managed. Errors: the encoder's texts for a patched value.
[[nodiscard]] RecordResult<std::vector<uint8_t>> patch_record(const Layout& layout,
                                                              kernel::Bytes record,
                                                              const RecordSpans& spans,
                                                              std::span<const FieldPatch> patches);

// The layout id a record names (H >> 2). Corrupt "out of range integral type conversion
// attempted" when it does not fit in 32 bits; Corrupt with the reader's text when the header
// cannot be read.
[[nodiscard]] Result<uint32_t> record_layout_id(kernel::Bytes record);

// Bytes of the width table of a layout with `int_fields` int fields.
inline uint64_t width_table_size(uint64_t int_fields) { return (3 * int_fields + 7) / 8; }
inline uint64_t state_bitmap_size(uint64_t fields) { return (fields + 3) / 4; }

}  // namespace zorvial::engine
