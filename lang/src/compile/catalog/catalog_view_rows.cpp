/*
 * Answers a request for view rows with the not_built error, reading neither argument.
 */
#include "lang/src/compile/catalog/catalog_view_rows.h"

namespace zorvial::lang {

QlResult<CatalogRows> catalog_view_rows(engine::Database&, const CatalogRelation&) {
  return std::unexpected(not_built("catalog_view_rows"));
}

}  // namespace zorvial::lang
