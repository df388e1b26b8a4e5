/*
 * Forks a child that writes reports into a pipe while the parent reads them back in fixed sizes.
 * The child is killed and reaped once, by kill_and_reap or else by the destructor, with reaped_
 * telling them apart.
 */
#include "core/kernel/src/testing/killed_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::kernel::testing {

KilledChild::KilledChild(const std::function<void(int report_fd)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) panic("a crash test needs a pipe to its child");
  pid_ = ::fork();
  if (pid_ < 0) panic("a crash test needs to fork its child");
  if (pid_ == 0) {
    ::close(fds[0]);
    body(fds[1]);
    ::_exit(100);
  }
  ::close(fds[1]);
  // The parent keeps only the read end: a write end left open here would keep read from reporting
  // the end of the pipe after the child's death.
  report_fd_ = fds[0];
}

KilledChild::~KilledChild() {
  if (!reaped_) kill_and_reap();
  if (report_fd_ >= 0) ::close(report_fd_);
}

bool KilledChild::read_exactly(void* out, size_t size) {
  auto* bytes = static_cast<char*>(out);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(report_fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the pipe, so a report cut short by the kill is dropped.
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::string KilledChild::kill_and_reap() {
  if (reaped_) return "reaped already";
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // After the reap the system may reuse the pid, so no later call may signal it.
  reaped_ = true;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return "";
  if (WIFEXITED(status)) return str_cat("exited with ", WEXITSTATUS(status));
  return str_cat("ended by signal ", WTERMSIG(status));
}

}  // namespace zorvial::kernel::testing
