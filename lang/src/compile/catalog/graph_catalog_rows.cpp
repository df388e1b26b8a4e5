/*
 * Both listings answer with a not_built error that carries the relation's own name, and neither
 * reads the database.
 */
#include "lang/src/compile/catalog/graph_catalog_rows.h"

#include "lang/src/compile/bind/compile_seams.h"

namespace zorvial::lang {

QlResult<CatalogRowList> db_contexts_rows(engine::Database&) {
  return std::unexpected(not_built("db_contexts"));
}

QlResult<CatalogRowList> db_edges_rows(engine::Database&, const CatalogSnapshot&) {
  return std::unexpected(not_built("db_edges"));
}

}  // namespace zorvial::lang
