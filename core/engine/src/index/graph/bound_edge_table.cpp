/*
 * Turns a collection id into a self-contained description of a declared edge table, then uses that
 * description to test whether an edge's properties would encode as a row. Binding walks from the
 * catalog descriptor to its declaration, matches both end columns to referenced collections and
 * loads the layout's columns. A successful bind implies a declaration, which edge_type()
 * dereferences unchecked. The row check works from the bound copy alone and stores nothing.
 */
#include "core/engine/src/index/graph/bound_edge_table.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/records/dense_record.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::str_cat;

bool BoundEdgeTable::has_column(std::string_view column) const {
  return column != kExternalKeyField &&
         std::any_of(columns.begin(), columns.end(),
                     [&](const LayoutField& field) { return field.name == column; });
}

Result<BoundEdgeTable> bind_edge_table_columns(Database& db, CollectionId table) {
  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, table));
  const std::string& name = descriptor.name;
  if (!descriptor.binding)
    return std::unexpected(Error::invalid_input(str_cat("`", name, "` is not an edge table")));
  const EdgeTableBinding& binding = *descriptor.binding;
  if (!binding.declaration)
    return std::unexpected(Error::invalid_input(str_cat(
        "`", name,
        "` is an edge table no property graph has declared yet, so neither end is the source: "
        "declare it with CREATE PROPERTY GRAPH ... EDGE TABLES (",
        name, " SOURCE KEY (...) ... DESTINATION KEY (...) ...)")));
  BoundEdgeTable bound;
  bound.source_column = binding.declaration->source;
  bound.destination_column = binding.declaration->destination;
  std::optional<CollectionId> source, destination;
  for (const EdgeTableBinding::Reference& reference : binding.references) {
    // The first reference naming a column wins. The two tests are independent, so one reference
    // fills both ends when source and destination are the same column.
    if (!source && reference.column == bound.source_column) source = reference.collection;
    if (!destination && reference.column == bound.destination_column)
      destination = reference.collection;
  }
  if (!source || !destination)
    return std::unexpected(
        Error::corrupt("edge table binding names a column it does not reference"));
  LayoutRef layout = ZV_TRY(load_layout(db, descriptor.layout_id));
  bound.name = name;
  bound.binding = binding;
  bound.columns = layout->fields;
  bound.layout_id = descriptor.layout_id;
  bound.table = table;
  bound.source_collection = *source;
  bound.destination_collection = *destination;
  // Moved last because `name` and `binding` refer into the descriptor; moving it sooner would
  // leave the copies above reading moved-from strings.
  bound.descriptor = std::move(descriptor);
  return bound;
}

Result<void> edge_table_row_to_edge(const BoundEdgeTable& table, const JsonValue& properties) {
  ZV_ASSERT(properties.is_object(), "an edge's properties are an object");
  JsonValue row = properties;
  JsonObject& members = row.as_object();
  // The placeholders replace any property of the same name, so the encoder sees these texts in the
  // end and key columns.
  members.insert_or_assign(table.source_column, JsonValue("s"));
  members.insert_or_assign(table.destination_column, JsonValue("d"));
  members.insert_or_assign(kExternalKeyField, JsonValue("k"));
  Layout layout{table.layout_id, table.columns};
  // Only success or failure matters here; the encoded bytes are dropped.
  if (auto encoded = encode_record(layout, row); !encoded)
    return std::unexpected(Error::invalid_input(str_cat(
        "an edge of `", table.name, "` does not fit its columns: ", encoded.error().display())));
  return {};
}

}  // namespace zorvial::engine
