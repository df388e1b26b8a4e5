// The shape of the graph, derived from the written edges: the distinct (context, edge type,
// destination collection, source collection) combinations of the primary edge records, found
// by a skip scan bounded in descents of the B-tree.
//
// Skip scan: the seek key starts at the tag 71; each pass (one descent) takes the first primary
// record at or after it, records its shape, and moves the seek key to
//   71 ord(src coll) ord(src seq) ord(context) ord(edge type) ord(dst coll + 1)
// the first key after every edge sharing that source entity, context, edge type and
// destination collection. So a pass is spent per distinct such combination, never per edge.
// (1) At most kEdgeShapeDescentCap passes run; when every one of them found an edge the scan is
//     capped, whether or not an edge remains after the last.
//
// Thread-safety: the handle's; reads the open transaction's view.
#pragma once

#include <compare>
#include <cstdint>
#include <set>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/graph/graph_records.h"

namespace zorvial::engine {

inline constexpr uint32_t kEdgeShapeDescentCap = 65536;

// Ordered field by field in this order: context, edge type, destination, source.
struct EdgeShape {
  uint64_t context = 0;
  uint64_t edge_type = 0;
  uint32_t destination = 0;  // collection id
  uint32_t source = 0;       // collection id
  auto operator<=>(const EdgeShape&) const = default;
};

struct EdgeShapeScan {
  std::set<EdgeShape> shapes;
  uint32_t descents = 0;  // the seeks made, the last one that found no edge included
  bool capped = false;    // (1): the shapes may be incomplete
};

// The skip scan over the primary edge records, each checked against `header` (the graph
// header read by the caller). Errors: Failed (poisoned handle), the cursor's Kernel /
// Unsupported; the key decoders' Corrupt texts (decode_edge_entity's, decode_ord_u64's,
// "graph edge id segment"); Corrupt "stored edge has unknown type/context identity" for an
// edge type of 0 or at or above the header's edge-type allocator, or a context at or above its
// context allocator.
[[nodiscard]] Result<EdgeShapeScan> scan_edge_shapes(Database& db, const GraphHeader& header);

}  // namespace zorvial::engine
