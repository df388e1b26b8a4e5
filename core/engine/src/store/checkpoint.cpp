// Checkpoint: folds the published WAL into `data` while no snapshot reader can look at it.
//
// Order: nine lock files (readers.lock, slots 0..7) -> copy pass -> `data` cut to the extent
// and synced -> read-back pass -> older metadata copy written, synced and read back -> newer
// copy written and read back -> `wal` emptied -> state reset -> hint.
// Nothing in memory changes before the WAL is emptied, so an earlier failure leaves the state
// as it was; with sync Full or Normal a crash anywhere leaves files that replay accepts.
//
// Locks: each is tried without waiting and again after short pauses, all against one
// deadline. Holding readers.lock exclusively holds off new admissions, so only the slot
// holders of that moment are waited for, and readers that come and go cannot starve the
// checkpoint. The wait grows with the log's fullness (from kMinPatience at the checkpoint
// threshold to kMaxPatience at the limit where commits are refused): an admission replays
// the published log, so it lasts longer the fuller the log is, and a skipped checkpoint costs
// more the nearer the limit. A holder still there at the deadline is taken for a long-lived
// reader: the checkpoint is skipped, and checkpoints try only once until the log has grown by
// a quarter of the way to its limit or four times that wait has passed, so such a reader
// costs the writer a few waits per filling of the log and at most a fifth of its time.
// The locks are let go slots first, readers.lock last: an admission waiting on readers.lock
// never finds a slot that is only being released.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/engine/src/store/page_wal_store.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {

using namespace kernel;

namespace {

std::unexpected<KernelError> checkpoint_refused(const char* why) {
  return std::unexpected(KernelError::corrupt_wal(0, why));
}

// How long a checkpoint waits for the readers of the moment, at the threshold and at the limit.
constexpr auto kMinPatience = std::chrono::milliseconds(20);
constexpr auto kMaxPatience = std::chrono::milliseconds(1000);
// After a wait that ran out, the next comes this fraction of the way to the limit further on,
// or after this many times the wait.
constexpr uint64_t kPatientSteps = 4;
constexpr int kQuietFactor = 4;

// The checkpoint threshold and the WAL length past which commits are refused.
std::pair<uint64_t, uint64_t> patience_range(const PageWal& st) {
  return {checkpoint_threshold(st),
          std::min({kWalCap, managed_room(st, st.extent), st.wal_bytes_allowance})};
}

// Lets the locks go in the reverse order of taking.
struct ReleaseInReverse {
  std::vector<LockFile>& locks;
  ~ReleaseInReverse() {
    while (!locks.empty()) locks.pop_back();
  }
};

// Takes readers.lock, then the eight slots in order, each retried until `deadline`. None when
// one is still busy then; whatever was taken is released.
KResult<std::optional<std::vector<LockFile>>> take_checkpoint_locks(const std::string& dir,
                                                                    LockDeadline deadline) {
  std::vector<LockFile> locks;
  ReleaseInReverse release{locks};
  locks.reserve(kReaderSlots + 1);
  for (uint32_t n = 0; n <= kReaderSlots; ++n) {
    std::string name = n == 0 ? std::string(kReadersLockName) : reader_slot_name(n - 1);
    LockFile file(ZV_TRY(fs::open_read_only(join_path(dir, name))));
    if (!ZV_TRY(lock_before(file.fd(), true, deadline)))
      return std::optional<std::vector<LockFile>>();
    locks.push_back(std::move(file));
  }
  std::vector<LockFile> taken;
  taken.swap(locks);
  return std::optional<std::vector<LockFile>>(std::move(taken));
}

}  // namespace

uint64_t checkpoint_threshold(const PageWal& st) {
  uint64_t threshold = std::min(managed_room(st, st.extent) / 2, st.wal_bytes_allowance / 2);
  return std::clamp<uint64_t>(threshold, kFrameSize, 4194304);
}

std::chrono::steady_clock::duration PageWalStore::reader_patience() {
  StateLock st(*page_wal_);
  if (st->wal_len < patient_wal_len_ && std::chrono::steady_clock::now() < patient_time_) return {};
  auto [threshold, limit] = patience_range(*st);
  double fullness = 1;
  if (limit > threshold) {
    uint64_t len = std::clamp(st->wal_len, threshold, limit);
    fullness = double(len - threshold) / double(limit - threshold);
  }
  return kMinPatience + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            (kMaxPatience - kMinPatience) * fullness);
}

void PageWalStore::note_reader_wait_ran_out(std::chrono::steady_clock::duration waited) {
  StateLock st(*page_wal_);
  auto [threshold, limit] = patience_range(*st);
  uint64_t step = limit > threshold ? (limit - threshold) / kPatientSteps : 0;
  patient_wal_len_ = st->wal_len + std::max(step, kFrameSize);
  patient_time_ = std::chrono::steady_clock::now() + kQuietFactor * waited;
}

// metadata_write_order: the damaged or older copy first.
KResult<std::pair<uint32_t, uint32_t>> metadata_write_order(Pager& data) {
  std::optional<uint64_t> history[2];
  for (uint32_t n = 0; n < 2; ++n) {
    PageImage p;
    ZV_TRY(data.read_at(p.data(), PAGE_SIZE, uint64_t{n} * PAGE_SIZE));
    if (checksum_ok(p.data())) history[n] = ZV_TRY(parse_checkpoint_meta(p.data(), n)).history;
  }
  if (history[0] && !history[1]) return std::pair<uint32_t, uint32_t>(1, 0);
  if (!history[0] && history[1]) return std::pair<uint32_t, uint32_t>(0, 1);
  if (history[0] && history[1] && *history[1] < *history[0])
    return std::pair<uint32_t, uint32_t>(1, 0);
  return std::pair<uint32_t, uint32_t>(0, 1);
}

