// Removal of a tuple's edges (all parallel edges of one source, context, type and destination,
// whatever their ids), the check that one stored edge is whole, and the edge counts.
//
// unlink_edges reads the tuple's primary and reverse runs, checks them against each other and
// every edge's pair of records, and only then deletes; every refusal and every damage report
// comes before the first delete and leaves the store as it was. The deletion goes through
// delete_edges (graph_cascade.h), the same removal as the row-delete cascade, so an end's
// endpoint key disappears exactly when its last edge of that type and context does. A failure
// during deletion poisons the handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::engine {

inline constexpr size_t kMaxUnlinkParallelEdges = 65536;

// Removes the base-context edges of the type named `edge_type_name` from `source` to
// `destination`; false when the name or the tuple has none (an unknown name is not created).
// Errors: Failed, ReadOnly; the name length error; read_graph_header's; read_graph_name's;
// unlink_edges'.
[[nodiscard]] Result<bool> unlink(Database& db, EntityId source, std::string_view edge_type_name,
                                  EntityId destination);

// Removes every edge of the tuple; false when it has none. Errors: Failed, ReadOnly;
// read_graph_header's; InvalidInput "unknown edge type identity", "unknown graph context
// identity", "more than 65536 parallel edges share this tuple; delete them by id"; the
// cursors'; the integer reader's texts and Corrupt "graph edge id segment"; Corrupt "reverse
// edge without authoritative primary", "missing/nonempty reverse edge marker";
// check_reverse_edge's; then delete_edges' (Corrupt "edge disappeared during delete").
[[nodiscard]] Result<bool> unlink_edges(Database& db, const EdgeKey& edge);

// Whether the edge (tuple and id) is stored whole; reads only. Errors: Failed (poisoned), the
// lookups', decode_edge_properties', Corrupt "reverse edge without authoritative primary",
// "missing/nonempty reverse edge marker".
[[nodiscard]] Result<bool> check_reverse_edge(Database& db, const EdgeKey& edge, uint64_t edge_id);

// The number of primary edge records: every edge of every context, parallel ones included.
// Costs one step per edge. Errors: Failed, the cursor's.
[[nodiscard]] Result<uint64_t> count_edges(Database& db);

// Whether the database holds any edge: one seek, for callers that only need to know that.
// Errors as count_edges.
[[nodiscard]] Result<bool> has_edge(Database& db);

}  // namespace zorvial::engine
