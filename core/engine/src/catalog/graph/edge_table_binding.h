// The byte form of an edge table's binding, the last optional section of its catalog
// descriptor (catalog/collections/catalog_descriptor.h). Integers big-endian:
//
//   version u8 (1)
//   reference count u8, then per reference: name length u8 (1..255), column name,
//     referenced collection id u32 (never 0)
//   key column count u8, then per key column: name length u8 (1..255), column name
//   declaration flag u8: 0, or 1 followed by
//     source end column (length u8 1..255, name), destination end column (the same),
//     edge type id u64 (never 0), property graph name (length u8 0..255, name)
//
// All texts are UTF-8. The writer checks the sizes only; the reader also refuses the zero ids.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/format/payload_cursor.h"
#include "core/engine/src/catalog/graph/graph_records.h"

namespace zorvial::engine {

// Appends the binding to `out`; on a refusal `out` is unchanged. Errors (InvalidInput): "an
// edge table names at most 255 references and key columns", "an edge table column name is
// 1..255 bytes" (every column name, both end columns included), "a property graph name is at
// most 255 bytes".
// REQUIRES: every text of the binding is valid UTF-8.
[[nodiscard]] Result<void> encode_edge_table_binding(const EdgeTableBinding& binding,
                                                     std::vector<uint8_t>& out);

// Reads one binding from the cursor. Errors: Unsupported "edge table tail version {}" (the
// version byte); Corrupt "empty edge table column name", "edge table references collection 0",
// "edge table binding flag", "edge table bound to edge type 0", the cursor's "catalog tail" and
// UTF-8 failure texts.
[[nodiscard]] Result<EdgeTableBinding> decode_edge_table_binding(PayloadCursor& cursor);

}  // namespace zorvial::engine
