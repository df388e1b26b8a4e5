// WriterHold: the lock a handle's single writer is taken through (the single-mode handle
// lock, the service-mode writer lock).
//
// Unlike a plain mutex it knows the thread that took it, so the holder asking again is
// refused at once instead of waiting on itself, and any thread may release it: an explicit
// transaction begun on one thread may end on another.
//
// States: free -> held (owner recorded) -> free. Thread-safety: every call from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace zorvial::dist {

class WriterHold {
 public:
  // Waits until the hold is free and takes it for the calling thread; false at once, taking
  // nothing, when the calling thread already holds it.
  [[nodiscard]] bool acquire();
  // Frees the hold, whichever thread calls. REQUIRES: held.
  void release();
  bool held_by_this_thread();
  // The threads blocked in acquire, waiting for the hold (tests wait on it to know a waiter
  // has reached its wait).
  size_t waiting();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t waiting_ = 0;
  bool held_ = false;
  std::thread::id owner_;
};

}  // namespace zorvial::dist
