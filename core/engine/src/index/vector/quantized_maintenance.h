// The entries of a quantized vector index as its build and the row writes derive them.
//
// (1) Invariant kept by every writer: for each row with a value in the indexed column, the
//     value under quantized_entry_key(index, sequence) equals
//     quantize_sidecar(encode_vector_field_ref(layout id, ordinal), the row's sidecar,
//     dimension), where layout id and ordinal name the column in the row's current layout;
//     rows without a value have no entry. The exact rerank checks it for every row it returns.
// (2) The build writes quantized_entry_for_row of every row that existed before the index; the
//     row writer writes current_quantized_entry of every row it puts and deletes the entry of
//     every row it deletes; the drop removes the range quantized_entry_prefix(index).
//
// Nothing here writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/engine/src/schema/layout.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class Database;

// True when the text contains "historical vector field" (a read of a row whose layout has a
// column of the indexed name under another kind).
bool message_mentions_historical_vector_field(std::string_view message);

// The entry of one stored row (the build's per-row step), or nothing when the row holds no
// value in the indexed column. Errors: Corrupt "quantized vector descriptor family/kind";
// record_layout_id's and load_layout's; the column read's message as InvalidInput when it
// mentions "historical vector field", else as Corrupt; Failed when the handle is poisoned;
// the sidecar lookup's kernel errors; Corrupt "indexed vector sidecar is missing";
// encode_vector_field_ref's and quantize_sidecar's.
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> quantized_entry_for_row(
    Database& db, const IndexDescriptor& d, uint64_t sequence, CollectionId collection,
    kernel::Bytes record);

// The ordinal of a vector index's column in the layout a row is written under. Errors
// (Corrupt): "current indexed vector field is absent" when the layout has no column of the
// index's field name, "current indexed vector field changed kind" when it is not a vector of
// the index's dimension.
[[nodiscard]] Result<uint64_t> current_indexed_vector_ordinal(const Layout& layout,
                                                              const IndexDescriptor& d);

// The entry a row written under `layout` with `sidecars` must have (1), or nothing when it has
// no sidecar for the indexed column. Errors: check_quantized_vector_descriptor's,
// current_indexed_vector_ordinal's, encode_vector_field_ref's, quantize_sidecar's.
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> current_quantized_entry(
    const IndexDescriptor& d, const Layout& layout, std::span<const VectorSidecarEntry> sidecars);

}  // namespace zorvial::engine
