// Lock files of a database directory and the advisory locks (flock) taken on them.
//
// Files: `writer.lock` (the one writer, exclusive for the life of its store), `readers.lock`
// (exclusive during a writer's open, a publication and a checkpoint; shared while a snapshot
// is admitted; its first 96 bytes hold the publication hint) and "reader-{}.lock" for slots
// 0 to 7 (one per snapshot reader, exclusive for the life of the snapshot).
//
// Terms: an opening writer holds readers.lock exclusively and wants writer.lock; an admission
// without a writer holds writer.lock shared (its probe) while it replays the log. flock grants
// a shared lock while an exclusive request waits, so where others come and go shared, an
// exclusive lock is tried without waiting, again after short pauses, against a deadline, and
// the newcomers that would keep it busy step aside (invariant 6).
//
// Invariants:
//   (1) a LockFile that holds a descriptor holds its lock; dropping it unlocks, then closes;
//   (2) lock files are never deleted or truncated;
//   (3) order of taking: a writer takes readers.lock before writer.lock; an admission takes
//       the writer.lock probe, readers.lock, then a slot; a checkpoint readers.lock, then the
//       slots in order, and lets them go in the reverse order;
//   (4) no deadlock: a wait made while holding a lock is a retry loop against a deadline,
//       except a publication's wait for readers.lock (the writer holds writer.lock), whose
//       holders never wait for anything while they hold it; every other blocking wait (the
//       writer open's and an admission's wait for readers.lock) is made holding no lock;
//   (5) writer.lock busy for a shared probe means a writer holds it: WriterLocked is
//       answered only then. Shared holders (admissions) make the writer wait, bounded;
//   (6) an admission without a writer that finds readers.lock held exclusively (a writer is
//       opening) lets its probe go at once and starts over once the writer has published.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/kernel/src/error/kernel_error.h"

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

using LockDeadline = std::chrono::steady_clock::time_point;

// flock LOCK_EX, waiting.
[[nodiscard]] KResult<void> lock_exclusive(int fd);
void unlock(int fd);
// True when taken; false when not waiting and busy.
[[nodiscard]] KResult<bool> try_lock_file(int fd, bool exclusive, bool wait);
// Tries the lock without waiting, again after each short pause until `deadline`: true when
// taken, false when still busy at the deadline (one attempt when it has passed already).
// Any other failure is the OS error.
[[nodiscard]] KResult<bool> lock_before(int fd, bool exclusive, LockDeadline deadline);
// dir/writer.lock opened read-write (created with mode 0666 when `create`) and locked
// exclusively for the writer. WriterLocked when a writer holds it; while only snapshot
// admissions hold it shared, waits for them (bounded), then Io of kind WouldBlock "snapshot
// admissions keep writer.lock shared".
[[nodiscard]] KResult<LockFile> take_writer_lock(const std::string& dir, bool create);
// dir/readers.lock read-only (never created), LOCK_SH, waiting.
[[nodiscard]] KResult<LockFile> open_reader_lock_shared(const std::string& dir);
// The lowest free slot, locked exclusively; ResourceLimit "page-WAL permits at most eight
// snapshots" when all eight are busy; a missing slot file is the OS "entity not found".
[[nodiscard]] KResult<std::pair<uint32_t, LockFile>> claim_reader_slot(const std::string& dir);

}  // namespace zorvial::engine
