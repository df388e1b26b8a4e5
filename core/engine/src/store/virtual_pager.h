// VirtualPager: the Pager between the writer's buffer pool and the two files `data` and `wal`.
//
// Terms: an image is a logged page (an image frame); the index maps each logged page to its
// newest image; published means named by the publication hint and visible to snapshots; the
// extent is the page count of the logical data file, pages that exist only in the WAL included.
//
// Invariants:
//   (1) every page write becomes one image frame appended at wal_len; nothing in `wal` below
//       wal_len is rewritten until a checkpoint empties the file;
//   (2) a read answers the newest image through the index, else the page in `data` (page 0
//       from the chosen checkpoint metadata copy), always verified with its checksum;
//   (3) published_len <= wal_len <= 16 MiB, and published_len ends at a commit frame;
//   (4) running_checksum is the CRC-32C of the image frames beyond published_len;
//   (5) every index offset lies below wal_len;
//   (6) the state mutex is held for the whole of each operation; the hint mutex only nests
//       inside it. Lock order: readers.lock, state mutex, hint mutex.
//
// States of the hint flags: both false while a hint write runs; hint_written after copy A;
// hint_current after copy B.
//
// Publication hint, 48 bytes little-endian, copies A at offset 0 and B at 48 of readers.lock:
//   0 magic "Z7PWHNT1" | 8 identity (16) | 24 history u64 | 32 sequence u64 |
//   40 wal_length u32 (low 32 bits) | 44 CRC-32C of bytes 0..43
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/engine/src/store/lock_file.h"
#include "core/engine/src/store/published_index.h"
#include "core/engine/src/store/store_config.h"
#include "core/engine/src/store/wal_frame.h"

namespace zorvial::engine {

inline constexpr uint64_t kUnlimited = ~uint64_t{0};
inline constexpr size_t kHintSize = 48;
inline constexpr char kHintMagic[9] = "Z7PWHNT1";

// The mutex-guarded page-WAL state.
struct PageWal {
  DbIdentity identity{};
  WalIndex index;
  uint64_t wal_len = 0;
  uint64_t published_len = 0;
  uint64_t next_sequence = 1;
  uint64_t managed_allowance = kUnlimited;
  uint64_t features = 1;
  uint64_t history = 0;
  uint64_t data_bytes_allowance = kUnlimited;
  uint64_t wal_bytes_allowance = kUnlimited;
  uint64_t tracked_pages_allowance = kUnlimited;
  SharedPublishedIndex published_index = std::make_shared<const PublishedWalIndex>();
  uint32_t extent = 0;
  uint32_t committed_extent = 0;
  uint32_t running_checksum = 0;
  uint32_t free_head = 0;
  bool hint_current = false;
  bool hint_written = false;
  // Pages logged since the last publication, which the next one adds to published_index.
  std::vector<uint32_t> logged;
};

// Bytes the managed allowance leaves for the WAL beside `extent` pages of data (0 when the
// data alone passes it).
inline uint64_t managed_room(const PageWal& st, uint32_t extent) {
  uint64_t data_bytes = uint64_t{extent} * kernel::PAGE_SIZE;
  return data_bytes > st.managed_allowance ? 0 : st.managed_allowance - data_bytes;
}

struct PageWalStats {
  std::atomic<uint64_t> image_frames{0};
  std::atomic<uint64_t> commit_frames{0};
  std::atomic<uint64_t> commit_syncs{0};
  std::atomic<uint64_t> publication_syncs{0};
  std::atomic<uint64_t> checkpoints{0};
  std::atomic<uint64_t> checkpoint_pages{0};
  std::atomic<uint64_t> checkpoint_copy_syncs{0};
  std::atomic<uint64_t> checkpoint_meta_syncs{0};
  std::atomic<uint64_t> wal_bytes_appended{0};
  std::atomic<uint64_t> data_bytes_written{0};
  std::atomic<uint64_t> full_syncs{0};
  std::atomic<uint64_t> plain_syncs{0};
  std::atomic<uint64_t> frames_high_water{0};
};

class VirtualPager;

// Holds the state mutex. An exception leaving the scope marks the mutex poisoned, after which
// taking it again is an internal failure.
class StateLock {
 public:
  explicit StateLock(VirtualPager& pager);
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  PageWal& operator*() const;
  PageWal* operator->() const { return &**this; }

 private:
  VirtualPager& pager_;
  int uncaught_;
};

// The newest image of one page: its WAL image at `entry`, else from `data` (invariant 2).
// CorruptWal "WAL page identity", "both checkpoint metadata copies damaged"; page errors of the
// image.
[[nodiscard]] KResult<void> read_page_image(kernel::Pager& data, kernel::Pager& wal,
                                            std::optional<WalIndexEntry> entry, uint32_t page,
                                            uint8_t* buf, size_t len);

class VirtualPager final : public kernel::Pager {
 public:
  // VirtualPager::new: wraps a replayed state. Empty hint slot, zero statistics.
  static std::shared_ptr<VirtualPager> make(kernel::PagerRef data, kernel::PagerRef wal,
                                            PageWal state, SyncMode mode);
  // Replays `wal` against `data` and wraps the result.
  // `hint_file`: readers.lock, when it exists, for the replay's durability check.
  [[nodiscard]] static KResult<std::shared_ptr<VirtualPager>> open(
      kernel::PagerRef data, kernel::PagerRef wal, SyncMode mode,
      kernel::Pager* hint_file = nullptr);

