// Checkpoint: folds the published WAL into `data` while no snapshot reader can look at it.
//
// Order: nine lock files taken without waiting (readers.lock, slots 0..7) -> copy pass -> `data`
// cut to the extent and synced -> read-back pass -> older metadata copy written, synced and
// read back -> newer copy written and read back -> `wal` emptied -> state reset -> hint.
// Nothing in memory changes before the WAL is emptied, so an earlier failure leaves the state
// as it was; with sync Full or Normal a crash anywhere leaves files that replay accepts.
#include <cstring>

#include "engine/store/pagewal/page_wal_store.h"
#include "kernel/io/fs.h"

namespace zorvial::engine {

using namespace kernel;

namespace {

std::unexpected<KernelError> bad(const char* why) {
  return std::unexpected(KernelError::corrupt_wal(0, why));
}

// Takes readers.lock and the eight slots without waiting. None when one is busy.
KResult<std::optional<std::vector<LockFile>>> take_checkpoint_locks(const std::string& dir) {
  std::vector<LockFile> locks;
  locks.reserve(kReaderSlots + 1);
  for (uint32_t n = 0; n <= kReaderSlots; ++n) {
    std::string name = n == 0 ? std::string(kReadersLockName) : reader_slot_name(n - 1);
    int fd = ZV_TRY(fs::open_read_only(join_path(dir, name)));
    LockFile file(fd);
    bool taken = ZV_TRY(fs::try_lock(fd, true, false));
    if (!taken) return std::optional<std::vector<LockFile>>();
    locks.push_back(std::move(file));
  }
  return std::optional<std::vector<LockFile>>(std::move(locks));
}

}  // namespace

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
  auto locks = ZV_TRY(take_checkpoint_locks(path_));
  if (!locks) return false;
  if (page_wal_->live_snapshots()->load() != 0) return false;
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
  // Frames of the transaction being built lie beyond the published length: folding is
  // skipped, not failed, so a checkpoint asked for mid-transaction never poisons the store.
  if (st->wal_len != st->published_len) return false;
  if (!st->hint_current)
    return bad("checkpoint requires a current publication hint; rollback or reopen");
  if (st->wal_len == 0) return true;

  for (const auto& [page, entry] : st->index) {
    if (page == 0) continue;
    WalFrame f = ZV_TRY(read_indexed_frame(wal, entry));
    if (f.target() != page) return bad("WAL lookup identity");
    ZV_TRY(PageHeader::verify(f.payload(), PAGE_SIZE, page, true));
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
    WalFrame f = ZV_TRY(read_indexed_frame(wal, entry));
    if (std::memcmp(back.data(), f.payload(), PAGE_SIZE) != 0)
      return bad("checkpoint read-back mismatch");
    ZV_TRY(PageHeader::verify(back.data(), PAGE_SIZE, page, true));
  }

  auto pilot = st->index.find(0);
  if (pilot == st->index.end()) return bad("checkpoint lacks metadata");
  WalFrame pf = ZV_TRY(read_indexed_frame(wal, pilot->second));
  PageWalHeader h = ZV_TRY(parse_checkpoint_meta(pf.payload(), 0));
  auto [first, second] = ZV_TRY(metadata_write_order(data));
  for (uint32_t n : {first, second}) {
    PageBox img = ZV_TRY(encode_checkpoint_meta_page(h, n));
    ZV_TRY(data.write_at(img->data(), PAGE_SIZE, uint64_t{n} * PAGE_SIZE));
    vp.stats().data_bytes_written.fetch_add(PAGE_SIZE);
    if (n == first) ZV_TRY(vp.sync_by_mode(data, vp.stats().checkpoint_meta_syncs));
    PageImage back;
    ZV_TRY(data.read_at(back.data(), PAGE_SIZE, uint64_t{n} * PAGE_SIZE));
    if (std::memcmp(back.data(), img->data(), PAGE_SIZE) != 0)
      return bad("checkpoint metadata read-back mismatch");
    ZV_TRY(parse_checkpoint_meta(back.data(), n));
  }
  ZV_TRY(wal.set_len(0));

  st->index.clear();
  st->published_index = std::make_shared<const WalIndex>();
  st->running_checksum = 0;
  st->wal_len = st->published_len = 0;
  st->history = h.history;
  ZV_TRY(vp.write_publication_hint(*st, st->history, st->next_sequence - 1, 0));
  vp.stats().checkpoints.fetch_add(1);
  return true;
}

}  // namespace zorvial::engine
