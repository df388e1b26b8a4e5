// catalog_view_rows: the rows of one catalog relation, built from a fresh snapshot of `db`'s
// catalog (and the graph, for db_edges and db_contexts), one value per column in column order.
// Errors: the snapshot's; "no builder for the catalog relation `{schema}.{name}`" for a relation
// outside the table; db_edges refuses a listing its descent cap would cut short.
#pragma once

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_seams.h"

namespace zorvial::lang {

[[nodiscard]] QlResult<CatalogRows> catalog_view_rows(engine::Database& db,
                                                      const CatalogRelation& relation);

}  // namespace zorvial::lang