KResult<bool> PageWalStore::checkpoint() {
  ZV_TRY(check_writable());
  // A snapshot of this process over the pager holds the fold off whatever the lock files say:
  // skipped at once, without waiting on them.
  if (page_wal_->live_snapshots()->load() != 0) return false;
  auto patience = reader_patience();
  auto locks = ZV_TRY(take_checkpoint_locks(path_, std::chrono::steady_clock::now() + patience));
  if (!locks) {
    if (patience.count() > 0) note_reader_wait_ran_out(patience);
    return false;
  }
  patient_wal_len_ = 0;
  ReleaseInReverse release{*locks};
  // From here a failure may have found the log or `data` damaged, or left `data` partly
  // rewritten: the store can no longer say what replays, so it is poisoned.
  auto folded = checkpoint_locked(*locks);
  if (!folded) poisoned_ = true;
  return folded;
}

KResult<bool> PageWalStore::checkpoint_locked(std::vector<LockFile>&) {
  VirtualPager& vp = *page_wal_;
  Pager& data = *vp.data();
  Pager& wal = *vp.wal();
  StateLock st(vp);
  // A snapshot over this pager takes its published index and joins the live count under the
  // state mutex: tested here, under the mutex held to the end, none can start mid-fold.
  if (vp.live_snapshots()->load() != 0) return false;
  // Frames of the transaction being built lie beyond the published length: folding is
  // skipped, not failed, so a checkpoint asked for mid-transaction never poisons the store.
  if (st->wal_len != st->published_len) return false;
  if (!st->hint_current)
    return checkpoint_refused("checkpoint requires a current publication hint; rollback or reopen");
  if (st->wal_len == 0) return true;

  // Each frame read computes its payload's seal values in the pass that checks the frame, and
  // the page's checks use them.
  for (const auto& [page, entry] : st->index) {
    if (page == 0) continue;
    CheckedFrame read = ZV_TRY(read_indexed_frame(wal, entry));
    const WalFrame& f = read.frame;
    if (f.target() != page) return checkpoint_refused("WAL lookup identity");
    ZV_TRY(PageHeader::verify_against(f.payload(), page, read.payload.checksum));
    ZV_TRY(data.write_at(f.payload(), PAGE_SIZE, uint64_t{page} * PAGE_SIZE));
    vp.stats().checkpoint_pages.fetch_add(1);
    vp.stats().data_bytes_written.fetch_add(PAGE_SIZE);
  }
  ZV_TRY(data.set_len(uint64_t{st->extent} * PAGE_SIZE));
  ZV_TRY(vp.sync_by_mode(data, vp.stats().checkpoint_copy_syncs));
  for (const auto& [page, entry] : st->index) {
    if (page == 0) continue;
    PageImage back;
    ZV_TRY(data.read_at(back.data(), PAGE_SIZE, uint64_t{page} * PAGE_SIZE));
    CheckedFrame read = ZV_TRY(read_indexed_frame(wal, entry));
    if (std::memcmp(back.data(), read.frame.payload(), PAGE_SIZE) != 0)
      return checkpoint_refused("checkpoint read-back mismatch");
    // The bytes read back are the payload's, so the checksum they call for is the payload's.
    ZV_TRY(PageHeader::verify_against(back.data(), page, read.payload.checksum));
  }

  auto pilot = st->index.find(0);
  if (pilot == st->index.end()) return checkpoint_refused("checkpoint lacks metadata");
  CheckedFrame pilot_frame = ZV_TRY(read_indexed_frame(wal, pilot->second));
  PageWalHeader h = ZV_TRY(parse_checkpoint_meta(pilot_frame.frame.payload(), 0));
  auto [first, second] = ZV_TRY(metadata_write_order(data));
  for (uint32_t n : {first, second}) {
    PageBox img = ZV_TRY(encode_checkpoint_meta_page(h, n));
    ZV_TRY(data.write_at(img->data(), PAGE_SIZE, uint64_t{n} * PAGE_SIZE));
    vp.stats().data_bytes_written.fetch_add(PAGE_SIZE);
    if (n == first) ZV_TRY(vp.sync_by_mode(data, vp.stats().checkpoint_meta_syncs));
    PageImage back;
    ZV_TRY(data.read_at(back.data(), PAGE_SIZE, uint64_t{n} * PAGE_SIZE));
    if (std::memcmp(back.data(), img->data(), PAGE_SIZE) != 0)
      return checkpoint_refused("checkpoint metadata read-back mismatch");
    ZV_TRY(parse_checkpoint_meta(back.data(), n));
  }
  ZV_TRY(wal.set_len(0));

  st->index.clear();
  st->published_index = std::make_shared<const PublishedWalIndex>();
  st->logged.clear();
  st->running_checksum = 0;
  st->wal_len = st->published_len = 0;
  st->history = h.history;
  ZV_TRY(vp.write_publication_hint(*st, st->history, st->next_sequence - 1, 0));
  vp.stats().checkpoints.fetch_add(1);
  return true;
}

}  // namespace zorvial::engine
