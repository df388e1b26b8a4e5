// The graph's catalog relations: db_contexts, the contexts by name and identity, and db_edges,
// the distinct (edge type, source table, destination table, context) shapes the stored edges
// use, found by a skip scan bounded at 65,536 descents of the edge keyspace.
//
// Without the graph feature no graph record is read: db_contexts is the base graph alone and
// db_edges has no row. Errors: the graph header's, the name dictionary's and the scan's engine
// errors (Corrupt for damaged records), as sql_error_from_engine gives them; nothing partial.
#pragma once

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/virtual/catalog_row_list.h"
#include "lang/src/virtual/catalog_snapshot.h"

namespace zorvial::lang {

[[nodiscard]] QlResult<CatalogRowList> db_contexts_rows(engine::Database& db);
// Refuses a listing the descent cap would cut short.
[[nodiscard]] QlResult<CatalogRowList> db_edges_rows(engine::Database& db,
                                                     const CatalogSnapshot& snapshot);

}  // namespace zorvial::lang
