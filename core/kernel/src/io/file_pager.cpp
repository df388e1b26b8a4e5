/*
 * Does positional I/O on one descriptor and keeps a second one, for the parent directory, to make
 * the file's name durable. Both open functions either hand the pair to a pager, whose destructor
 * closes them, or fail with neither left open. Reads and writes loop until the whole range is
 * done, so a caller sees complete success or an error.
 */
#include "core/kernel/src/io/file_pager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/kernel/src/io/fs.h"

namespace zorvial::kernel {

namespace {
constexpr size_t kMaxIo = 0x7FFFFFFF;  // each system call asks for at most 2^31 - 1 bytes

// Must run straight after the failed call, before anything else can change errno.
std::unexpected<KernelError> os_error() { return std::unexpected(KernelError::io_last()); }
}  // namespace

KResult<std::shared_ptr<FilePager>> FilePager::open(const std::string& path) {
  std::string dir = fs::parent_of(path);
  ZV_TRY(fs::create_dir_all(dir));
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return os_error();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    // close may change errno, so the code of the failed open is kept first.
    int saved = errno;
    ::close(dir_fd);
    return std::unexpected(KernelError::io_os(saved));
  }
  return std::make_shared<FilePager>(fd, dir_fd);
}

// The file's descriptor is read-only, so a later pwrite or ftruncate through this pager fails.
KResult<std::shared_ptr<FilePager>> FilePager::open_existing(const std::string& path) {
  std::string dir = fs::parent_of(path);
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return os_error();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int saved = errno;
    ::close(dir_fd);
    return std::unexpected(KernelError::io_os(saved));
  }
  return std::make_shared<FilePager>(fd, dir_fd);
}

FilePager::~FilePager() {
  ::close(fd_);
  ::close(dir_fd_);
}

// Counts one call however many preads it takes. If 8192 bytes are wanted and pread gives 5000, the
// next one asks for 3192 at offset + 5000. On an error the buffer may be partly filled.
KResult<void> FilePager::read_at(uint8_t* buf, size_t len, uint64_t offset) {
  counters_.read_calls.fetch_add(1);
  while (len > 0) {
    ssize_t got = ::pread(fd_, buf, len < kMaxIo ? len : kMaxIo, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (got == 0)
      return std::unexpected(
          KernelError(IoError::custom(IoKind::UnexpectedEof, "failed to fill whole buffer")));
    buf += got;
    len -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return {};
}

KResult<void> FilePager::write_at(const uint8_t* buf, size_t len, uint64_t offset) {
  counters_.write_calls.fetch_add(1);
  // The full length is counted before writing, so a failed write counts too.
  counters_.bytes_written.fetch_add(len);
  while (len > 0) {
    ssize_t put = ::pwrite(fd_, buf, len < kMaxIo ? len : kMaxIo, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    // Trying again after zero progress could loop forever.
    if (put == 0)
      return std::unexpected(
          KernelError(IoError::custom(IoKind::WriteZero, "failed to write whole buffer")));
    buf += put;
    len -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return {};
}

// The ordinary sync makes the data durable with the metadata needed to read it back (the file
// length after an append), not the timestamps: fdatasync.
KResult<void> FilePager::sync() {
  if (::fdatasync(fd_) != 0) return os_error();
  return {};
}

KResult<void> FilePager::full_sync() {
  if (::fsync(fd_) != 0) return os_error();
  return {};
}

// The name of a newly created file can be lost in a crash until its directory is synced.
KResult<void> FilePager::sync_dir() {
  while (::fsync(dir_fd_) != 0) {
    if (errno != EINTR) return os_error();
  }
  return {};
}

KResult<uint64_t> FilePager::len() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return os_error();
  return static_cast<uint64_t>(st.st_size);
}

KResult<void> FilePager::set_len(uint64_t len) {
  // off_t is signed, so a larger length would turn negative in the cast.
  if (len > static_cast<uint64_t>(LLONG_MAX))
    return std::unexpected(
        KernelError(IoError::custom(IoKind::InvalidInput, "length out of range")));
  while (::ftruncate(fd_, static_cast<off_t>(len)) != 0) {
    if (errno != EINTR) return os_error();
  }
  return {};
}

}  // namespace zorvial::kernel
