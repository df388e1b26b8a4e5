/*
 * Wraps system calls so that most failures come back as a KernelError built from errno, while
 * clean-up calls ignore theirs. The path versions of the private-file functions pass AT_FDCWD to
 * the descriptor versions, so the open flags are written once. Tree removal alternates between two
 * functions: one removes an entry, the other empties a directory by calling the first for each
 * name. Large memory mappings are reserved with extra room and then trimmed to a huge-page
 * boundary.
 */
#include "core/kernel/src/io/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/kernel/src/base/str.h"

namespace zorvial::kernel::fs {

// Works on the text alone: "a/b.db" gives "a", "b.db" gives "." and "/b.db" gives "/". A trailing
// slash counts as a separator, so "a/b/" gives "a/b".
std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows links, so a link whose target is missing answers false, as does any other stat failure.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Climbs until an ancestor exists, then creates from the top down. For "x/y/z" with only x
// present, the call for z calls itself for y, which finds x; y is made and then z. An empty path
// succeeds and makes nothing.
KResult<void> create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(KernelError::io_os(ENOTDIR));
  }
  std::string parent = parent_of(path);
  if (parent != path && parent != "." && parent != "/") ZV_TRY(create_dir_all(parent));
  // EEXIST is accepted because another process may create the directory after the stat, and
  // because for "a/b/" the parent step has already made "a/b".
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    return std::unexpected(KernelError::io_last());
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

KResult<void> create_private_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return std::unexpected(KernelError::io_last());
  return {};
}

KResult<int> create_private_file(const std::string& path) {
  return create_private_file_at(AT_FDCWD, path);
}

KResult<int> open_read_nofollow(const std::string& path) {
  return open_read_nofollow_at(AT_FDCWD, path);
}

KResult<int> open_dir(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(KernelError::io_last());
  return fd;
}

namespace {

KernelError not_private(std::string why) {
  return KernelError(
      IoError::custom(IoKind::PermissionDenied, str_cat("not a private directory: ", why)));
}

}  // namespace

KResult<int> open_private_dir_at(int dir_fd, const std::string& name, bool exclusive) {
  // Without `exclusive` an existing entry passes here and is judged by the open and the checks
  // below.
  if (::mkdirat(dir_fd, name.c_str(), 0700) != 0 && (exclusive || errno != EEXIST))
    return std::unexpected(KernelError::io_last());
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR)
      return std::unexpected(not_private("a link or not a directory"));
    return std::unexpected(KernelError::io_last());
  }
  // The checks read the opened directory itself, not whatever the name names by now.
  struct stat st;
  // Refusals are collected so that the descriptor is closed in one place, and io_last is taken
  // before that close can change errno.
  std::optional<KernelError> refusal;
  if (::fstat(fd, &st) != 0)
    refusal = KernelError::io_last();
  else if (st.st_uid != ::geteuid())
    refusal = not_private(str_cat("owned by user ", st.st_uid));
  else if ((st.st_mode & 077) != 0) {
    std::string mode = "0";
    str_append(mode, st.st_mode & 07777, 8);
    refusal = not_private(str_cat("mode ", mode, " lets other users in"));
  }
  if (refusal) {
    ::close(fd);
    return std::unexpected(std::move(*refusal));
  }
  return fd;
}

KResult<int> create_private_file_at(int dir_fd, const std::string& name) {
  // O_EXCL makes an existing entry, even a link, an error, so the descriptor is for a file created
  // by this call.
  int fd =
      ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(KernelError::io_last());
  return fd;
}

KResult<int> open_read_nofollow_at(int dir_fd, const std::string& name) {
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(KernelError::io_last());
  return fd;
}

KResult<void> remove_dir(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return std::unexpected(KernelError::io_last());
  return {};
}

namespace {

// Empties the directory open as `dir_fd` (which it closes), never following a link below it.
void empty_dir_at(int dir_fd) {
  // On success the stream owns the descriptor and closedir closes both; on failure it must still
  // be closed here.
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  // The names are all read before the first removal, since deleting entries during the scan could
  // change what readdir returns.
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  for (const std::string& name : names) remove_tree_nofollow_at(::dirfd(dir), name);
  ::closedir(dir);
}

}  // namespace

