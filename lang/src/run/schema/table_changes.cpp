/*
 * Runs CREATE, ALTER and DROP TABLE as sequences of separately committed steps, because index
 * builds and large drops do not fit one transaction. A table created with indexes is committed
 * first and each index is then built on it; if one is refused, the undo path drops the whole table
 * in steps and reports how that went. ALTER TABLE either renames or runs a relayout, which drops
 * indexes, changes the collection and builds indexes, in that order. DROP TABLE can pick up a
 * removal that stopped partway.
 */
#include "lang/src/run/schema/table_changes.h"

#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/index/graph/drop_collection_begin.h"
#include "core/engine/src/writes/drop_collection_steps.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/run/schema/index_changes.h"
#include "lang/src/run/schema/schema_steps.h"
#include "lang/src/sql/ddl/alter_table.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// The separator depends on whether anything has been written yet: `a` and `b` give `a, b`, and an
// empty span gives an empty string.
std::string index_name_list(std::span<const std::string> names) {
  std::string out;
  for (const std::string& name : names) out += str_cat(out.empty() ? "" : ", ", name);
  return out;
}

// Leaves the new collection in the open transaction; the caller commits it.
QlResult<engine::CollectionId> create_table_collection(engine::Database& db,
                                                       const WritePlan::CreateTable& plan) {
  const auto [schema, table] = split_qualified_name(plan.name);
  return engine_step(
      db.create_collection(schema, table, plan.fields, plan.declared_types, plan.column_rules));
}

// The removal of undo_create_table: the drop begun in CASCADE mode, then step and commit
// until a step reports completion.
engine::Result<void> remove_created_table(engine::Database& db, engine::CollectionId collection) {
  ZV_TRY(engine::begin_drop_collection(db, collection, engine::DropMode::Cascade));
  while (true) {
    // Each step is committed before the next, so a failure loses only the step in hand and a later
    // DROP TABLE can go on from there.
    const engine::DropStepResult step = ZV_TRY(engine::drop_collection_step(db, collection));
    ZV_TRY(engine::flush_allocators(db));
    if (step.done) return {};
  }
}

// Each index is dropped with its own commits, so when one fails the ones before it stay dropped.
QlResult<void> drop_listed_indexes(engine::Database& db, const std::vector<IndexToDrop>& indexes) {
  for (const IndexToDrop& index : indexes) ZV_TRY(drop_index_whole(db, index.index));
  return {};
}

QlResult<StatementOutcome> run_relayout(const WritePlan::AlterTable& plan, const Relayout& relayout,
                                        engine::Database& db) {
  // This check must stay ahead of the index drops, which commit as they go: a refusal here leaves
  // the table and its indexes as they were.
  if (relayout.requires_empty_collection && ZV_TRY(collection_holds_rows(db, plan.collection)))
    return std::unexpected(populated_collection_refusal(*relayout.requires_empty_collection));
  ZV_TRY(drop_listed_indexes(db, relayout.drop_indexes));
  ZV_TRY(engine_step(db.alter_collection(plan.collection, relayout.fields, relayout.declared_types,
                                         relayout.column_rules)));
  // Index creation requires that no transaction is open, and it must find the new layout, since it
  // looks its column up there.
  ZV_TRY(commit_open_transaction(db));
  for (const IndexPlan& index : relayout.create_indexes)
    ZV_TRY(create_index_from_definition(db, plan.collection, index.name, index.target));
  ZV_TRY(commit_open_transaction(db));
  return StatementOutcome::written(0);
}

}  // namespace

