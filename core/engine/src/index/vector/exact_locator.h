// Exact vector locators: the records of an exact vector index, one per indexed row, naming the
// field whose sidecar holds the row's vector. The index stores no vector and no distance.
//
// Record:
//   key    's' (0x73), ord(index), ord(sequence)       (exact_locator_key; sequence never 0)
//   value  6 bytes, a VectorFieldRef: layout_id u32 big-endian (never 0), field_ordinal u16
//          big-endian; the layout the row was written under and the indexed column's position
//          in it, the same ordinal as the sidecar key's field part.
// The collection is not in the key: it is the index descriptor's. All locators of an index form
// one key range in ascending sequence order.
//
// (1) A locator is present exactly while its row holds a value in the indexed column; the row
//     writes keep it in step, the index build writes the locators of the rows already there.
// (2) A locator is trusted only once its layout still names a vector column of the indexed
//     name and dimension at its ordinal (check_exact_locator).
// Nothing here writes: a failure leaves the store unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// A decoded locator value.
struct VectorFieldRef {
  uint32_t layout_id = 0;
  uint16_t field_ordinal = 0;
};

// Corrupt "exact vector descriptor family/kind" unless the descriptor is an exact vector index
// over a vector column of 1..16384 lanes.
[[nodiscard]] Result<void> check_exact_vector_descriptor(const IndexDescriptor& descriptor);

// Errors (Corrupt): "exact vector locator length" for a value that is not 6 bytes, "exact vector
// locator layout" for layout_id 0.
[[nodiscard]] Result<VectorFieldRef> decode_exact_locator(kernel::Bytes value);

// The locator's field ordinal once the layout it names (load_layout) still has, at that
// ordinal, a vector column named `field` (byte for byte) of `dimension` lanes, and is itself
// that layout. Errors: decode_exact_locator's, load_layout's, Corrupt "exact vector locator
// field/layout mismatch".
[[nodiscard]] Result<uint64_t> check_exact_locator(Database& db, std::string_view field,
                                                   kernel::Bytes value, uint64_t dimension);

// The locator value of a row whose indexed field is at `ordinal` of layout `layout_id`, once
// its sidecar passes check_exact_vector_sidecar. Errors: check_exact_vector_sidecar's, Corrupt
// "vector field ordinal overflow".
[[nodiscard]] Result<std::vector<uint8_t>> exact_locator_value(uint32_t layout_id, uint64_t ordinal,
                                                               kernel::Bytes sidecar,
                                                               uint64_t dimension);

// The locator of one stored row (`record` its row record), read through the handle, or nothing
// when the row holds no value in the indexed column (or its layout lacks the column). Errors:
// check_exact_vector_descriptor's; the layout id's and load_layout's; InvalidInput with
// read_vector_field's message when it names a "historical vector field" of another kind,
// Corrupt with its message otherwise (a historical dimension mismatch, record damage); Failed
// when the handle is poisoned; the sidecar read's (Kernel / Unsupported); Corrupt "indexed
// vector sidecar is missing"; exact_locator_value's.
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> exact_locator_for_row(
    Database& db, const IndexDescriptor& descriptor, uint64_t sequence, CollectionId collection,
    kernel::Bytes record);

}  // namespace zorvial::engine
