#include "core/kernel/src/testing/thread_wait.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>

namespace zorvial::kernel::testing {

namespace {

// The system call thread `tid` of this process sits in and its first argument, or none while
// it runs (the file then reads "running") or cannot be read.
struct InCall {
  long number = -1;
  uint64_t first = 0;
};

std::optional<InCall> in_call(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char line[256];
  ssize_t got = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  line[got] = '\0';
  InCall call;
  if (std::sscanf(line, "%ld %" SCNx64, &call.number, &call.first) != 2) return std::nullopt;
  return call;
}

bool is_wait(const InCall& call, WaitKind kind) {
  switch (kind) {
    case WaitKind::Futex:
      return call.number == SYS_futex;
    case WaitKind::Sleep:
      return call.number == SYS_nanosleep || call.number == SYS_clock_nanosleep;
  }
  return false;
}

}  // namespace

void WatchedThread::start() { tid_.store(static_cast<pid_t>(::syscall(SYS_gettid))); }

void WatchedThread::finish() { finished_.store(true); }

WaitSeen WatchedThread::wait_until_waiting(WaitKind kind) const {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  InCall last;  // the wait seen at the previous look; number -1 when none was
  while (std::chrono::steady_clock::now() < give_up) {
    if (finished_.load()) return WaitSeen::Finished;
    pid_t tid = tid_.load();
    std::optional<InCall> call = tid != 0 ? in_call(tid) : std::nullopt;
    if (call && !is_wait(*call, kind)) call.reset();
    // A futex wait counts on the same word twice: a lock taken in passing changes words.
    if (call && last.number != -1 &&
        (kind != WaitKind::Futex || (call->number == last.number && call->first == last.first)))
      return WaitSeen::Waiting;
    last = call.value_or(InCall{});
    ::sched_yield();
  }
  return WaitSeen::GaveUp;
}

}  // namespace zorvial::kernel::testing