QlResult<StatementOutcome> run_create_table(const WritePlan::CreateTable& plan,
                                            ExecContext& context) {
  engine::Database& db = context.db;
  // Without indexes there is nothing to build in stages, so the collection joins whatever
  // transaction is open and a single commit makes both durable.
  if (plan.indexes.empty()) {
    ZV_TRY(create_table_collection(db, plan));
    ZV_TRY(commit_open_transaction(db));
    return StatementOutcome::written(0);
  }

  ZV_TRY(commit_open_transaction(db));
  const engine::CollectionId collection = ZV_TRY(create_table_collection(db, plan));
  // The collection must be durable before the first index, whose creation expects a committed
  // transaction. From here a failure can no longer be rolled back, only undone by dropping the
  // table.
  ZV_TRY(commit_open_transaction(db));
  const std::string table = display_qualified_name(plan.name);
  std::vector<std::string> built;
  for (const IndexPlan& index : plan.indexes) {
    QlResult<void> made = create_index_from_definition(db, collection, index.name, index.target);
    // The first refusal ends the loop. If the second of three indexes fails, `built` holds one
    // name and the third is never tried.
    if (!made)
      return std::unexpected(
          undo_create_table(db, collection, table, index.name, built, made.error()));
    built.push_back(index.name);
  }
  return notice_outcome(
      context.notices,
      str_cat("CREATE TABLE ", table, " WITH (...): the collection and ", built.size(),
              " index(es) were created by one statement -- ", index_name_list(built)));
}

QlError undo_create_table(engine::Database& db, engine::CollectionId collection,
                          std::string_view table, std::string_view failed_index,
                          std::span<const std::string> built, const QlError& failure) {
  // The rollback's own failure shows up as the removal's: the drop refuses a failed writer.
  (void)engine::restore_catalog_after_rollback(db);
  engine::Result<void> removed = remove_created_table(db, collection);
  // Both parts of this text come from `built`, which leaves out the failed index: with only `a`
  // built it reads "the 1 index(es) already built (a)".
  const std::string listed = built.empty()
                                 ? std::string("no index of the clause had been built")
                                 : str_cat("the ", built.size(), " index(es) already built (",
                                           index_name_list(built), ")");
  // The kind of error tells the two outcomes apart: unsupported when the removal finished, an
  // engine error when it stopped partway. Both texts end with the refusal that started the undo.
  if (removed)
    return QlError::unsupported(str_cat(
        "CREATE TABLE ", table, " WITH (...): `", failed_index,
        "` was refused, so the statement left NOTHING behind -- the collection `", table, "` and ",
        listed,
        " were removed before this refusal was raised, and the catalog is the one the statement "
        "started from. The refusal: ",
        failure.display()));
  return QlError::engine(
      str_cat("CREATE TABLE ", table, " WITH (...): `", failed_index,
              "` was refused, and removing what the statement had already built then failed too (",
              sql_error_from_engine(std::move(removed.error())).display(), "). The collection `",
              table, "` carries the DROPPING mark, which every reader refuses; `DROP TABLE ", table,
              " CASCADE` resumes the removal from where it stopped. The first refusal: ",
              failure.display()));
}

QlResult<StatementOutcome> run_alter_table(const WritePlan::AlterTable& plan,
                                           ExecContext& context) {
  engine::Database& db = context.db;
  ZV_TRY(commit_open_transaction(db));
  if (const auto* rename = std::get_if<TableRename>(&plan.change)) {
    ZV_TRY(engine_step(db.rename_collection(plan.collection, rename->name)));
    ZV_TRY(commit_open_transaction(db));
    return StatementOutcome::written(0);
  }
  // `std::get` throws on any other alternative, so a new kind of change needs its branch before
  // this line.
  return run_relayout(plan, std::get<Relayout>(plan.change), db);
}

QlResult<StatementOutcome> run_drop_table(const WritePlan::DropTable& plan, ExecContext& context) {
  engine::Database& db = context.db;
  ZV_TRY(commit_open_transaction(db));
  // A drop of this collection begun earlier and interrupted (a crash, a failed step rolled
  // back) is resumed where its committed steps left it.
  if (db.dropping() != plan.collection) {
    const engine::DropMode mode =
        plan.cascade ? engine::DropMode::Cascade : engine::DropMode::Restrict;
    ZV_TRY(engine_step(engine::begin_drop_collection(db, plan.collection, mode)));
  }
  // DDL answers 0: the count of entries the removal steps freed is not a row count.
  ZV_TRY(engine_step(engine::drop_collection_and_flush(db, plan.collection)));
  return StatementOutcome::written(0);
}

}  // namespace zorvial::lang
