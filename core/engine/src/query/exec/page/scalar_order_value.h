// Scalar order values: the key a scalar index would hold for a row's field value, so that a
// row can be ranked by it as the index orders its keys, and the value decoded back from such a
// key (for scores and printed order values).
//
// Keys are the value part of the index's posting keys (keys/scalar_index_key.h): NULL
// (absent or null) is the one byte 0x00, below every other key. Nothing here charges the
// meter; the callers charge their reads.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The key `index` holds for a row whose field reads `field`: 0x00 for a missing or NULL field;
// otherwise the value through the index's expression (nothing from it: NULL), then
// scalar_value_key. Errors (Corrupt): "scalar index field is a historical vector", "indexed
// scalar row value: {the encoder's message}".
[[nodiscard]] Result<std::vector<uint8_t>> scalar_key_for_row_value(const IndexDescriptor& index,
                                                                    const FieldRead& field);

// The value of a key of `index`: null; a bool on a bool index; an integer in i64 range on an
// int index; a float on a real index (integers as their nearest f64); a string on a text
// index. Errors: decode_scalar_key_owned's; Corrupt "scalar order key has a suffix" (bytes
// after the key), "scalar integer order value" (an int index's number that is no i64),
// "scalar order value kind" (any other pairing).
[[nodiscard]] Result<JsonValue> order_value_from_key(const IndexDescriptor& index,
                                                     kernel::Bytes key);

// order_value_from_key as a score: null 0.0, false 0.0, true 1.0, an integer its nearest f64,
// a real itself. Errors: order_value_from_key's; Corrupt "score scalar is not numeric" for a
// text value.
[[nodiscard]] Result<double> score_value_from_key(const IndexDescriptor& index, kernel::Bytes key);

}  // namespace zorvial::engine