void remove_tree_nofollow_at(int dir_fd, const std::string& name) {
  // An embedded NUL would cut the name short in c_str, so a name of "a", NUL, "b" would remove the
  // entry "a".
  if (name.empty() || name.find('\0') != std::string::npos) return;
  struct stat st;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    (void)::unlinkat(dir_fd, name.c_str(), 0);
    return;
  }
  // The entry may have become a link since the stat; the open then fails and the entry stays.
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Takes over fd. The removal after it succeeds only on an empty directory, so whatever could not
  // be deleted below keeps its parent directories too.
  empty_dir_at(fd);
  (void)::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
}

std::string temp_dir() {
  const char* env = std::getenv("TMPDIR");
  if (env != nullptr && *env != '\0') return env;
  return "/tmp";
}

// Writes at the descriptor's current position. After an error, part of the data may already be
// written.
KResult<void> write_all(int fd, const uint8_t* buf, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, buf, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(KernelError::io_last());
    }
    if (w == 0) return std::unexpected(KernelError(IoError::simple(IoKind::WriteZero)));
    buf += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

KResult<size_t> read_some(int fd, uint8_t* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return std::unexpected(KernelError::io_last());
  }
}

int64_t process_id() { return static_cast<int64_t>(::getpid()); }

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

// An interrupted call is repeated, so a signal does not end the wait. flock ties the lock to the
// open file description: duplicated descriptors share it, while a separate open of the same file
// competes for it.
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

namespace {

// The mapping's length as munmap counts it, whole pages, with room for a huge-page boundary
// after it; none when that passes the address space.
std::optional<size_t> mapped_length(size_t len) {
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  // Leaves room for the rounding below and for the extra huge page the caller adds, so neither sum
  // can wrap. With 4096-byte pages, 2097153 bytes round up to 2101248.
  if (len > SIZE_MAX - page - kHugePageBytes) return std::nullopt;
  return (len + page - 1) / page * page;
}

}  // namespace

KResult<uint8_t*> map_zeroed_memory(size_t len) {
  if (len < kHugePageBytes) {
    void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return std::unexpected(KernelError::io_last());
    return static_cast<uint8_t*>(p);
  }
  // A large region starts on a huge-page boundary, so that huge pages can back all of it: a
  // buffer pool filled front to back takes one fault per 2 MiB instead of one per 4 KiB, and a
  // cache read at random (the vector caches' tables and arenas) misses the TLB far less. The
  // room past the boundary and past the end is given back at once.
  const std::optional<size_t> rounded = mapped_length(len);
  if (!rounded) {
    // No system call has failed here, so errno is set by hand for io_last to report.
    errno = ENOMEM;
    return std::unexpected(KernelError::io_last());
  }
  const size_t length = *rounded;
  // The extra huge page guarantees that a boundary lies inside the reservation with `length` bytes
  // after it.
  void* p = ::mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return std::unexpected(KernelError::io_last());
  auto* reserved = static_cast<uint8_t*>(p);
  const auto address = reinterpret_cast<uintptr_t>(reserved);
  // An address 0x1000 past a boundary skips 0x1FF000 bytes. The outer remainder turns a skip of a
  // full 2 MiB into 0 when the address is already aligned.
  auto* start = reserved + ((kHugePageBytes - address % kHugePageBytes) % kHugePageBytes);
  if (start > reserved) (void)::munmap(reserved, size_t(start - reserved));
  uint8_t* end = start + length;
  if (end < reserved + length + kHugePageBytes)
    (void)::munmap(end, size_t(reserved + length + kHugePageBytes - end));
  // Advice only; its failure changes nothing.
  (void)::madvise(start, length, MADV_HUGEPAGE);
  return start;
}

// The length first asked for is enough, though the mapping was rounded up: munmap releases each
// page the range touches, including the last partial one.
void unmap_memory(uint8_t* start, size_t len) {
  if (start != nullptr) (void)::munmap(start, len);
}

KResult<void> random_bytes(uint8_t* out, size_t n) {
  while (n > 0) {
    // getentropy refuses more than 256 bytes per call, so 600 bytes go as 256, 256 and 88. After a
    // failure, earlier chunks are already in `out`.
    size_t chunk = n < 256 ? n : 256;
    if (::getentropy(out, chunk) != 0)
      return std::unexpected(KernelError(IoError::custom(IoKind::Other, std::strerror(errno))));
    out += chunk;
    n -= chunk;
  }
  return {};
}

}  // namespace zorvial::kernel::fs
