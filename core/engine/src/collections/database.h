// Database: the typed-collection database built around a PageWalStore when the store's open or
// snapshot admission assembles it (DatabaseAssembly, collections/open.h).
//
// Assembly sets the store itself, a copy of the directory path, the collection header as
// loaded, the read-only flag (a snapshot) and the clock; the rest (catalog, caches, the open
// transaction, counters) starts empty, and the poisoned flag is set when a write fails partway.
//
// Ownership: the Database owns its store; dropping it drops the store first, then its own
// fields. Thread-safety: one thread at a time (the handle or snapshot mutex).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/collections/catalog.h"
#include "engine/store/pagewal/page_wal_store.h"

namespace zorvial::engine {

// Wall-clock time for row timestamps; shared by reference count.
class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since 1970-01-01 UTC.
  virtual int64_t now_micros() const = 0;
};
std::shared_ptr<Clock> system_clock();

class Database {
 public:
  Database(std::unique_ptr<PageWalStore> store, std::string path,
           std::optional<CollectionHeader> header, bool read_only, std::shared_ptr<Clock> clock);
  ~Database();
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;

  PageWalStore& store() { return *store_; }
  const PageWalStore& store() const { return *store_; }
  const std::string& path() const { return path_; }
  const std::optional<CollectionHeader>& header() const { return header_; }
  void set_header(std::optional<CollectionHeader> header) { header_ = std::move(header); }
  bool read_only() const { return read_only_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }
  bool poisoned() const { return poisoned_; }
  void set_poisoned() { poisoned_ = true; }

 private:
  std::unique_ptr<PageWalStore> store_;
  std::string path_;
  std::optional<CollectionHeader> header_;
  bool read_only_;
  std::shared_ptr<Clock> clock_;
  bool poisoned_ = false;
};

// The store's storage statistics of the database: Failed when the database is poisoned;
// wal_bytes is 0 for a snapshot.
[[nodiscard]] Result<StorageStats> storage_stats(const Database& db);

}  // namespace zorvial::engine
