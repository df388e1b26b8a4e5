/*
 * Builds lock file paths and carries descriptors from a raw int, which someone must close by hand,
 * to a LockFile, whose destructor does it. Both functions that open a file wrap the descriptor
 * only after the lock is taken, so each exit between the open and that point closes it explicitly.
 */
#include "engine/store/pagewal/lock_file.h"

#include "kernel/base/str.h"
#include "kernel/io/fs.h"

namespace zorvial::engine {

namespace fs = kernel::fs;

std::string reader_slot_name(uint32_t slot) { return kernel::str_cat("reader-", slot, ".lock"); }

std::string join_path(const std::string& dir, const std::string& name) {
  // An empty dir gives a path relative to the working directory; adding the slash would point at
  // the file system root.
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

LockFile& LockFile::operator=(LockFile&& o) noexcept {
  if (this != &o) {
    release();
    // The source is left at -1, so its destructor does not unlock and close the descriptor now
    // owned here.
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void LockFile::release() {
  if (fd_ < 0) return;
  fs::unlock(fd_);
  fs::close_fd(std::exchange(fd_, -1));
}

KResult<void> lock_exclusive(int fd) {
  ZV_TRY(fs::try_lock(fd, true, true));
  return {};
}

void unlock(int fd) { fs::unlock(fd); }

KResult<bool> try_lock_file(int fd, bool exclusive, bool wait) { return fs::try_lock(fd, exclusive, wait); }

KResult<LockFile> open_reader_lock_shared(const std::string& dir) {
  int fd = ZV_TRY(fs::open_read_only(join_path(dir, kReadersLockName)));
  auto locked = fs::try_lock(fd, false, true);
  if (!locked) {
    fs::close_fd(fd);
    return std::unexpected(std::move(locked).error());
  }
  return LockFile(fd);
}

KResult<std::pair<uint32_t, LockFile>> claim_reader_slot(const std::string& dir) {
  for (uint32_t slot = 0; slot < kReaderSlots; ++slot) {
    int fd = ZV_TRY(fs::open_read_only(join_path(dir, reader_slot_name(slot))));
    auto taken = fs::try_lock(fd, true, false);
    if (!taken) {
      fs::close_fd(fd);
      return std::unexpected(std::move(taken).error());
    }
    // A busy slot moves the search on, while a failing open or lock call ends it: with slots 0 and
    // 1 busy, both descriptors are closed and slot 2 is returned.
    if (*taken) return std::pair<uint32_t, LockFile>(slot, LockFile(fd));
    fs::close_fd(fd);
  }
  return std::unexpected(KernelError::resource_limit("page-WAL permits at most eight snapshots"));
}

}  // namespace zorvial::engine
