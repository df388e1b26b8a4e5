/*
 * Turns the graph's stored records into rows for two catalog listings, one of contexts and one of
 * edge shapes. Both functions test the graph feature bit first, then read the header and the name
 * dictionary, and leave with the converted error at the first step that fails. Edge shapes carry
 * only numeric ids, so names are resolved through lookup tables built once per call, with a
 * readable fallback for an id that has no name.
 */
#include "lang/src/virtual/graph_catalog_rows.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/index/graph/edge_shapes.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/graph_names.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang {

namespace {

constexpr const char* kBaseGraphName = "(base graph)";

// Bridges the engine's error type to the language layer's, so that ZV_TRY can be used on engine
// calls here. The value is moved out, so a large result such as the name dictionary is not copied.
template <class T>
QlResult<T> graph_catalog_step(engine::Result<T> result) {
  if (!result) return std::unexpected(sql_error_from_engine(std::move(result.error())));
  return std::move(*result);
}

bool has_graph_feature(engine::Database& db) {
  return (db.feature_word() & engine::feature::kGraph) != 0;
}

// The name of each id in `entries`, else `fallback` + " " + the id.
class GraphNameIndex {
 public:
  explicit GraphNameIndex(const std::vector<engine::GraphNameEntry>& entries) {
    // emplace keeps the first name if an id occurs twice.
    for (const engine::GraphNameEntry& entry : entries) names_.emplace(entry.id, entry.name);
  }
  std::string name_of(uint64_t id, const char* fallback) const {
    // With no entry for id 7 and the fallback "type", the answer is "type 7", so an unnamed id
    // still gives a row instead of an error.
    auto found = names_.find(id);
    return found != names_.end() ? found->second : std::string(fallback) + " " + std::to_string(id);
  }

 private:
  std::unordered_map<uint64_t, std::string> names_;
};

}  // namespace

QlResult<CatalogRowList> db_contexts_rows(engine::Database& db) {
  CatalogRowList rows;
  // The base graph has no dictionary entry to rely on, so its row is written by hand with id 0,
  // the same id db_edges_rows tests for.
  rows.push_back({RowValue::text(kBaseGraphName), RowValue::integer(0)});
  if (!has_graph_feature(db)) return rows;
  // The header's value is not used; the read is made so that a header error fails the listing
  // before the names are read.
  ZV_TRY(graph_catalog_step(engine::read_graph_header(db)));
  engine::GraphNames names = ZV_TRY(graph_catalog_step(engine::read_graph_names(db)));
  for (engine::GraphNameEntry& context : names.contexts)
    rows.push_back({RowValue::text(std::move(context.name)),
                    RowValue::integer(static_cast<int64_t>(context.id))});
  return rows;
}

QlResult<CatalogRowList> db_edges_rows(engine::Database& db, const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  if (!has_graph_feature(db)) return rows;
  engine::GraphHeader header = ZV_TRY(graph_catalog_step(engine::read_graph_header(db)));
  engine::GraphNames names = ZV_TRY(graph_catalog_step(engine::read_graph_names(db)));
  engine::EdgeShapeScan scan = ZV_TRY(graph_catalog_step(engine::scan_edge_shapes(db, header)));
  // Checked before a row is built, since a capped scan holds only part of the shapes.
  if (scan.capped)
    return std::unexpected(QlError::unsupported(
        "db_edges stopped at " + std::to_string(engine::kEdgeShapeDescentCap) +
        " descents of the edge keyspace with " + std::to_string(scan.shapes.size()) +
        " shape(s) found: the graph shape is DERIVED from written edges (GRAPH_CONTRACT 2.5), "
        "and a listing cut at that cap is refused rather than answered short"));
  GraphNameIndex edge_types(names.edge_types);
  GraphNameIndex contexts(names.contexts);
  // Keyed by collection id, because a shape stores its source and destination as ids; a collection
  // not in the snapshot shows as, say, "collection 12".
  std::unordered_map<uint32_t, std::string> tables;
  for (const CatalogTable& table : snapshot.tables)
    tables.emplace(table.id.value, table_display_name(table));
  auto table_name = [&tables](uint32_t id) {
    auto found = tables.find(id);
    return found != tables.end() ? found->second : "collection " + std::to_string(id);
  };
  for (const engine::EdgeShape& shape : scan.shapes)
    rows.push_back({
        RowValue::text(edge_types.name_of(shape.edge_type, "type")),
        RowValue::text(table_name(shape.source)),
        RowValue::text(table_name(shape.destination)),
        RowValue::text(shape.context == 0 ? std::string(kBaseGraphName)
                                          : contexts.name_of(shape.context, "context")),
    });
  return rows;
}

}  // namespace zorvial::lang
