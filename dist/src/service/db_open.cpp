// Db: opening a handle in single or service mode, closing it, and the writer it holds.
#include <filesystem>

#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "dist/src/service/db.h"

namespace zorvial::dist {

std::unexpected<DbError> Db::fail(engine::Error e) {
  return std::unexpected(DbError(std::move(e)));
}

DbResult<std::unique_ptr<Db>> Db::open(std::string path, const engine::StoreConfig& config) {
  auto database = engine::open_database(path, config);
  if (!database) return fail(std::move(database).error());
  std::unique_ptr<Db> db(new Db(std::move(path)));
  db->sql_.emplace(std::move(*database));
  db->writer_sql_.emplace(*db->sql_);
  return db;
}

DbResult<std::unique_ptr<Db>> Db::open_service(std::string path) {
  engine::StoreConfig defaults;
  {
    // Recovery open: creates a missing database or replays a crashed writer's log, exactly as
    // a single-mode open; closed again at once, nothing checkpointed.
    auto recovery = engine::open_database(path, defaults);
    if (!recovery) return fail(std::move(recovery).error());
  }
  std::error_code ec;
  if (std::filesystem::exists(path + "/data", ec) &&
      !std::filesystem::exists(path + "/writer.lock", ec))
    return fail(
        engine::Error::unsupported("not a V2 page-WAL typed-collection database (no writer.lock)"));
  auto writer = engine::open_database(path, defaults);
  if (!writer) return fail(std::move(writer).error());
  std::shared_ptr<engine::VirtualPager> pager = writer->store().page_wal_ref();
  auto first = engine::open_snapshot_reader_over(pager, path, defaults, 1);
  if (!first) return fail(std::move(first).error());

  std::unique_ptr<Db> db(new Db(path));
  auto service = std::make_unique<Service>();
  service->dir = path;
  service->config = defaults;
  service->writer.emplace(std::move(*writer));
  service->writer_pager = std::move(pager);
  service->readers = std::move(*first);
  service->last_refresh = std::chrono::steady_clock::now();
  db->service_ = std::move(service);
  db->writer_sql_.emplace(*db->service_->writer);
  return db;
}

Db::~Db() {
  {
    std::lock_guard lock(receivers_lock_);
    for (auto& [id, channel] : receivers_) channel->close_receiver();
    receivers_.clear();
  }
  if (!service_) {
    if (sql_) (void)engine::restore_catalog_after_rollback(*sql_);
    writer_sql_.reset();
    sql_.reset();
    return;
  }
  Service& s = *service_;
  if (s.writer_lock.acquire()) {
    (void)engine::restore_catalog_after_rollback(*s.writer);
    s.writer_lock.release();
  }
  {
    std::unique_lock lock(s.readers_lock);
    s.readers.reset();
  }
  writer_sql_.reset();
  s.writer.reset();
  std::lock_guard lock(s.subscribers_lock);
  for (auto& [id, channel] : s.senders) channel->close_receiver();
  s.senders.clear();
}

WriterHold& Db::writer_hold() { return service_ ? service_->writer_lock : handle_lock_; }

size_t Db::writer_waiters() { return writer_hold().waiting(); }

engine::Database& Db::writer_database() { return service_ ? *service_->writer : *sql_; }

lang::ReadSettings Db::reader_settings() {
  // Only the holder changes the writer's settings (its own statements) or clears them (at the
  // end of its transaction), so the holder reads them without a race.
  if (writer_hold().held_by_this_thread()) return writer_sql_->settings();
  return {};
}

DbError Db::held_by_caller(std::string_view call) {
  return DbError::refused(std::string(call),
                          "this thread already holds the handle's writer in an open "
                          "transaction; commit or roll it back first");
}

DbResult<void> Db::require_service(std::string_view call) const {
  if (!service_) return std::unexpected(DbError::refused(std::string(call), kSingleModeReason));
  return {};
}

}  // namespace zorvial::dist
