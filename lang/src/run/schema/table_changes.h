// CREATE TABLE, ALTER TABLE and DROP TABLE of row tables, each with its commit points.
//
// CREATE TABLE without indexes creates the collection in the open transaction and commits it
// with whatever the transaction holds. With indexes (its WITH list, its automatic indexes, the
// indexes of its UNIQUE columns) it commits first, creates and commits the collection, then
// registers and builds each index; the first index that fails makes undo_create_table remove
// the collection again, so the statement leaves nothing behind.
//
// ALTER TABLE commits first, then: a rename, committed; or a relayout: the emptiness the
// compiler relied on is checked again (at most one row read) before anything changes, then
// each listed index is dropped, the new layout written and committed, and the listed indexes
// created one by one (the first failure is the answer; nothing is undone).
//
// DROP TABLE commits first, marks the collection DROPPING (a committed step), then removes it
// one bounded step after another, each committed. A drop already in flight for the same
// collection is resumed from its committed progress.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/run/exec_context.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/sql/plan/write/write_plan.h"

namespace zorvial::lang {

// Written 0, or with indexes the Message "CREATE TABLE {t} WITH (...): the collection and {n}
// index(es) were created by one statement -- {names}" after the compiler's notices.
[[nodiscard]] QlResult<StatementOutcome> run_create_table(const WritePlan::CreateTable& plan,
                                                          ExecContext& context);

// Removes what a CREATE TABLE with indexes built after index `failed_index` failed with
// `failure`: the open transaction is rolled back, the collection dropped in CASCADE mode step
// by step, each step committed. Answers the error to report: Unsupported "... the statement
// left NOTHING behind ..." when the removal succeeded, else Engine "... removing what the
// statement had already built then failed too ...", the collection left DROPPING.
QlError undo_create_table(engine::Database& db, engine::CollectionId collection,
                          std::string_view table, std::string_view failed_index,
                          std::span<const std::string> built, const QlError& failure);

// Written 0. A relayout marked as needing an empty collection is refused, with the compiler's
// Tier-3 text, when the collection now holds a row; nothing is changed then.
[[nodiscard]] QlResult<StatementOutcome> run_alter_table(const WritePlan::AlterTable& plan,
                                                         ExecContext& context);

// Written with the removed-entries count of the final removal step.
[[nodiscard]] QlResult<StatementOutcome> run_drop_table(const WritePlan::DropTable& plan,
                                                        ExecContext& context);

}  // namespace zorvial::lang
