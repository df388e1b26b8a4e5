// Edge tables and property graphs: CREATE TABLE of an edge table, CREATE PROPERTY GRAPH (and
// ALTER PROPERTY GRAPH ... ADD) and DROP PROPERTY GRAPH. Unlike the other schema changes they
// make no commit before they start: their changes join the open transaction, and one commit
// at the end makes everything durable. A refusal after a change of the statement's own leaves
// the writer failed (schema_steps.h), so a later commit cannot keep half of the statement.
//
// A property graph is the set of edge tables whose descriptors carry its name. Declaring a
// table gives it a new edge type (its label) and its two ends; dropping the graph clears the
// name only, so the tables, their edges and their edge types stay.
#pragma once

#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/run/exec_context.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/sql/plan/write/write_plan.h"

namespace zorvial::lang {

// The Engine error "`{column}` REFERENCES {table}: no table named `{table}`".
QlError references_error(std::string_view column, std::string_view table);

// Written 0. Errors: references_error for a referenced table that does not exist, the
// collection creation's, the edge-table definition's ("an edge table has at least one
// REFERENCES column", "an edge table's PRIMARY KEY must name an end: ...", ...), the commit's.
[[nodiscard]] QlResult<StatementOutcome> run_create_edge_table(
    const WritePlan::CreateEdgeTable& plan, ExecContext& context);

// The Message "CREATE PROPERTY GRAPH {g}: {n} edge table(s) declared" after the compiler's
// notices. Each declaration is checked, in this order, with the engine's invalid-input
// refusals: already declared, not an edge table, one column for both ends, the graph name (1..255
// bytes, not `base` in any case), each end a REFERENCES column, a PRIMARY KEY naming an end,
// a label that is no edge type yet.
[[nodiscard]] QlResult<StatementOutcome> run_create_property_graph(
    const WritePlan::CreatePropertyGraph& plan, ExecContext& context);

// Written 0; with IF EXISTS and no such graph the Message "DROP PROPERTY GRAPH IF EXISTS {g}: no
// such property graph". Errors: SQLSTATE 42704 "property graph `{}` does not exist"; the
// descriptor reads' and writes' (which leave the writer failed).
[[nodiscard]] QlResult<StatementOutcome> run_drop_property_graph(
    const WritePlan::DropPropertyGraph& plan, ExecContext& context);

}  // namespace zorvial::lang
