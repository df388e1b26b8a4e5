#include "kernel/io/fs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvial::kernel::fs {

std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

KResult<void> create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(KernelError::io_os(ENOTDIR));
  }
  std::string parent = parent_of(path);
  if (parent != path && parent != "." && parent != "/") ZV_TRY(create_dir_all(parent));
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(KernelError::io_last());
  return {};
}

KResult<void> stat_path(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(KernelError::io_last());
  return {};
}

KResult<void> create_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return std::unexpected(KernelError::io_last());
  return {};
}

KResult<void> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(KernelError::io_last());
  return {};
}

KResult<int> open_read_only(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(KernelError::io_last());
  return fd;
}

KResult<int> open_read_write(const std::string& path, bool create) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) return std::unexpected(KernelError::io_last());
  return fd;
}

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

KResult<bool> try_lock(int fd, bool exclusive, bool wait) {
  int op = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  for (;;) {
    if (::flock(fd, op) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK && !wait) return false;
    return std::unexpected(KernelError::io_last());
  }
}

void unlock(int fd) {
  if (fd >= 0) (void)::flock(fd, LOCK_UN);
}

KResult<void> random_bytes(uint8_t* out, size_t n) {
  while (n > 0) {
    size_t chunk = n < 256 ? n : 256;
    if (::getentropy(out, chunk) != 0)
      return std::unexpected(KernelError(IoError::custom(IoKind::Other, std::strerror(errno))));
    out += chunk;
    n -= chunk;
  }
  return {};
}

}  // namespace zorvial::kernel::fs
