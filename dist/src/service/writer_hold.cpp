/*
 * Keeps ownership in fields guarded by mu_, which is not kept locked while the hold is taken;
 * acquirers sleep on cv_ until release clears them.
 */
#include "dist/src/service/writer_hold.h"

#include "core/kernel/src/base/panic.h"

namespace zorvial::dist {

bool WriterHold::acquire() {
  std::unique_lock lock(mu_);
  if (held_ && owner_ == std::this_thread::get_id()) return false;
  if (held_) {
    ++waiting_;
    // A newcomer can take the hold before a woken waiter relocks mu_, hence the recheck.
    cv_.wait(lock, [&] { return !held_; });
    --waiting_;
  }
  held_ = true;
  owner_ = std::this_thread::get_id();
  return true;
}

void WriterHold::release() {
  {
    std::lock_guard lock(mu_);
    ZV_ASSERT(held_, "release of a writer hold nobody holds");
    held_ = false;
    owner_ = std::thread::id();
  }
  // Waking one is enough, since only one waiter can take the hold.
  cv_.notify_one();
}

size_t WriterHold::waiting() {
  std::lock_guard lock(mu_);
  return waiting_;
}

bool WriterHold::held_by_this_thread() {
  std::lock_guard lock(mu_);
  return held_ && owner_ == std::this_thread::get_id();
}

}  // namespace zorvial::dist
