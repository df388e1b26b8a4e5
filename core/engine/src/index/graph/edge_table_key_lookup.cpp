/*
 * Finds the stored edge that has the same PRIMARY KEY as a given row. A key of exactly the two
 * ends is answered by one point read; any other key reads the edges at one end through
 * read_edges_at_end and compares the remaining key columns one by one. Nothing is written, and a
 * missing match is an empty optional, not an error.
 */
#include "core/engine/src/index/graph/edge_table_key_lookup.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"

namespace zorvial::engine {

namespace {

// The edge without id between the row's two ends, read by its primary record's key: a table
// keyed by exactly its two ends stores one such edge per pair, so one point read answers what
// a walk of the source's edges would.
Result<std::optional<EdgeWithProperties>> find_edge_by_ends(Database& db,
                                                            const BoundEdgeTable& table,
                                                            const EdgeKey& row) {
  EdgeWithProperties edge;
  edge.edge = EdgeKey{row.source, GraphContextId{0}, table.edge_type(), row.destination};
  edge.far = row.destination;
  auto found = ZV_TRY(tx_get(db, kernel::Bytes(edge_record_key(kPrimaryEdgeTag, edge.edge, 0))));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  // Two layers: the outer result is a failed read, the inner optional a pair without an edge.
  if (!*found) return std::nullopt;
  edge.properties = ZV_TRY(decode_edge_properties(kernel::Bytes(**found)));
  return edge;
}

}  // namespace

Result<std::optional<EdgeWithProperties>> find_edge_by_key_columns(Database& db,
                                                                   const BoundEdgeTable& table,
                                                                   const EdgeKey& row,
                                                                   const JsonValue& values) {
  const std::vector<std::string>& key = table.binding.key;
  if (key.empty()) return std::nullopt;
  auto in_key = [&](const std::string& column) {
    return std::find(key.begin(), key.end(), column) != key.end();
  };
  const bool keyed_by_source = in_key(table.source_column);
  const bool keyed_by_destination = in_key(table.destination_column);
  // The key {src, dst} takes the point read. The key {src, dst, year} does not, since several
  // edges may join the pair; it reads at the source and filters.
  if (keyed_by_source && keyed_by_destination && key.size() == 2)
    return find_edge_by_ends(db, table, row);
  // The anchor: the source when the key fixes it, else the destination.
  std::vector<EdgeWithProperties> edges;
  if (keyed_by_source) {
    edges = ZV_TRY(read_edges_at_end(db, table, row.source, kSourceEnd));
  } else {
    edges = ZV_TRY(read_edges_at_end(db, table, row.destination, kDestinationEnd));
  }
  // Properties that are not an object count as having no members, so their key columns are absent.
  auto member = [](const JsonValue& object, std::string_view name) -> const JsonValue* {
    return object.is_object() ? object.find(name) : nullptr;
  };
  for (EdgeWithProperties& edge : edges) {
    // The anchored end matches already; these tests matter for the other end when the key names
    // both. With the key {src, year} the destination is not compared, so an edge to another row
    // still matches.
    if (keyed_by_source && edge.edge.source != row.source) continue;
    if (keyed_by_destination && edge.edge.destination != row.destination) continue;
    bool equal = true;
    for (const std::string& column : key) {
      // Ends are compared as entities above and are not looked up among the properties.
      if (table.is_end(column)) continue;
      const JsonValue* stored = member(edge.properties, column);
      const JsonValue* given = member(values, column);
      // A column absent on one side only makes the keys differ.
      equal = (stored == nullptr && given == nullptr) ||
              (stored != nullptr && given != nullptr && *stored == *given);
      if (!equal) break;
    }
    if (equal) return std::move(edge);
  }
  return std::nullopt;
}

}  // namespace zorvial::engine
