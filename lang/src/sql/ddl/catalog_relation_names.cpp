/*
 * Turns a proposed table name into its display form, asks the bind seams' catalog_view about it,
 * and refuses the name on a hit.
 */
#include "lang/src/sql/ddl/catalog_relation_names.h"

#include <string>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"

namespace zorvial::lang {

QlResult<void> refuse_catalog_relation_name(const CompileContext& context, std::string_view head,
                                            std::string_view qualified) {
  const auto& catalog_view = context.bind.seams.catalog_view;
  // The service is optional: without one no name is refused here.
  if (!catalog_view) return {};
  const std::string name = display_qualified_name(qualified);
  if (!catalog_view(name)) return {};
  return std::unexpected(QlError::unsupported(kernel::str_cat(
      head, ": `", name,
      "` is the name of a catalog relation, which a SELECT reads instead of the table; choose "
      "another name")));
}

}  // namespace zorvial::lang
