// WriterGuard: the one write of a handle from acquiring the writer to its commit (durability,
// then in service mode the change event and the republication) or rollback, and the record
// helpers the writing calls use.
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/writes/row_put.h"
#include "dist/src/service/db.h"

namespace zorvial::dist {

DbResult<WriterGuard> WriterGuard::acquire(Db& db, std::string_view call) {
  if (!db.writer_hold().acquire()) return std::unexpected(Db::held_by_caller(call));
  // A log that filled while a reader held the fold off is folded before the write adds to it.
  if (db.is_service()) db.fold_before_write();
  return WriterGuard(db);
}

WriterGuard::WriterGuard(WriterGuard&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      finished_(other.finished_),
      needs_rollback_(other.needs_rollback_),
      catalog_changed_(other.catalog_changed_),
      changes_(std::move(other.changes_)) {}

WriterGuard::~WriterGuard() {
  if (db_) release();
}

engine::Database& WriterGuard::database() { return db_->writer_database(); }

void WriterGuard::let_idle_snapshot_go() {
  if (!db_->is_service()) return;
  std::lock_guard refresh(db_->service_->refresh_lock);
  (void)db_->let_snapshot_go_locked();
}

lang::SqlDatabase& WriterGuard::sql() { return db_->writer_sql(); }

bool WriterGuard::is_service() const { return db_->is_service(); }

bool WriterGuard::recording() const {
  return db_->is_service() && db_->service_->subscriber_count.load() > 0;
}

bool WriterGuard::needs_rollback() {
  engine::Database& d = database();
  return needs_rollback_ || d.poisoned() || d.store().poisoned();
}

DbResult<void> WriterGuard::commit() && {
  finished_ = true;
  if (needs_rollback()) {
    // What the failed operation wrote must not become durable with the rest.
    changes_.clear();
    (void)engine::restore_catalog_after_rollback(database());
    if (db_->is_service()) db_->republish_after_commit();
    release();
    return std::unexpected(
        DbError::refused("commit",
                         "an operation of this write failed after it had changed the database, so "
                         "the write must be rolled back; it was rolled back and nothing of it was "
                         "committed"));
  }
  auto flushed = engine::flush_allocators(database());
  if (!flushed) {
    // Back to the last durable state, whether or not anyone listens.
    changes_.clear();
    (void)engine::restore_catalog_after_rollback(database());
    if (db_->is_service()) db_->republish_after_commit();
    release();
    return std::unexpected(DbError(std::move(flushed).error()));
  }
  if (db_->is_service()) {
    if (changes_.pending) db_->send_event(std::exchange(changes_, ChangeSet{}));
    changes_.clear();
    db_->republish_after_commit();
  }
  release();
  return {};
}

DbResult<void> WriterGuard::rollback() && {
  finished_ = true;
  changes_.clear();
  auto restored = engine::restore_catalog_after_rollback(database());
  // A statement that commits in steps (a schema change) may have made some of them durable
  // before it failed: readers must see them as they would after a commit.
  if (db_->is_service()) db_->republish_after_commit();
  release();
  if (!restored) return std::unexpected(DbError(std::move(restored).error()));
  return {};
}

void WriterGuard::release() {
  if (!finished_) {
    changes_.clear();
    (void)engine::restore_catalog_after_rollback(database());
    finished_ = true;
  }
  // A BEGIN BULK or a SET LOCAL never outlives the write it ran in.
  sql().clear_statement_settings();
  database().set_bulk_depth(0);
  Db* db = std::exchange(db_, nullptr);
  if (catalog_changed_) db->catalog_changing();
  db->writer_hold().release();
  // After the writer is free (and in service mode republished): a call that reads the advanced
  // generation can then only meet the new catalog.
  if (catalog_changed_) db->catalog_changed();
}

HandleExtension* Db::extension() {
  std::lock_guard lock(plan_cache_lock_);
  // The slot, once made, lives as long as the handle.
  return plan_cache_.get();
}

void Db::catalog_changed() {
  if (HandleExtension* slot = extension()) slot->catalog_changed();
}

void Db::catalog_changing() {
  if (HandleExtension* slot = extension()) slot->catalog_changing();
}

void record_key_change(WriterGuard& guard, engine::CollectionId collection, std::string_view key,
                       ChangeKind kind) {
  if (guard.recording()) record_key_change(guard.changes(), collection, key, kind);
}

void record_edge_type_change(WriterGuard& guard, engine::EdgeTypeId edge_type) {
  if (guard.recording()) record_edge_type(guard.changes(), edge_type);
}

void record_statement_rows(WriterGuard& guard, uint64_t rows) {
  if (guard.recording()) record_statement_rows(guard.changes(), rows);
}

DbResult<engine::EntityId> put_and_record(WriterGuard& guard, engine::CollectionId collection,
                                          std::string_view key, const engine::JsonValue& document) {
  engine::Database& database = guard.database();
  bool was_poisoned = database.poisoned();
  auto put = engine::put_entry(database, collection, key, document);
  if (!put) {
    if (!was_poisoned && database.poisoned()) guard.mark_failed_after_write();
    return std::unexpected(DbError(std::move(put).error()));
  }
  record_key_change(guard, collection, key, ChangeKind::Put);
  return *put;
}

}  // namespace zorvial::dist
