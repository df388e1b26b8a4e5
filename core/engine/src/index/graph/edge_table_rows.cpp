/*
 * Turns one JSON row into the edge that the statement then writes, or into a refusal. The public
 * overloads are thin entries to two internal functions: prepare_row checks the member names, has
 * resolve_end look up the source and then the destination, and builds the properties from the
 * remaining columns. ResolvedEnds carries lookups from one row to the next; it travels as a
 * pointer that is null when the caller keeps no cache.
 */
#include "core/engine/src/index/graph/edge_table_rows.h"

#include <algorithm>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/column_rules.h"
#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/records/dense_record.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::str_cat;

// The answer points into the map and is null for an unknown collection or key; resolve_end copies
// the entity out at once, so no pointer is held across a later add.
const EntityId* ResolvedEnds::find(CollectionId collection, std::string_view key) const {
  for (const auto& [id, by_key] : collections_) {
    if (id != collection) continue;
    // TextHash and std::equal_to<> are transparent, so the view is looked up without building a
    // std::string.
    auto found = by_key.find(key);
    return found == by_key.end() ? nullptr : &found->second;
  }
  return nullptr;
}

// The limit counts the keys of all collections together: 40000 keys of one leave room for 25536 of
// another. A full cache drops the new key silently, which costs a repeated lookup but changes no
// result.
void ResolvedEnds::add(CollectionId collection, std::string_view key, EntityId entity) {
  if (count_ >= kMaxResolvedEnds) return;
  auto it = std::find_if(collections_.begin(), collections_.end(),
                         [&](const auto& entry) { return entry.first == collection; });
  if (it == collections_.end()) {
    collections_.emplace_back(collection, ByKey{});
    // emplace_back may reallocate the vector, so the iterator is taken anew.
    it = collections_.end() - 1;
  }
  // emplace leaves a key that is already present untouched, and count_ grows only for a new one.
  if (it->second.emplace(std::string(key), entity).second) ++count_;
}

namespace {

// resolve_edge_endpoint, through `ends` when there are any.
Result<EntityId> resolve_end(Database& db, const JsonValue& row, std::string_view table_name,
                             std::string_view column, CollectionId references, ResolvedEnds* ends) {
  const JsonValue* value = row.find(column);
  if (value == nullptr || value->is_null())
    return std::unexpected(
        Error::constraint("23502", str_cat("null value in column `", column, "` of `", table_name,
                                           "`: an edge has two ends")));
  if (!value->is_string())
    return std::unexpected(Error::invalid_input(
        str_cat("`", column, "` names a row by its TEXT key, not ", to_json_text(*value))));
  std::string_view key = value->as_string();
  // The cache is asked only after the value has proved to be a string, so a bad value gets the
  // same refusal with or without a cache.
  if (ends != nullptr) {
    if (const EntityId* resolved = ends->find(references, key)) return *resolved;
  }
  auto found = ZV_TRY(resolve_external_key(db, references, kernel::bytes_of(key), false, false));
  if (found) {
    // Only keys that were found are remembered; an absent key ends in a refusal below.
    if (ends != nullptr) ends->add(references, key, found->entity);
    return found->entity;
  }
  // The catalog entry is needed only for the collection's name in the message, so successful rows
  // never pay for this read.
  CatalogDescriptor referenced = ZV_TRY(catalog_entry(db, references));
  return std::unexpected(Error::constraint(
      "23503", str_cat("insert into `", table_name, "` violates its reference `", column,
                       "`: key (", key, ") is not present in `", referenced.name, "`")));
}

Result<PreparedEdge> prepare_row(Database& db, const BoundEdgeTable& table, const JsonValue& row,
                                 ResolvedEnds* ends) {
  if (!row.is_object()) return std::unexpected(Error::invalid_input("an edge row is an object"));
  // Names are checked before any key is resolved, so a misspelt column is refused without a
  // lookup.
  for (const JsonMember& member : row.as_object()) {
    if (!table.has_column(member.name))
      return std::unexpected(
          Error::invalid_input(str_cat("`", table.name, "` has no column `", member.name, "`")));
  }
  // The source comes first, so a row with two bad ends reports the source. An end resolved here
  // stays in the cache even if the row is refused later.
  EntityId source =
      ZV_TRY(resolve_end(db, row, table.name, table.source_column, table.source_collection, ends));
  EntityId destination = ZV_TRY(resolve_end(db, row, table.name, table.destination_column,
                                            table.destination_collection, ends));

  JsonObject members;
  for (const JsonMember& member : row.as_object()) {
    // Dropping nulls makes a null column and an absent one look alike to the column rules. With
    // ends `s` and `d`, the row {"s":"a","d":"b","w":2,"note":null} leaves {"w":2}.
    if (table.is_end(member.name) || member.value.is_null()) continue;
    members.insert_or_assign(member.name, member.value);
  }
  JsonValue properties(std::move(members));

  const std::vector<ColumnRule>& rules = table.descriptor.column_rules;
  if (!rules.empty()) {
    // An edge's rules never make a column the row's key: its key is its PRIMARY KEY.
    if (auto applied = apply_column_rules(db, rules, {}, properties); !applied)
      return std::unexpected(not_null_sqlstate(std::move(applied).error()));
  }
  // This runs after the column rules, so a default can still supply a key column. Ends are skipped
  // because resolve_end has already refused null ones.
  for (const std::string& column : table.binding.key) {
    if (table.is_end(column)) continue;
    const JsonValue* value = properties.find(column);
    if (value == nullptr || value->is_null())
      return std::unexpected(Error::constraint(
          "23502", str_cat("null value in key column `", column, "` of `", table.name, "`")));
  }
  // Called for its refusals only; the answer is dropped.
  ZV_TRY(edge_table_row_to_edge(table, properties));

  PreparedEdge prepared;
  prepared.edge = EdgeKey{source, GraphContextId{0}, table.edge_type(), destination};
  prepared.properties = std::move(properties);
  return prepared;
}

}  // namespace

Result<EntityId> resolve_edge_endpoint(Database& db, const JsonValue& row,
                                       std::string_view table_name, std::string_view column,
                                       CollectionId references) {
  return resolve_end(db, row, table_name, column, references, nullptr);
}

Result<EntityId> resolve_edge_endpoint(Database& db, const JsonValue& row,
                                       std::string_view table_name, std::string_view column,
                                       CollectionId references, ResolvedEnds& ends) {
  return resolve_end(db, row, table_name, column, references, &ends);
}

Result<PreparedEdge> prepare_edge_table_row(Database& db, const BoundEdgeTable& table,
                                            const JsonValue& row) {
  return prepare_row(db, table, row, nullptr);
}

Result<PreparedEdge> prepare_edge_table_row(Database& db, const BoundEdgeTable& table,
                                            const JsonValue& row, ResolvedEnds& ends) {
  return prepare_row(db, table, row, &ends);
}

}  // namespace zorvial::engine
