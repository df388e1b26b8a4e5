/*
 * Resolves relation names to collections through the engine's catalog. Both optional lookups share
 * one helper that splits the name and converts engine errors, and differ only in whether a
 * collection being dropped is answered. The strict lookup builds on the ordinary one and turns an
 * empty answer into an error.
 */
#include "lang/src/catalog/relation_names.h"

#include "core/engine/src/catalog/collections/names.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"

namespace zorvial::lang {

namespace {

// The collection of `qualified` by its name record; `dropping_too` answers a DROPPING one too.
QlResult<std::optional<engine::CollectionId>> resolve_by_name(engine::Database& db,
                                                              std::string_view qualified,
                                                              bool dropping_too) {
  // Both parts are views into `qualified`, whose text must stay alive through the lookup. Plain
  // orders is looked up as public and orders.
  const auto [schema, name] = split_qualified_name(qualified);
  engine::Result<std::optional<engine::CollectionId>> found =
      dropping_too ? engine::resolve_collection_in_any_state(db, schema, name)
                   : engine::resolve_collection(db, schema, name);
  // Only an engine failure takes this path; a name that is not there is a successful result
  // holding an empty optional.
  if (!found) return std::unexpected(sql_error_from_engine(std::move(found.error())));
  return *found;
}

}  // namespace

QlResult<std::optional<engine::CollectionId>> resolve_qualified_collection(
    engine::Database& db, std::string_view qualified) {
  return resolve_by_name(db, qualified, false);
}

QlResult<std::optional<engine::CollectionId>> resolve_qualified_collection_to_drop(
    engine::Database& db, std::string_view qualified) {
  return resolve_by_name(db, qualified, true);
}

QlResult<engine::CollectionId> require_collection(engine::Database& db,
                                                  std::string_view qualified) {
  std::optional<engine::CollectionId> found = ZV_TRY(resolve_qualified_collection(db, qualified));
  // A failed lookup has already returned its own error, so this message means that the catalog was
  // read and had no such name.
  if (!found)
    return std::unexpected(QlError::engine(
        kernel::str_cat("no collection named `", display_qualified_name(qualified), "`")));
  return *found;
}

QlError sql_error_from_engine(engine::Error error) { return QlError::from_engine_error(error); }

}  // namespace zorvial::lang
