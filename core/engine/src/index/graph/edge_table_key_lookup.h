// The PRIMARY KEY lookup of a declared SQL edge table: the stored edge whose key columns equal
// a row's, by which an INSERT finds a row whose key exists. A key always names an end (its
// declaration guarantees it, edge_table_definition.h), so the lookup reads the edges at that
// end only; a key of exactly the two ends is one point read of the pair's edge.
#pragma once

#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/graph/bound_edge_table.h"
#include "core/engine/src/index/graph/edge_table_reads.h"
#include "core/engine/src/json/json.h"

namespace zorvial::engine {

// The stored edge whose PRIMARY KEY columns equal the row's (ends by entity, the other key
// columns as properties under JSON equality; both absent counts as equal), or none; none at
// once for a table without key. A key of exactly the two ends reads the pair's primary record
// without edge id (such a table's edges carry none); any other reads at the source when the key
// names it, else at the destination. Errors: read_edges_at_end's, or the point read's and
// decode_edge_properties'.
[[nodiscard]] Result<std::optional<EdgeWithProperties>> find_edge_by_key_columns(
    Database& db, const BoundEdgeTable& table, const EdgeKey& row, const JsonValue& values);

}  // namespace zorvial::engine
