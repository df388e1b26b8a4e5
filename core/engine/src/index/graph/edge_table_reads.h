// Reads of a declared SQL edge table (bound_edge_table.h): the edges of its type in the base
// graph context 0 at one end of a row, and the edges a WHERE filter selects. They read the
// graph's records as the statement's transaction sees them, run on the statement's thread and
// write nothing.
//
// Invariant: reads never truncate. Past kMaxEdgeTableRead edges at one end, or as many matches
// of a filter, the read is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/graph/bound_edge_table.h"
#include "core/engine/src/json/json.h"

namespace zorvial::engine {

inline constexpr size_t kMaxEdgeTableRead = 65536;

// One edge read at one end, with its decoded property object.
struct EdgeWithProperties {
  EdgeKey edge;
  EntityId far;  // the end that is not the entity read
  uint64_t edge_id = 0;
  JsonValue properties;
};

// Every edge of the table's type in the base context at one end of `entity` (direction 0:
// leaving it, 1: arriving), by far entity, then edge id. Incoming edges take their properties
// from their primary records. Errors: the cursor's; InvalidInput "more than 65536 edges of
// `{t}` at one end: the read is complete or it is an error"; Corrupt "an edge's primary posting
// is missing"; decode_edge_key's and decode_edge_properties'.
[[nodiscard]] Result<std::vector<EdgeWithProperties>> read_edges_at_end(Database& db,
                                                                        const BoundEdgeTable& table,
                                                                        EntityId entity,
                                                                        uint8_t direction);

// The edges a WHERE filter (a JSON object of column -> value) selects, in read order. Errors:
// InvalidInput "an edge filter is an object", "`{t}` has no column `{m}`", "`{c}` names a row by
// its TEXT key, not {json}", "a WHERE on `{t}` must name `{s}` or `{d}`: ...", "more than 65536
// edges of `{t}` match: the read is complete or it is an error"; resolve_external_key's;
// read_edges_at_end's. An end named by a key of no row selects nothing.
[[nodiscard]] Result<std::vector<EdgeWithProperties>> parse_edge_filter(Database& db,
                                                                        const BoundEdgeTable& table,
                                                                        const JsonValue& filter);

}  // namespace zorvial::engine
