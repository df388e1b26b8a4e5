// The graph's catalog relations: db_contexts, the contexts by name and identity, and db_edges,
// the distinct (edge type, source table, destination table, context) shapes the stored edges
// use, found by a skip scan bounded at 65,536 descents of the edge keyspace.
#pragma once

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/compile/catalog/catalog_row_list.h"
#include "lang/src/compile/catalog/catalog_snapshot.h"
#include "lang/src/lexer/ql_error.h"

namespace zorvial::lang {

[[nodiscard]] QlResult<CatalogRowList> db_contexts_rows(engine::Database& db);
// Refuses a listing the descent cap would cut short.
[[nodiscard]] QlResult<CatalogRowList> db_edges_rows(engine::Database& db,
                                                     const CatalogSnapshot& snapshot);

}  // namespace zorvial::lang
