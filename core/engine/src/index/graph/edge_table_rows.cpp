#include "engine/index/graph/edge_table_rows.h"

#include <algorithm>
#include <utility>

#include "engine/collections/collection_lookup.h"
#include "engine/collections/column_rules.h"
#include "engine/collections/external_keys.h"
#include "engine/collections/layout.h"
#include "engine/lib/json_text.h"
#include "engine/store/dense_v3/dense_record.h"
#include "kernel/base/str.h"

namespace zorvial::engine {

using kernel::str_cat;

namespace {

kernel::Bytes text_bytes(std::string_view text) {
  return kernel::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool is_end(const EdgeTableDescription& table, std::string_view column) {
  return column == table.source.column || column == table.destination.column;
}

}  // namespace

Result<EntityId> resolve_edge_endpoint(Database& db, const JsonValue& row,
                                       std::string_view table_name, std::string_view column,
                                       CollectionId references) {
  const JsonValue* value = row.find(column);
  if (value == nullptr || value->is_null())
    return std::unexpected(
        Error::constraint("23502", str_cat("null value in column `", column, "` of `", table_name,
                                           "`: an edge has two ends")));
  if (!value->is_string())
    return std::unexpected(Error::invalid_input(
        str_cat("`", column, "` names a row by its TEXT key, not ", to_json_text(*value))));
  std::string_view key = value->as_string();
  auto found = ZV_TRY(resolve_external_key(db, references, text_bytes(key), false, false));
  if (found) return found->entity;
  CatalogDescriptor referenced = ZV_TRY(catalog_entry(db, references));
  return std::unexpected(Error::constraint(
      "23503", str_cat("insert into `", table_name, "` violates its reference `", column,
                       "`: key (", key, ") is not present in `", referenced.name, "`")));
}

Result<void> edge_table_row_to_edge(Database& db, const EdgeTableDescription& table,
                                    std::string_view source_key, std::string_view destination_key,
                                    const JsonValue& properties) {
  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, table.collection));
  LayoutRef layout = ZV_TRY(load_layout(db, descriptor.layout_id));
  JsonValue row = properties;
  row.as_object().insert_or_assign(table.source.column, JsonValue(source_key));
  row.as_object().insert_or_assign(table.destination.column, JsonValue(destination_key));
  if (auto encoded = encode_record(*layout, row); !encoded)
    return std::unexpected(Error::invalid_input(str_cat(
        "an edge of `", table.name, "` does not fit its columns: ", encoded.error().display())));
  return {};
}

Result<PreparedEdge> prepare_edge_table_row(Database& db, const EdgeTableDescription& table,
                                            const JsonValue& row) {
  if (!row.is_object()) return std::unexpected(Error::invalid_input("an edge row is an object"));
  for (const JsonMember& member : row.as_object()) {
    if (std::find(table.columns.begin(), table.columns.end(), member.name) == table.columns.end())
      return std::unexpected(
          Error::invalid_input(str_cat("`", table.name, "` has no column `", member.name, "`")));
  }
  EntityId source = ZV_TRY(
      resolve_edge_endpoint(db, row, table.name, table.source.column, table.source.references));
  EntityId destination = ZV_TRY(resolve_edge_endpoint(db, row, table.name, table.destination.column,
                                                      table.destination.references));

  JsonObject members;
  for (const JsonMember& member : row.as_object()) {
    if (is_end(table, member.name) || member.value.is_null()) continue;
    members.insert_or_assign(member.name, member.value);
  }
  JsonValue properties(std::move(members));

  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, table.collection));
  if (!descriptor.column_rules.empty()) {
    if (auto applied = apply_column_rules(db, descriptor.column_rules, properties); !applied)
      return std::unexpected(not_null_sqlstate(std::move(applied).error()));
  }
  for (const std::string& column : table.key_columns) {
    if (is_end(table, column)) continue;
    const JsonValue* value = properties.find(column);
    if (value == nullptr || value->is_null())
      return std::unexpected(Error::constraint(
          "23502", str_cat("null value in key column `", column, "` of `", table.name, "`")));
  }
  ZV_TRY(edge_table_row_to_edge(db, table, row.find(table.source.column)->as_string(),
                                row.find(table.destination.column)->as_string(), properties));

  PreparedEdge prepared;
  prepared.edge = EdgeKey{source, GraphContextId{0}, table.edge_type, destination};
  prepared.properties = std::move(properties);
  return prepared;
}

}  // namespace zorvial::engine
