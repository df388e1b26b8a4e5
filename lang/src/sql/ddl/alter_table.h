// ALTER TABLE with its one action, compiled into a relayout (one new immutable layout and a
// repointed descriptor, after the listed indexes are dropped) or a rename. No row is ever
// rewritten: a row decodes under the layout it was written with, so an action that would need
// existing rows rewritten is refused with what to write instead. Two actions are accepted only
// on an empty collection (ADD COLUMN ... NOT NULL without DEFAULT, RENAME COLUMN); compilation
// reads whether the collection holds a row, and the plan carries the mark that makes execution
// check it again under the writer.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/syntax/sql/alter_table.h"

namespace zorvial::lang {

// Whether the collection holds any row: a scan of its rows that reads at most one. Engine
// errors come back through sql_error_from_engine.
[[nodiscard]] QlResult<bool> collection_holds_rows(engine::Database& db,
                                                   engine::CollectionId collection);

// The Tier-3 refusal of an action that needs an empty collection, when the collection holds a
// row: what compilation answers, and what execution answers when a row arrived since.
QlError populated_collection_refusal(EmptyCollectionAction action);

// WritePlan::AlterTable, or WritePlan::Notice when the statement changes nothing (DROP COLUMN IF
// EXISTS of a missing column). Notices are appended to the context's list and stay there when a
// later check refuses. A missing table is "no collection named `{}`"; messages name the table by
// its display name.
[[nodiscard]] QlResult<WritePlan> alter_table(CompileContext& context,
                                              AlterTableStatement statement);

}  // namespace zorvial::lang
