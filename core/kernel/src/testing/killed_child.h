// Crash tests for real: a child process, forked to run a writer that reports its progress
// through a pipe, killed with SIGKILL wherever it is.
//
// The child runs `body(report_fd)` and must end with _exit (a body that returns exits with
// 100); it shares nothing with the parent but the pipe. Reports the child wrote before the
// kill stay readable after it: read them with next() until it answers nothing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace zorvial::kernel::testing {

class KilledChild {
 public:
  // Forks the child. A fork or pipe that fails is a panic.
  explicit KilledChild(const std::function<void(int report_fd)>& body);
  // Kills and reaps the child if it still runs, and closes the pipe.
  ~KilledChild();
  KilledChild(const KilledChild&) = delete;
  KilledChild& operator=(const KilledChild&) = delete;

  // The next report of the child (a trivially copyable T written whole with write());
  // nothing once the child has ended and every report is read.
  template <typename T>
  std::optional<T> next() {
    T value;
    if (!read_exactly(&value, sizeof value)) return std::nullopt;
    return value;
  }

  // Sends SIGKILL and reaps the child. Answers "" when the signal ended it, otherwise how it
  // ended ("exited with 4"): a child that ended by itself has failed a step of its own.
  std::string kill_and_reap();

 private:
  bool read_exactly(void* out, size_t size);

  pid_t pid_ = -1;
  int report_fd_ = -1;
  bool reaped_ = false;
};

}  // namespace zorvial::kernel::testing
