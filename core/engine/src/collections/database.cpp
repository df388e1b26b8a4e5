/*
 * Implements the lifetime of a database handle, whose destruction and move assignment release the
 * store ahead of the other fields, and supplies a shared system clock and storage statistics that
 * a poisoned handle refuses.
 */
#include "engine/collections/database.h"

#include <chrono>

namespace zorvial::engine {

namespace {
class SystemClock final : public Clock {
 public:
  int64_t now_micros() const override {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  }
};
}  // namespace

std::shared_ptr<Clock> system_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

Database::Database(std::unique_ptr<PageWalStore> store, std::string path,
                   std::optional<CollectionHeader> header, bool read_only,
                   std::shared_ptr<Clock> clock)
    : store_(std::move(store)),
      path_(std::move(path)),
      header_(std::move(header)),
      read_only_(read_only),
      clock_(std::move(clock)) {}

// Members are destroyed in reverse order of declaration, which would leave store_ for last; the
// reset makes it go first.
Database::~Database() { store_.reset(); }
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&& o) noexcept {
  // Self-assignment must skip the reset, which would destroy the store about to be moved.
  if (this != &o) {
    store_.reset();
    store_ = std::move(o.store_);
    path_ = std::move(o.path_);
    header_ = std::move(o.header_);
    read_only_ = o.read_only_;
    clock_ = std::move(o.clock_);
    poisoned_ = o.poisoned_;
  }
  return *this;
}

Result<StorageStats> storage_stats(const Database& db) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  return db.store().storage_stats();
}

}  // namespace zorvial::engine
