// The routing of a parsed SELECT, which can mean four things here: a read of an edge table's
// rows, a listing of an emulated catalog relation, a folded (aggregate) answer or a row query
// over one table. The tests run in this fixed order, and the first that claims the statement
// compiles it:
//   1. the FROM name resolves to an edge table (edge_table_target);
//   2. the FROM name, as schema.relation, is a catalog relation (so a name that is both a
//      catalog relation and a collection lists the catalog relation);
//   3. compile_aggregate folds it;
//   4. the row SELECT compiler.
// A compiler's error is final: nothing is retried with the next compiler. FROM ALL is never an
// edge-table read or a listing, and goes to the aggregate and row compilers without a lookup.
//
// A SELECT over GRAPH_TABLE goes to the GQL planner (compile_graph_table), whose error is
// returned unchanged; the plan keeps a copy of the statement's parameters so that it can bind
// `$n` when it is opened.
#pragma once

#include <optional>
#include <string>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/compiled/compiled_statement.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/syntax/sql/select.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

// The edge table a SELECT reads: its name as written, its collection and its descriptor.
struct EdgeTableTarget {
  std::string name;
  engine::CollectionId collection;
  engine::EdgeTableBinding descriptor;
};

// The edge table the FROM names; none for FROM ALL, a catalog relation, a name no collection
// has, or a row table. Name resolution's errors come back as they are; the descriptor read's
// through sql_error_from_engine.
[[nodiscard]] QlResult<std::optional<EdgeTableTarget>> edge_table_target(
    CompileContext& context, const SelectStatement& select);

// A SELECT (`explain` clear) or EXPLAIN SELECT (set), routed as above.
[[nodiscard]] QlResult<CompiledStatement> compile_select_statement(CompileContext& context,
                                                                   SelectStatement select,
                                                                   bool explain);

// The GQL plan of a GRAPH_TABLE query with a copy of the statement's parameters; the planner's
// notices are appended to the context's.
[[nodiscard]] QlResult<CompiledStatement::Gql> compile_graph_table(CompileContext& context,
                                                                   const GraphTableSelect& query);

}  // namespace zorvial::lang