  bool manages_allocation() const override { return true; }
  KResult<std::optional<uint32_t>> take_free_extent() override;
  KResult<void> free_extent(uint32_t page_no) override;
  KResult<void> read_at(uint8_t* buf, size_t len, uint64_t offset) override;
  // Logs one page image: it must verify, with its checksum, as the page at `offset`.
  KResult<void> write_at(const uint8_t* buf, size_t len, uint64_t offset) override;
  // write_at of a page the pool has just sealed, checked and logged with the seal's values.
  KResult<void> write_sealed_page(const uint8_t* page, uint64_t offset,
                                  kernel::PageHeader::Seal seal) override;
  // Refused: CorruptWal {0, "use explicit page-WAL publication"}.
  KResult<void> sync() override;
  KResult<void> full_sync() override;
  const char* sync_primitive_name() const override { return wal_->sync_primitive_name(); }
  KResult<void> sync_dir() override { return data_->sync_dir(); }
  KResult<uint64_t> len() override;
  // Refused: CorruptWal {0, "virtual pager cannot truncate through pool"}.
  KResult<void> set_len(uint64_t len) override;

  // PageWal::append_frame. REQUIRES: the state lock. ResourceLimit "page-WAL managed-byte
  // allowance" / "page-WAL wal_bytes allowance", TooLarge, or the write error; on failure
  // nothing changes.
  [[nodiscard]] KResult<void> append_frame(PageWal& st, const WalFrame& frame);
  // Gathers the frames appended from now on and writes them with one positioned write at
  // end_batch (a commit's pilot, pages and commit frame are contiguous in `wal`). A read in
  // between writes what was gathered first, so the file always serves the index.
  void begin_batch();
  // Writes the gathered frames and stops gathering. REQUIRES: the state lock. The write's
  // error; the caller poisons the store.
  [[nodiscard]] KResult<void> end_batch(PageWal& st);
  // Writes copies A then B of the hint. REQUIRES: the state lock.
  [[nodiscard]] KResult<void> write_publication_hint(PageWal& st, uint64_t history,
                                                     uint64_t sequence, uint64_t wal_length);
  void set_hint_file(kernel::PagerRef hint);
  kernel::PagerRef hint_file();
  // Puts a freshly replayed state in place of the current one (rollback); the hint slot,
  // statistics and live-snapshot count stay.
  void replace_state(PageWal state);
  // Syncs one file by the sync mode, counting into `counter`.
  [[nodiscard]] KResult<void> sync_by_mode(kernel::Pager& pager, std::atomic<uint64_t>& counter);

  const kernel::PagerRef& data() const { return data_; }
  const kernel::PagerRef& wal() const { return wal_; }
  SyncMode sync_mode() const { return sync_mode_; }
  PageWalStats& stats() { return stats_; }
  const std::shared_ptr<std::atomic<uint64_t>>& live_snapshots() const { return live_snapshots_; }
  // Set once a read of this pager found one of its own WAL images damaged: the log can no
  // longer be trusted to replay, so the store refuses further writes.
  bool log_damaged() const { return log_damaged_.load(); }

 private:
  friend class StateLock;
  VirtualPager(kernel::PagerRef data, kernel::PagerRef wal, PageWal state, SyncMode mode);
  // Grows the extent to cover `page` within data_bytes_allowance.
  KResult<void> cover_page(PageWal& st, uint32_t page);
  KResult<void> check_tracked(const PageWal& st, uint32_t page) const;
  // Verifies the image as `offset`'s page with the seal's checksum, then logs it.
  KResult<void> write_page(const uint8_t* image, uint64_t offset, kernel::PageHeader::Seal seal);
  // Builds, appends and indexes one image frame of the transaction being built. REQUIRES:
  // image_crc is the image's CRC-32C (its seal's value).
  KResult<void> log_image(PageWal& st, uint32_t page, const uint8_t* image, uint32_t image_crc);
  // The limits append_frame checks before a frame is added.
  KResult<void> check_append(const PageWal& st) const;
  // read_page_image, noting damage found in a logged image.
  KResult<void> read_image(PageWal& st, uint32_t page, uint8_t* buf);
  KResult<void> write_batch(PageWal& st);

  kernel::PagerRef data_;
  kernel::PagerRef wal_;
  std::shared_ptr<std::atomic<uint64_t>> live_snapshots_ =
      std::make_shared<std::atomic<uint64_t>>(0);
  std::mutex state_mu_;
  bool state_poisoned_ = false;
  PageWal state_;
  std::mutex hint_mu_;
  kernel::PagerRef hint_file_;
  PageWalStats stats_;
  SyncMode sync_mode_;
  std::atomic<bool> log_damaged_{false};
  // Frames gathered by begin_batch, to be written at batch_start_ (state mutex).
  bool batching_ = false;
  uint64_t batch_start_ = 0;
  std::vector<uint8_t> batch_;
};

// Creates readers.lock and the eight slot files when missing (mode 0666).
[[nodiscard]] KResult<void> ensure_reader_lock_files(const std::string& dir);
// Cuts `wal` to published_len, syncs it, installs the hint file and writes the hint, under an
// exclusive readers.lock (`held`, or taken here waiting). `held` is always released.
[[nodiscard]] KResult<void> publish_to_readers(VirtualPager& pager, const std::string& dir,
                                               LockFile held);

struct PublicationHint {
  DbIdentity identity{};
  uint64_t history = 0;
  uint64_t sequence = 0;
  uint32_t wal_length = 0;
  std::array<uint8_t, kHintSize> encode() const;
};

// Of the two copies in `bytes` (96 bytes: A, then B), the valid one naming `identity`; of two
// valid copies, B when its sequence is greater, else A. None when neither is valid.
std::optional<PublicationHint> choose_publication_hint(const uint8_t* bytes,
                                                       const DbIdentity& identity);

}  // namespace zorvial::engine
