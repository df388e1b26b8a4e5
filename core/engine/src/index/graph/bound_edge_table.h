// A declared SQL edge table (edge_table_definition.h) as reads and writes see it: its edge
// type, its end columns with the collections they reference, and its columns. Binding reads
// the table's catalog entry and layout on every call; the result is a copy, which later catalog
// changes leave as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/graph/graph_records.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

// A declared edge table; every field is a copy.
struct BoundEdgeTable {
  std::string name;
  CatalogDescriptor descriptor;
  EdgeTableBinding binding;  // with its declaration
  std::string source_column;
  std::string destination_column;
  std::vector<LayoutField> columns;  // the layout's fields, "__z7_key" first
  uint32_t layout_id = 0;
  CollectionId table;
  CollectionId source_collection;
  CollectionId destination_collection;

  EdgeTypeId edge_type() const { return binding.declaration->edge_type; }
  // A column of the table a row or filter may name (the managed key member is none).
  bool has_column(std::string_view column) const;
  bool is_end(std::string_view column) const {
    return column == source_column || column == destination_column;
  }
};

// Errors: catalog_entry's; InvalidInput "`{t}` is not an edge table", "`{t}` is an edge table
// no property graph has declared yet, so neither end is the source: declare it with CREATE
// PROPERTY GRAPH ... EDGE TABLES ({t} SOURCE KEY (...) ... DESTINATION KEY (...) ...)"; Corrupt
// "edge table binding names a column it does not reference"; load_layout's.
[[nodiscard]] Result<BoundEdgeTable> bind_edge_table_columns(Database& db, CollectionId table);

// Checks that `properties` (an object) fits the table's columns, taken as a row whose end
// columns and managed key hold placeholder texts. Error: InvalidInput "an edge of `{t}` does
// not fit its columns: {the record encoder's text}". REQUIRES: properties is an object.
[[nodiscard]] Result<void> edge_table_row_to_edge(const BoundEdgeTable& table,
                                                  const JsonValue& properties);

}  // namespace zorvial::engine
