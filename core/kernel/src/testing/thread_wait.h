// Knowing that another thread of this process waits, so that a test checks what the wait holds
// up only once the thread truly waits, and assumes nothing about how long any step takes.
//
// The watched thread calls start() before the call that may wait and finish() once it is over.
// wait_until_waiting polls the kernel's record of the thread's system call
// (/proc/self/task/TID/syscall) until it shows the named wait at two looks running (a futex
// wait on the same word both times), or the thread has finished. Linux only.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace zorvial::kernel::testing {

// Where a watched thread waits.
enum class WaitKind : uint8_t {
  Futex,  // a lock or condition variable wait: the thread sleeps on one futex word
  Sleep,  // a pause between the attempts of a retry loop (nanosleep or clock_nanosleep)
};

// What wait_until_waiting saw first.
enum class WaitSeen : uint8_t {
  Waiting,   // the thread sat in the wait at two looks running
  Finished,  // finish() came first: the call ended without being seen in the wait
  GaveUp,    // neither within a minute: a bound so that a broken test fails, not hangs
};

// Thread-safety: start() and finish() on the watched thread, wait_until_waiting on any other.
class WatchedThread {
 public:
  void start();
  void finish();
  bool finished() const { return finished_.load(); }
  // REQUIRES: start() has been called or will be by the watched thread.
  WaitSeen wait_until_waiting(WaitKind kind) const;

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> finished_{false};
};

}  // namespace zorvial::kernel::testing
