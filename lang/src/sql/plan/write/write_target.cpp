/*
 * Resolves a table name to its collection id, then reads that collection's descriptor. An unknown
 * name returns an empty optional before the descriptor read, so callers can tell absence from an
 * engine failure.
 */
#include "lang/src/sql/plan/write/write_target.h"

#include <utility>

#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"

namespace zorvial::lang {

QlResult<std::optional<WriteTarget>> write_target(CompileContext& context, std::string_view name) {
  const std::optional<engine::CollectionId> collection = ZV_TRY(resolve_table(context, name));
  if (!collection) return std::nullopt;
  auto descriptor = engine::collection_descriptor(context.db(), *collection);
  if (!descriptor) return std::unexpected(sql_error_from_engine(std::move(descriptor.error())));
  return WriteTarget{*collection, std::move(*descriptor)};
}

}  // namespace zorvial::lang
