#include "core/engine/src/store/lock_file.h"

#include <thread>

#include "core/kernel/src/base/str.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {

namespace fs = kernel::fs;

namespace {

// Between two attempts at a busy lock.
constexpr auto kLockPause = std::chrono::milliseconds(1);
// How long an opening writer waits for admissions that hold writer.lock shared. They hold it
// for one replay of the log at most once the writer holds readers.lock (invariant 6).
constexpr auto kWriterLockPatience = std::chrono::seconds(10);

}  // namespace

std::string reader_slot_name(uint32_t slot) { return kernel::str_cat("reader-", slot, ".lock"); }

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

LockFile& LockFile::operator=(LockFile&& o) noexcept {
  if (this != &o) {
    release();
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

KResult<bool> try_lock_file(int fd, bool exclusive, bool wait) {
  return fs::try_lock(fd, exclusive, wait);
}

KResult<bool> lock_before(int fd, bool exclusive, LockDeadline deadline) {
  for (;;) {
    if (ZV_TRY(fs::try_lock(fd, exclusive, false))) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kLockPause, deadline - now));
  }
}

KResult<LockFile> take_writer_lock(const std::string& dir, bool create) {
  std::string path = join_path(dir, kWriterLockName);
  LockFile writer(ZV_TRY(fs::open_read_write(path, create)));
  auto deadline = std::chrono::steady_clock::now() + kWriterLockPatience;
  for (;;) {
    if (ZV_TRY(fs::try_lock(writer.fd(), true, false))) return writer;
    // A shared lock on a second descriptor is granted only while no one holds writer.lock
    // exclusively: then the holders are admissions, which let go within one replay.
    {
      LockFile probe(ZV_TRY(fs::open_read_only(path)));
      if (!ZV_TRY(fs::try_lock(probe.fd(), false, false)))
        return std::unexpected(KernelError::writer_locked());
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(KernelError(kernel::IoError::custom(
          kernel::IoKind::WouldBlock, "snapshot admissions keep writer.lock shared")));
    std::this_thread::sleep_for(kLockPause);
  }
}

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
    if (*taken) return std::pair<uint32_t, LockFile>(slot, LockFile(fd));
    fs::close_fd(fd);
  }
  return std::unexpected(KernelError::resource_limit("page-WAL permits at most eight snapshots"));
}

}  // namespace zorvial::engine
