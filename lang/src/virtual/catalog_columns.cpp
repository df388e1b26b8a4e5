#include "lang/src/virtual/catalog_columns.h"

#include <optional>

#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/ascii_case.h"

namespace zorvial::lang {

std::string catalog_view_name(const CatalogRelation& relation) {
  if (relation.schema.empty()) return relation.name;
  return kernel::str_cat(relation.schema, ".", relation.name);
}

std::optional<size_t> find_catalog_column(const CatalogRelation& relation, std::string_view name) {
  for (size_t position = 0; position < relation.columns.size(); ++position)
    if (ascii_equals_ignoring_case(relation.columns[position].name, name)) return position;
  return std::nullopt;
}

QlResult<size_t> resolve_catalog_column(const CatalogRelation& relation, std::string_view name) {
  if (std::optional<size_t> position = find_catalog_column(relation, name)) return *position;
  std::string columns;
  for (const CatalogRelation::Column& column : relation.columns) {
    if (!columns.empty()) columns.append(", ");
    columns.append(column.name);
  }
  return std::unexpected(QlError::engine(kernel::str_cat(
      "`", catalog_view_name(relation), "` has no column `", name, "`; it has ", columns)));
}

}  // namespace zorvial::lang
