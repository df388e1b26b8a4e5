/*
 * Reads the engine's catalog into plain structs that the relation builders can use without
 * touching the database. take_catalog_snapshot collects the schema names first, then goes through
 * the collection names and loads descriptor, layout, indexes and row count for each, with
 * table_columns and catalog_index turning engine records into snapshot records. Engine errors pass
 * through from_engine, and the first one ends the whole snapshot.
 */
#include "lang/src/virtual/catalog_snapshot.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/syntax/print/ddl_text.h"

namespace zorvial::lang {

namespace {

// ZV_TRY for an engine result inside the snapshot: the error as the statement's.
template <class T>
QlResult<T> from_engine(engine::Result<T> result) {
  // The result is taken by value so that both the error and the value can be moved out rather than
  // copied.
  if (!result) return std::unexpected(sql_error_from_engine(std::move(result.error())));
  return std::move(*result);
}

// The schema records: the keys 10 FF schema, read in key order. A key 10 FF schema FF name is a
// table of that schema and adds nothing.
engine::Result<std::vector<std::string>> schema_records(engine::Database& db) {
  // The two-byte prefix shared by all collection-name keys, used both to place the cursor and to
  // tell where the range ends.
  const uint8_t start[] = {engine::kCollectionNameTag, engine::kNameSeparator};
  engine::TxCursor cursor = ZV_TRY(engine::tx_cursor_seek(db, kernel::Bytes(start, 2)));
  std::vector<std::string> schemas;
  while (true) {
    auto entry = cursor.next();
    if (!entry) {
      cursor.close();
      return std::unexpected(std::move(entry).error());
    }
    // An empty entry is the end of the keys, not an error. From the seek on, each way out of this
    // function closes the cursor first.
    if (!*entry) break;
    const std::vector<uint8_t>& key = (*entry)->key;
    // Keys arrive in order, so the first one without the prefix ends the range. The size is tested
    // first because a shorter key has no second byte to compare.
    if (key.size() < 2 || key[0] != start[0] || key[1] != start[1]) break;
    auto decoded = engine::decode_collection_name_key(kernel::Bytes(key.data(), key.size()));
    if (!decoded) {
      cursor.close();
      return std::unexpected(std::move(decoded).error());
    }
    // Table keys decode to another alternative of the variant and are passed over here.
    if (const auto* record = std::get_if<engine::SchemaRecordKey>(&*decoded))
      schemas.emplace_back(record->schema);
  }
  cursor.close();
  return schemas;
}

// The key as SQL and the expression text of db_indexes; a `'` of a JSON member is doubled so
// the text reads back as the same literal.
void describe_key(const engine::IndexDescriptor& descriptor, CatalogIndex& index) {
  index.key_text = descriptor.field;
  // A plain field index has its field name as key text and leaves expression empty.
  if (!descriptor.expression) return;
  if (descriptor.expression->kind == engine::IndexExpression::Kind::Lower) {
    index.key_text = kernel::str_cat("lower(", descriptor.field, ")");
    index.expression = "lower";
    return;
  }
  // Every kind other than Lower is written as a JSON member, so a new kind needs its own branch
  // above. For field doc and member it's, the loop builds it''s and the key text becomes
  // (doc->>'it''s').
  std::string member;
  for (char c : descriptor.expression->member) {
    member.push_back(c);
    if (c == '\'') member.push_back('\'');
  }
  index.key_text = kernel::str_cat("(", descriptor.field, "->>'", member, "')");
  index.expression = kernel::str_cat("->>'", member, "'");
}

// build_position is set for a Building index only and otherwise keeps its default of 0.
CatalogIndex catalog_index(const engine::IndexDescriptor& descriptor) {
  CatalogIndex index;
  switch (descriptor.state) {
    case engine::IndexState::Building:
      index.state = CatalogIndex::State::Building;
      index.build_position = descriptor.build_cursor;
      break;
    case engine::IndexState::Ready:
      index.state = CatalogIndex::State::Ready;
      break;
    case engine::IndexState::Dropping:
      index.state = CatalogIndex::State::Dropping;
      break;
  }
  index.name = descriptor.name;
  index.field = descriptor.field;
  describe_key(descriptor, index);
  index.unique = descriptor.unique;
  index.family = descriptor.family;
  index.descriptor = descriptor;
  return index;
}

std::vector<CatalogTableColumn> table_columns(const engine::CollectionLayout& layout) {
  std::vector<CatalogTableColumn> columns;
  columns.reserve(layout.fields.size() + 1);
  // The key column is not part of layout.fields, so it is added by hand, ahead of the fields and
  // never null; the reserve above counts it with the + 1.
  columns.push_back(
      CatalogTableColumn{engine::Kind{engine::Kind::Text}, "_key", "TEXT", std::nullopt, true});
  for (const engine::LayoutField& field : layout.fields) {
    CatalogTableColumn column{field.kind, field.name, std::nullopt, std::nullopt, false};
    // Declared types and column rules are matched by field name, and the first match wins. A field
    // with neither stays nullable, with no declared type and no default.
    for (const engine::DeclaredType& declared : layout.declared_types) {
      if (declared.field == field.name) {
        column.declared_type = declared.type;
        break;
      }
    }
    for (const engine::ColumnRule& rule : layout.column_rules) {
      if (rule.field != field.name) continue;
      column.not_null = rule.not_null;
      if (rule.generator) column.default_text = default_generator_text(*rule.generator);
      break;
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

}  // namespace

QlResult<CatalogSnapshot> take_catalog_snapshot(engine::Database& db) {
  CatalogSnapshot snapshot;
  snapshot.schemas = ZV_TRY(from_engine(schema_records(db)));
  std::sort(snapshot.schemas.begin(), snapshot.schemas.end());
  // The schema list leaves public out, though its tables are still collected below.
  std::erase(snapshot.schemas, "public");

  const std::vector<engine::QualifiedCollectionName> names =
      ZV_TRY(from_engine(engine::collection_names(db)));
  for (const engine::QualifiedCollectionName& qualified : names) {
    const std::optional<engine::CollectionId> id = ZV_TRY(
        from_engine(engine::resolve_collection_in_any_state(db, qualified.schema, qualified.name)));
    // A listed name that no longer resolves to an id is left out rather than treated as an error.
    if (!id) continue;
    // A table whose drop is in flight is listed too: its layout stays until the drop's last
    // step; its row count is not kept while its rows go, and every index of it is going.
    engine::CatalogDescriptor descriptor =
        ZV_TRY(from_engine(engine::load_catalog_descriptor(db, *id)));
    // Must be read before the descriptor is moved into descriptor_layout below.
    const bool dropping = descriptor.drop.has_value();
    const engine::CollectionLayout layout =
        ZV_TRY(from_engine(engine::descriptor_layout(db, *id, std::move(descriptor))));
    const std::vector<engine::IndexDescriptor> descriptors =
        ZV_TRY(from_engine(engine::collection_indexes(db, *id)));
    CatalogTable table;
    // While dropping, rows stays empty, which readers can tell apart from a count of 0.
    if (!dropping) table.rows = ZV_TRY(from_engine(engine::live_row_count(db, *id)));
    table.name = qualified.name;
    table.schema = qualified.schema;
    table.columns = table_columns(layout);
    table.indexes.reserve(descriptors.size());
    for (const engine::IndexDescriptor& index : descriptors) {
      table.indexes.push_back(catalog_index(index));
      // Overrides the stored state that catalog_index has just copied, so an index stored as Ready
      // shows as Dropping along with its table.
      if (dropping) table.indexes.back().state = CatalogIndex::State::Dropping;
    }
    table.id = *id;
    snapshot.tables.push_back(std::move(table));
  }
  return snapshot;
}

std::string table_display_name(const CatalogTable& table) {
  return table.schema == "public" ? table.name : table.schema + "." + table.name;
}

}  // namespace zorvial::lang
