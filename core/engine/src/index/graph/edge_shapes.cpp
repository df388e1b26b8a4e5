/*
 * Collects the distinct edge shapes by seeking from one group of primary edge records to the next.
 * Each pass opens a new cursor, decodes and checks the first key found, stores its shape in a set
 * and builds the next seek key from it, until no primary record is left or the descent cap is
 * reached.
 */
#include "core/engine/src/index/graph/edge_shapes.h"

#include <optional>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// The edge a primary record key names. Unlike decode_edge_key an edge type of 0 is let
// through, so that the identity check reports it with the other unknown identities.
Result<EdgeKey> decode_primary_key(Bytes key) {
  // Starts behind the tag byte; the calls must follow the field order of the key.
  size_t position = 1;
  EdgeKey edge;
  edge.source = ZV_TRY(decode_edge_entity(key, position));
  edge.context = GraphContextId{ZV_TRY(decode_ord_u64(key, position))};
  edge.edge_type = EdgeTypeId{ZV_TRY(decode_ord_u64(key, position))};
  edge.destination = ZV_TRY(decode_edge_entity(key, position));
  ZV_TRY(decode_edge_id_segment(key, position));
  return edge;
}

}  // namespace

Result<EdgeShapeScan> scan_edge_shapes(Database& db, const GraphHeader& header) {
  EdgeShapeScan scan;
  Key seek{kPrimaryEdgeTag};
  while (scan.descents < kEdgeShapeDescentCap) {
    ++scan.descents;
    TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(seek.data(), seek.size())));
    auto entry = ZV_TRY(cursor.peek());
    if (!entry || entry->key.empty() || entry->key[0] != kPrimaryEdgeTag) return scan;
    EdgeKey edge = ZV_TRY(decode_primary_key(entry->key));
    if (edge.edge_type.value == 0 || edge.edge_type.value >= header.edge_type_allocator ||
        edge.context.value >= header.context_allocator)
      return std::unexpected(Error::corrupt("stored edge has unknown type/context identity"));
    scan.shapes.insert(EdgeShape{edge.context.value, edge.edge_type.value,
                                 edge.destination.collection.value, edge.source.collection.value});
    seek = edge_prefix_key(kPrimaryEdgeTag, edge.source, edge.context, edge.edge_type);
    // Destination collection 7 makes the seek key end in 8. The sum is taken in 64 bits, as
    // 4294967295 + 1 would otherwise wrap to 0 and find the same group again.
    push_ord_u64(seek, uint64_t{edge.destination.collection.value} + 1);
  }
  scan.capped = true;
  return scan;
}

}  // namespace zorvial::engine
