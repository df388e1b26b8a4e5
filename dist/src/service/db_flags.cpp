// Db: the statement timeout and the interrupt flag of service mode.
#include <limits>

#include "dist/src/service/db.h"

namespace zorvial::dist {

// Stored in microseconds and saturating: 1500 ms becomes 1500000, and a value above kMax / 1000
// becomes kMax instead of wrapping to a short timeout.
DbResult<void> Db::set_statement_timeout_ms(uint64_t ms) {
  ZV_TRY(require_service("zorvial_statement_timeout_ms"));
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  service_->statement_timeout_us.store(ms > kMax / 1000 ? kMax : ms * 1000);
  return {};
}

DbResult<void> Db::cancel() {
  ZV_TRY(require_service("zorvial_cancel"));
  service_->interrupt->store(true);
  return {};
}

// Reads and clears in one atomic step, so a cancel arriving in between is not lost; true means the
// flag was set.
DbResult<bool> Db::clear_interrupt() {
  ZV_TRY(require_service("zorvial_clear_interrupt"));
  return service_->interrupt->exchange(false);
}

uint64_t Db::statement_timeout_us() const {
  return service_ ? service_->statement_timeout_us.load() : 0;
}

// A stored timeout of 0 means no deadline.
std::optional<std::chrono::steady_clock::time_point> Db::statement_deadline() const {
  uint64_t us = statement_timeout_us();
  if (us == 0) return std::nullopt;
  return deadline_after_us(std::chrono::steady_clock::now(), us);
}

std::shared_ptr<std::atomic<bool>> Db::interrupt_flag() const { return service_->interrupt; }

}  // namespace zorvial::dist
