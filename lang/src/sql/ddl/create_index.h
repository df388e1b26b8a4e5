// CREATE [UNIQUE] INDEX and ALTER TABLE ... ADD [CONSTRAINT name] UNIQUE (column): the index a
// statement asks for, checked against the table and the target column's kind, named, and
// planned as one registration and build of CreateIndex. Compilation reads the catalog (the
// table, its edge-table binding, the column's kind, the registered indexes) and creates
// nothing; whether the name is free, and the build, are decided when the plan runs.
//
// Names: a name the statement gives is used as written; otherwise CREATE INDEX names the index
// "{flat table}_{name part}_{family word}", the rule the automatic indexes of CREATE TABLE
// follow, and ADD UNIQUE names it "{flat table}_{column}_key".
//
// An index equivalent to a registered one (same family and column; for the btree forms the
// same expression, and for a plain btree the same uniqueness) makes CREATE INDEX answer a
// Notice: the statement succeeds and creates nothing. An index being dropped is no longer
// registered for this purpose. An equivalent index still Building (its build stopped by a
// crash) is finished instead: the plan resumes its build. A Building index under the
// statement's name with another definition is refused, naming the unfinished build.
//
// Tables print by their display names (schema.name outside "public").
#pragma once

#include <vector>

#include "core/engine/src/schema/index_descriptor.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/table_plans.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/alter_table.h"
#include "lang/src/syntax/sql/create_index.h"

namespace zorvial::lang {

// CreateIndex {name, target, collection}, the CreateIndex resuming an equivalent index's
// stopped build (its name and id, with the resumed notice when its name is not the
// statement's), or the Notice of an equivalent registered index. Appends to the context's
// notices, in this order, the target's notices (an expression index, an alias word, a vamana
// index's NOT READY state) and the generated-name notice; notices appended before a refusal
// stay. Errors: "no collection named `{}`" and "no column `{}` in this collection" (Engine);
// Engine "CREATE INDEX {name} ON {table}: the index `{name}` is still building (after {n}), a
// build that stopped before it finished, and its definition is another: `{its CREATE INDEX}`.
// Run that statement to finish its build, or DROP INDEX {name} first"; Unsupported for an edge
// table and for a column kind the family does not index; catalog errors through
// sql_error_from_engine.
[[nodiscard]] QlResult<WritePlan> compile_create_index(CompileContext& context,
                                                       CreateIndexStatement statement);

// CreateIndex {name, unique Scalar target, collection}; no equivalence search and no notice.
// Errors: the table's and the column's as above; Unsupported for an edge table, a column list
// of other than one name, and a column whose kind is not Text, Int, Real or Bool.
[[nodiscard]] QlResult<WritePlan> compile_add_unique(CompileContext& context,
                                                     AddUniqueStatement statement);

// The first of `registered` (a collection's descriptors in catalog order) that already covers
// `target`, or null. Dropping descriptors are passed over; index names play no part.
const engine::IndexDescriptor* find_equivalent_index(
    const std::vector<engine::IndexDescriptor>& registered, const IndexTarget& target);

}  // namespace zorvial::lang
