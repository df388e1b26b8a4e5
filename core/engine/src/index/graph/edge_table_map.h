// The edge table map: which declared SQL edge table (edge_table_definition.h) each edge type
// belongs to. It is the only cached state of the edge tables, kept in the handle's slot
// (Database::edge_table_map) and emptied by every declaration attempt and by the catalog
// restore; the slot's own mutex lets the readers of one handle share it.
#pragma once

#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::engine {

// The edge table map, from the handle's slot or computed (and then kept) from the catalog;
// empty without the edge table feature. Errors: collection_names', resolve_collection's,
// catalog_entry's.
[[nodiscard]] Result<EdgeTableMap> scan_edge_table(Database& db);

// The edge tables that the property graph `graph` (byte for byte) declared, ascending.
// Errors: scan_edge_table's, catalog_entry's.
[[nodiscard]] Result<std::vector<CollectionId>> edge_table_lookup(Database& db,
                                                                  std::string_view graph);

}  // namespace zorvial::engine
