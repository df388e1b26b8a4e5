// The edge writes that the graph's link paths and the edge-table writes call once they have
// validated an edge: the primary and reverse records of a new edge without an id, the primary
// record of an existing edge with new properties, and the edge's two endpoint keys.
//
// Records (keys: catalog/format/catalog_keys.h; values: catalog/graph/edge_codec.h): the
// primary record 0x71 (source first) holds the encoded properties, the reverse record 0x72
// (destination first) is empty; an edge without an id has no id segment in either key.
// Endpoint keys 0x7E (context, edge type, direction, entity) are empty records.
//
// The transaction's endpoint-key set (Database::endpoint_keys) holds the endpoint keys this
// transaction has put, at most kMaxCachedEndpointKeys: (1) a key in the set is not put again;
// (2) a key outside the set is read first and put only when absent, and a full set stays as it
// is;
// (3) the commit flush empties it and retire_endpoint_keys removes the keys it deletes.
//
// Every put runs as writer_put does. A refusal of the writer check before the first put leaves
// the transaction as it was; a failure from the first put on poisons the handle, so the
// transaction can only be rolled back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr size_t kMaxCachedEndpointKeys = 8192;

// Puts the primary record (value `properties`) and then the empty reverse record of an edge
// without an id, replacing records under the same keys. Errors: Failed (poisoned), ReadOnly,
// Kernel (StorePoisoned, ReadOnly without page WAL, the checkpoint's or put's failure),
// Unsupported (a kernel UnsupportedFormat).
[[nodiscard]] Result<void> write_edge_records(Database& db, const EdgeKey& edge,
                                              kernel::Bytes properties);

// Replaces the primary record of the edge with `edge_id` by `properties`; the reverse record
// is untouched. True on success. Errors as write_edge_records.
[[nodiscard]] Result<bool> write_edge_record(Database& db, const EdgeKey& edge, uint64_t edge_id,
                                             kernel::Bytes properties);

// Puts the source end's (direction 0) and then the destination end's (direction 1) endpoint
// key unless the endpoint-key set holds it or it is stored; a self-loop has two keys. Errors as
// write_edge_records, and the reads'.
[[nodiscard]] Result<void> write_endpoint_keys(Database& db, const EdgeKey& edge);

}  // namespace zorvial::engine
