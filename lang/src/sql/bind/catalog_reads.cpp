/*
 * Answers questions about tables, columns and indexes for one statement, asking the engine only
 * for what the CompileContext does not hold yet. Layouts and index lists are kept in the
 * collection's entry of the catalog cache, and the column lookups scan that layout from the front.
 * Table names are kept in a separate list, which also remembers names that resolved to no
 * collection. A failed read leaves nothing behind, so a later call for the same thing asks the
 * engine again.
 */
#include "lang/src/sql/bind/catalog_reads.h"

#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang {

namespace {

// The catalog read `load` answers, made once per statement and kept in `slot`.
template <class T, class Load>
QlResult<const T*> cached(std::optional<T>& slot, Load&& load) {
  // A filled slot answers without calling `load`. The slot is assigned after the error check, so a
  // failed load leaves it empty.
  if (!slot) {
    auto loaded = load();
    if (!loaded) return std::unexpected(sql_error_from_engine(std::move(loaded.error())));
    slot = std::move(*loaded);
  }
  // The pointer reaches into the caller's slot and lives no longer than the slot stays in place.
  return &*slot;
}

}  // namespace

QlResult<std::optional<engine::CollectionId>> resolve_table(CompileContext& context,
                                                            std::string_view name) {
  // An entry whose collection is none matches too, so a missing table is also looked up once.
  for (const ResolvedTable& resolved : context.resolved_tables)
    if (resolved.qualified == name) return resolved.collection;
  const std::optional<engine::CollectionId> collection =
      ZV_TRY(resolve_qualified_collection(context.db(), name));
  context.resolved_tables.push_back(ResolvedTable{std::string(name), collection});
  return collection;
}

QlResult<engine::CollectionId> require_table(CompileContext& context, std::string_view name) {
  if (const std::optional<engine::CollectionId> found = ZV_TRY(resolve_table(context, name)))
    return *found;
  // This second lookup is made for its error text; a table that exists has already returned above.
  return require_collection(context.db(), name);  // its refusal of the missing name
}

QlResult<const engine::CollectionLayout*> layout_of(CompileContext& context,
                                                    engine::CollectionId collection) {
  // The result points into an element of `context.catalog_cache`, a vector: a first read of
  // another collection can move the elements, so finish with the pointer before that or fetch it
  // again.
  return cached(context.catalog_of(collection).layout,
                [&] { return engine::collection_layout(context.db(), collection); });
}

QlResult<const std::vector<engine::IndexDescriptor>*> indexes_of(CompileContext& context,
                                                                 engine::CollectionId collection) {
  // As with the layout, the pointer holds until an entry for another collection is added to the
  // cache.
  return cached(context.catalog_of(collection).indexes,
                [&] { return engine::list_collection_indexes(context.db(), collection); });
}

const std::string* declared_type_of(const engine::CollectionLayout& layout,
                                    std::string_view column) {
  for (const engine::DeclaredType& declared : layout.declared_types)
    if (declared.field == column) return &declared.type;
  return nullptr;
}

QlResult<engine::IndexId> find_index(CompileContext& context, engine::CollectionId collection,
                                     std::string_view column, engine::IndexFamily family,
                                     const std::optional<engine::IndexExpression>& selector,
                                     std::string_view words) {
  const std::vector<engine::IndexDescriptor>* indexes = ZV_TRY(indexes_of(context, collection));
  bool building = false;
  for (const engine::IndexDescriptor& descriptor : *indexes) {
    // Column, family and expression must all be equal. With no selector, an index over an
    // expression on the same column does not match.
    if (descriptor.field != column || descriptor.family != family ||
        descriptor.expression != selector)
      continue;
    // A ready index wins even after a building one: with the matches [Building, Ready], the loop
    // notes the first and returns the id of the second.
    if (descriptor.state == engine::IndexState::Ready) return descriptor.id;
    building = building || descriptor.state == engine::IndexState::Building;
  }
  // The two failures differ in kind: a building index is an engine error that waiting can cure,
  // while a missing one is reported as unsupported.
  if (building)
    return std::unexpected(QlError::engine(kernel::str_cat(
        words, " on `", column, "` is still building; run it to READY before a query can use it")));
  return std::unexpected(QlError::unsupported(kernel::str_cat(
      words, " on `", column,
      "` does not exist. QL_CONTRACT §6: every Tier-1 predicate on an indexed field is answered "
      "index-side, so the predicate compiles to a filter that NAMES an index; without one there "
      "is nothing to name")));
}

QlResult<engine::Kind> column_kind(CompileContext& context, engine::CollectionId collection,
                                   std::string_view column) {
  const engine::CollectionLayout* layout = ZV_TRY(layout_of(context, collection));
  for (const engine::LayoutField& field : layout->fields)
    if (field.name == column) return field.kind;
  return std::unexpected(
      QlError::engine(kernel::str_cat("no column `", column, "` in this collection")));
}

QlResult<std::optional<std::string>> row_key_column(CompileContext& context,
                                                    engine::CollectionId collection) {
  const engine::CollectionLayout* layout = ZV_TRY(layout_of(context, collection));
  for (const engine::ColumnRule& rule : layout->column_rules)
    if (rule.row_key) return std::optional<std::string>(rule.field);
  return std::optional<std::string>();
}

QlResult<std::optional<std::string>> temporal_column_type(CompileContext& context,
                                                          engine::CollectionId collection,
                                                          std::string_view column) {
  // The kind is read first, so an unknown column is an error here rather than an answer of none.
  const engine::Kind kind = ZV_TRY(column_kind(context, collection, column));
  if (kind.code != engine::Kind::Int) return std::optional<std::string>();
  const engine::CollectionLayout* layout = ZV_TRY(layout_of(context, collection));
  const std::string* declared = declared_type_of(*layout, column);
  // The comparison is exact, so any other declared text on an int column yields none, as does a
  // column with no recorded type.
  if (declared != nullptr &&
      (*declared == "DATE" || *declared == "TIMESTAMP" || *declared == "TIMESTAMPTZ"))
    return std::optional<std::string>(*declared);
  return std::optional<std::string>();
}

}  // namespace zorvial::lang
