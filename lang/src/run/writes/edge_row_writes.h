// The rows of edge tables: an INSERT writes one edge per row between the rows its two end
// columns name, an UPDATE replaces properties of the edges its end filter selects, a DELETE
// removes them. An edge's ends (and its PRIMARY KEY columns) are its identity: they are
// never rewritten in place. Every refusal before the first write leaves the transaction as it
// was; a failure inside the edge writes leaves the writer failed (the engine marks it).
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/run/exec_context.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/sql/plan/write/write_plan.h"

namespace zorvial::lang {

// Rows in order; each row's edge is written, or, when an edge with the row's PRIMARY KEY values
// exists: without a conflict action Sqlstate 23505 "duplicate key value violates the primary
// key of `{t}`: Key ({key columns})=({their values as JSON text}) already exists"; DO NOTHING
// skips it; DO UPDATE replaces the listed properties ("ON CONFLICT DO UPDATE SET {c}: `{c}` is
// part of the edge's identity" for an end or key column). Answers the edges written.
[[nodiscard]] QlResult<StatementOutcome> insert_edge_rows(const WritePlan::InsertEdges& plan,
                                                          ExecContext& context);

// Every SET column is checked before any read: an end or key column fails with "UPDATE {t} SET
// {c}: `{c}` is the edge's identity; a new identity is a DELETE and an INSERT", a column the
// table lacks with "`{t}` has no column `{c}`". Then the selected edges are rewritten in one
// batch; answers the count.
[[nodiscard]] QlResult<StatementOutcome> update_edge_rows(const WritePlan::UpdateEdges& plan,
                                                          ExecContext& context);

// Removes every selected edge; answers the count.
[[nodiscard]] QlResult<StatementOutcome> delete_edge_rows(const WritePlan::DeleteEdges& plan,
                                                          ExecContext& context);

}  // namespace zorvial::lang
