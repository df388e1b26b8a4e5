// CREATE PROPERTY GRAPH and ALTER PROPERTY GRAPH ... ADD. A property graph is not an object of
// its own: it is recorded by the edge tables it declares, each of which then carries a label
// (the edge type of its edges) and the graph's name. Compiling the statement checks every
// listed table against the catalog and lists the edge tables to declare; nothing is written
// until the plan runs. A graph exists while some edge table carries its name.
//
// The checks, first failure first: the graph's existence (ALTER needs it, CREATE refuses it,
// CREATE needs an edge table); each VERTEX TABLES name is a row table; each edge table is an
// edge table no property graph has declared yet, whose SOURCE and DESTINATION KEY columns are
// REFERENCES columns naming the tables the statement says, which CREATE must list under VERTEX
// TABLES. Tables print by their display names.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/property_graph.h"

namespace zorvial::lang {

// CreatePropertyGraph {graph name as written, one GraphEdgeTable per edge table in declaration
// order}, after appending the notice "property graph `{0}` is a definition over the base graph:
// GRAPH_TABLE ({0} ...) walks the base graph, and a label outside the graph's tables is not
// refused (docs/core/EDGE_TABLES.md §5.2)". A GraphEdgeTable's label is the declared LABEL,
// else the edge table's name without its schema. Errors: SQLSTATE 42704 "property graph `{}`
// does not exist" (ALTER), 42P07 "property graph `{}` already exists" (CREATE); Engine "no
// table named `{}`" for a vertex or REFERENCES table no collection has; the Unsupported
// refusals of the checks above; catalog errors through sql_error_from_engine.
[[nodiscard]] QlResult<WritePlan> compile_property_graph(CompileContext& context,
                                                         CreatePropertyGraphStatement statement);

}  // namespace zorvial::lang
