// Lock files of a database directory and the advisory locks (flock) taken on them.
//
// Files: `writer.lock` (the one writer, exclusive for the life of its store), `readers.lock`
// (exclusive during a writer's open, a publication and a checkpoint; shared while a snapshot
// is admitted; its first 96 bytes hold the publication hint) and "reader-{}.lock" for slots
// 0 to 7 (one per snapshot reader, exclusive for the life of the snapshot).
//
// Invariants:
//   (1) a LockFile that holds a descriptor holds its lock; dropping it unlocks, then closes;
//   (2) lock files are never deleted or truncated;
//   (3) order of taking: a writer takes readers.lock before writer.lock; an admission takes
//       the writer.lock probe, readers.lock, then a slot; a checkpoint readers.lock, then the
//       slots in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kernel/error/kernel_error.h"

namespace zorvial::engine {

using kernel::KernelError;
using kernel::KResult;

inline constexpr uint32_t kReaderSlots = 8;
inline constexpr const char* kWriterLockName = "writer.lock";
inline constexpr const char* kReadersLockName = "readers.lock";

// "reader-{n}.lock"
std::string reader_slot_name(uint32_t slot);
std::string join_path(const std::string& dir, const std::string& name);

// An open descriptor under an advisory lock, or none (descriptor -1). Move-only.
class LockFile {
 public:
  LockFile() = default;
  explicit LockFile(int fd) : fd_(fd) {}
  LockFile(LockFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  LockFile& operator=(LockFile&& o) noexcept;
  ~LockFile() { release(); }

  int fd() const { return fd_; }
  bool held() const { return fd_ >= 0; }
  // Unlocks (ignoring failure) and closes; nothing when none is held.
  void release();

 private:
  int fd_ = -1;
};

// The writer's writer.lock: the last holder unlocks and closes.
using SharedLockFile = std::shared_ptr<LockFile>;

// flock LOCK_EX, waiting.
[[nodiscard]] KResult<void> lock_exclusive(int fd);
void unlock(int fd);
// True when taken; false when not waiting and busy.
[[nodiscard]] KResult<bool> try_lock_file(int fd, bool exclusive, bool wait);
// dir/readers.lock read-only (never created), LOCK_SH, waiting.
[[nodiscard]] KResult<LockFile> open_reader_lock_shared(const std::string& dir);
// The lowest free slot, locked exclusively; ResourceLimit "page-WAL permits at most eight
// snapshots" when all eight are busy; a missing slot file is the OS "entity not found".
[[nodiscard]] KResult<std::pair<uint32_t, LockFile>> claim_reader_slot(const std::string& dir);

}  // namespace zorvial::engine
