#include "core/engine/src/store/snapshot.h"

#include <cstring>

#include "core/engine/src/store/replay.h"
#include "core/kernel/src/base/crc32c.h"
#include "core/kernel/src/io/file_pager.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {

using namespace kernel;

namespace {

std::unexpected<KernelError> would_block(const char* message) {
  return std::unexpected(KernelError(IoError::custom(IoKind::WouldBlock, message)));
}

}  // namespace

SnapshotPager::SnapshotPager(PagerRef data, PagerRef wal, SharedPublishedIndex index,
                             std::shared_ptr<std::atomic<uint64_t>> live,
                             std::shared_ptr<VirtualPager> owner, uint32_t pages)
    : data_(std::move(data)),
      wal_(std::move(wal)),
      index_(std::move(index)),
      live_(std::move(live)),
      owner_(std::move(owner)),
      pages_(pages) {}

SnapshotPager::~SnapshotPager() { live_->fetch_sub(1); }

KResult<void> SnapshotPager::read_at(uint8_t* buf, size_t len, uint64_t offset) {
  if (offset % PAGE_SIZE != 0 || len % PAGE_SIZE != 0)
    return std::unexpected(KernelError::corrupt_wal(0, "unaligned snapshot read"));
  for (size_t done = 0; done < len; done += PAGE_SIZE) {
    uint64_t page = (offset + done) / PAGE_SIZE;
    if (page >= pages_) return std::unexpected(KernelError::corrupt_wal(0, "snapshot page extent"));
    ZV_TRY(read_page_image(*data_, *wal_, index_->find(static_cast<uint32_t>(page)),
                           static_cast<uint32_t>(page), buf + done, PAGE_SIZE));
  }
  return {};
}

KResult<void> SnapshotPager::write_at(const uint8_t*, size_t, uint64_t) {
  return std::unexpected(KernelError::read_only());
}
KResult<void> SnapshotPager::sync() { return std::unexpected(KernelError::read_only()); }
KResult<void> SnapshotPager::full_sync() { return std::unexpected(KernelError::read_only()); }
KResult<void> SnapshotPager::sync_dir() { return std::unexpected(KernelError::read_only()); }
KResult<void> SnapshotPager::set_len(uint64_t) { return std::unexpected(KernelError::read_only()); }

KResult<PublicationHint> read_publication_hint(Pager& hint_file, const DbIdentity& identity) {
  uint64_t len = ZV_TRY(hint_file.len());
  if (len < 2 * kHintSize) return would_block("no publication hint beside the live writer");
  uint8_t b[2 * kHintSize];
  ZV_TRY(hint_file.read_at(b, sizeof b, 0));
  if (auto hint = choose_publication_hint(b, identity)) return *hint;
  return would_block("publication hint damaged or from another database");
}

KResult<uint32_t> check_publication_hint(const PublicationHint& hint, uint64_t history,
                                         uint64_t wal_len) {
  if (hint.history > history || history > hint.sequence)
    return would_block("publication hint from another checkpoint history");
  uint32_t w = hint.wal_length;
  if (w > wal_len || w % kFrameSize != 0) return would_block("publication hint exceeds the WAL");
  if (w == 0 && history != hint.sequence)
    return would_block("publication hint names an unabsorbed transaction without WAL");
  return w;
}

KResult<std::unique_ptr<PageWalStore>> PageWalStore::open_snapshot(
    std::shared_ptr<VirtualPager> pager, const std::string& dir, uint64_t budget,
    std::optional<uint32_t> slot, LockFile slot_lock) {
  std::shared_ptr<SnapshotPager> sp;
  {
    StateLock st(*pager);
    auto& live = *pager->live_snapshots();
    uint64_t cur = live.load();
    do {
      if (cur >= kReaderSlots)
        return std::unexpected(
            KernelError::resource_limit("page-WAL permits at most eight snapshots"));
    } while (!live.compare_exchange_weak(cur, cur + 1));
    sp = std::make_shared<SnapshotPager>(pager->data(), pager->wal(), st->published_index,
                                         pager->live_snapshots(), pager, st->committed_extent);
  }
  auto pool = ZV_TRY(BufferPool::create(sp, budget));
  std::unique_ptr<PageWalStore> store(new PageWalStore());
  store->pool_ = std::move(pool);
  store->path_ = dir;
  if (slot) store->reader_slot_.emplace(*slot, std::move(slot_lock));
  store->snapshot_pagers_.emplace(pager->data(), pager->wal());
  store->budget_bytes_ = budget;
  ZV_TRY(store->read_pilot());
  return store;
}

namespace {

using Admitted = std::pair<std::unique_ptr<PageWalStore>, std::optional<ResourcePolicy>>;

struct Admission {
  const std::string& dir;
  const StoreConfig& config;
  CatalogHooks& catalog;
  // The WAL frames read to rebuild the published state.
  uint64_t replayed_frames = 0;

  Result<Admitted> verify(std::unique_ptr<PageWalStore> store) {
    std::optional<Error> detail;
    auto header = catalog.verify_typed_catalog(*store, detail);
    if (!header) return std::unexpected(detail ? std::move(*detail) : Error(header.error()));
    return std::pair(std::move(store), std::move(*header));
  }

  static KResult<void> check_reader_bound(const std::optional<ResourcePolicy>& policy,
                                          uint32_t slot) {
    if (policy && slot >= policy->reader_bound)
      return std::unexpected(KernelError::resource_limit("persisted reader bound reached"));
    return {};
  }

  // Beside a live writer: readers.lock is held only across the claim, which is what keeps the
  // claim out of a checkpoint's way; from then on the slot alone keeps checkpoints away, and
  // commits and publications only append or cut beyond the hinted length W.
  Result<Admitted> beside_writer() {
    if (!fs::exists(join_path(dir, kReadersLockName)))
      return std::unexpected(Error(
          would_block(
              "no reader table beside the live writer (it is still opening, or is an older writer)")
              .error()));
    for (uint32_t n = 0; n < kReaderSlots; ++n)
      if (!fs::exists(join_path(dir, reader_slot_name(n))))
        return std::unexpected(Error(would_block("no reader table beside the live writer (it is "
                                                 "still opening, or is an older writer)")
                                         .error()));
    LockFile readers = ZV_TRY(open_reader_lock_shared(dir));
    auto [slot, slot_lock] = ZV_TRY(claim_reader_slot(dir));
    readers.release();
    PagerRef data = ZV_TRY(FilePager::open_existing(join_path(dir, "data")));
    PagerRef wal = ZV_TRY(FilePager::open_existing(join_path(dir, "wal")));
    PagerRef hint_file = ZV_TRY(FilePager::open_existing(join_path(dir, kReadersLockName)));
    auto meta = ZV_TRY(read_checkpoint_meta(*data));
    if (!meta)
      return std::unexpected(
          Error(would_block("checkpoint metadata unreadable during admission").error()));
    PublicationHint hint = ZV_TRY(read_publication_hint(*hint_file, meta->identity));
    uint64_t wal_len = ZV_TRY(wal->len());
    uint32_t bound = ZV_TRY(check_publication_hint(hint, meta->history, wal_len));
    PageWal st = ZV_TRY(replay_wal(*data, *wal, uint64_t{bound}));
    replayed_frames = bound / kFrameSize;
    if (st.published_len != bound || st.next_sequence - 1 != hint.sequence)
      return std::unexpected(
          Error(would_block("publication hint does not name a commit at its bound").error()));
    auto vp = VirtualPager::make(data, wal, std::move(st), SyncMode::Full);
    auto store = ZV_TRY(
        PageWalStore::open_snapshot(vp, dir, config.budget_bytes, slot, std::move(slot_lock)));
    auto verified = ZV_TRY(verify(std::move(store)));
    ZV_TRY(check_reader_bound(verified.second, slot));
    return verified;
  }

  // Without a writer: the probe (writer.lock shared) is held from before the replay until the
  // slot is claimed, so no writer can change the files meanwhile. A writer that is opening
  // holds readers.lock exclusively while it waits for writer.lock; finding it so, the
  // admission lets its probe go at once and answers none, and the caller starts over once
  // the writer has published. An admission already past that check finishes and then lets
  // go; the writer waits for it. No checkpoint or publication can run while the probe is
  // held, so the slot is claimed under the probe alone.
  Result<std::optional<Admitted>> without_writer(LockFile writer_probe) {
    if (!ZV_TRY(readers_lock_free())) return std::optional<Admitted>();
    PagerRef data = ZV_TRY(FilePager::open_existing(join_path(dir, "data")));
    PagerRef wal = ZV_TRY(FilePager::open_existing(join_path(dir, "wal")));
    PagerRef hint = ZV_TRY(open_hint_if_present(dir));
    replayed_frames = ZV_TRY(wal->len()) / kFrameSize;
    auto vp = ZV_TRY(VirtualPager::open(data, wal, SyncMode::Full, hint.get()));
    auto store =
        ZV_TRY(PageWalStore::open_snapshot(vp, dir, config.budget_bytes, std::nullopt, LockFile()));
    auto verified = ZV_TRY(verify(std::move(store)));
    ZV_TRY(ensure_reader_lock_files(dir));
    auto [slot, slot_lock] = ZV_TRY(claim_reader_slot(dir));
    ZV_TRY(check_reader_bound(verified.second, slot));
    verified.first->attach_reader_slot(slot, std::move(slot_lock));
    writer_probe.release();
    return std::optional<Admitted>(std::move(verified));
  }

  // Beside the writer of this process, over its own pager: readers.lock is held across the
  // claim as beside_writer does (a checkpoint holding the slots makes the claim wait rather
  // than find them busy); the published index and extent are taken under the state mutex by
  // open_snapshot, which also counts the snapshot live, so no checkpoint of the writer can
  // fold what it reads.
  Result<Admitted> over_writer(std::shared_ptr<VirtualPager> pager) {
    LockFile readers = ZV_TRY(open_reader_lock_shared(dir));
    auto [slot, slot_lock] = ZV_TRY(claim_reader_slot(dir));
    readers.release();
    auto store = ZV_TRY(PageWalStore::open_snapshot(std::move(pager), dir, config.budget_bytes,
                                                    slot, std::move(slot_lock)));
    auto verified = ZV_TRY(verify(std::move(store)));
    ZV_TRY(check_reader_bound(verified.second, slot));
    return verified;
  }

  // Whether readers.lock can be taken shared now (made first when missing). False means a
  // writer holds it exclusively: it is opening (no writer runs while the probe is held).
  KResult<bool> readers_lock_free() {
    std::string path = join_path(dir, kReadersLockName);
    if (!fs::exists(path)) ZV_TRY(ensure_reader_lock_files(dir));
    LockFile readers(ZV_TRY(fs::open_read_only(path)));
    return try_lock_file(readers.fd(), false, false);
  }

  // Waits, holding no lock, until the opening writer lets go of readers.lock.
  KResult<void> wait_for_opening_writer() {
    LockFile readers = ZV_TRY(open_reader_lock_shared(dir));
    return {};
  }
};

// Rounds of an admission that each met a writer opening; past this the admission gives up.
constexpr uint32_t kAdmissionRounds = 1000;

}  // namespace

void PageWalStore::attach_reader_slot(uint32_t slot, LockFile lock) {
  reader_slot_.emplace(slot, std::move(lock));
}

Result<std::shared_ptr<SnapshotReader>> SnapshotReader::open(
    const std::string& dir, const StoreConfig& config, uint64_t generation,
    std::unique_ptr<CatalogHooks> catalog) {
  auto start = std::chrono::steady_clock::now();
  ZV_TRY(config.validate());
  for (const char* name : {"data", "wal", kWriterLockName})
    ZV_TRY(fs::stat_path(join_path(dir, name)));
  Admission admission{dir, config, *catalog};
  Admitted admitted;
  for (uint32_t round = 0;; ++round) {
    LockFile probe(ZV_TRY(fs::open_read_only(join_path(dir, kWriterLockName))));
    if (!ZV_TRY(try_lock_file(probe.fd(), false, false))) {
      probe.release();
      admitted = ZV_TRY(admission.beside_writer());
      break;
    }
    auto alone = ZV_TRY(admission.without_writer(std::move(probe)));
    if (alone) {
      admitted = std::move(*alone);
      break;
    }
    if (round + 1 == kAdmissionRounds)
      return std::unexpected(
          Error(would_block("writers kept opening during the admission").error()));
    ZV_TRY(admission.wait_for_opening_writer());
  }
  return finish(std::move(admitted), std::move(catalog), generation, start,
                admission.replayed_frames);
}

Result<std::shared_ptr<SnapshotReader>> SnapshotReader::open_over(
    std::shared_ptr<VirtualPager> pager, const std::string& dir, const StoreConfig& config,
    uint64_t generation, std::unique_ptr<CatalogHooks> catalog) {
  auto start = std::chrono::steady_clock::now();
  ZV_TRY(config.validate());
  Admission admission{dir, config, *catalog};
  Admitted admitted = ZV_TRY(admission.over_writer(std::move(pager)));
  return finish(std::move(admitted), std::move(catalog), generation, start, 0);
}

Result<std::shared_ptr<SnapshotReader>> SnapshotReader::finish(
    Admitted admitted, std::unique_ptr<CatalogHooks> catalog, uint64_t generation,
    std::chrono::steady_clock::time_point start, uint64_t replayed_frames) {
  catalog->assemble(std::move(admitted.first), true);
  ZV_TRY(catalog->load_catalog());
  std::shared_ptr<SnapshotReader> reader(new SnapshotReader(std::move(catalog), generation));
  reader->admitted_at_ = std::chrono::steady_clock::now();
  auto took =
      std::chrono::duration_cast<std::chrono::nanoseconds>(reader->admitted_at_ - start).count();
  reader->admission_secs_ = static_cast<uint64_t>(took / 1000000000);
  reader->admission_nanos_ = static_cast<uint32_t>(took % 1000000000);
  reader->replayed_frames_ = replayed_frames;
  return reader;
}

ServiceReaders::ServiceReaders(std::string dir, StoreConfig config,
                               std::shared_ptr<SnapshotReader> first, CatalogFactory new_catalog)
    : dir_(std::move(dir)),
      config_(config),
      new_catalog_(std::move(new_catalog)),
      current_(std::move(first)),
      last_refresh_(std::chrono::steady_clock::now()) {}

bool ServiceReaders::due_locked() const {
  auto now = std::chrono::steady_clock::now();
  auto since =
      now > last_refresh_ ? now - last_refresh_ : std::chrono::steady_clock::duration::zero();
  return std::chrono::duration_cast<std::chrono::microseconds>(since).count() >=
         static_cast<int64_t>(interval_micros_);
}

Result<void> ServiceReaders::refresh_locked() {
  auto next = SnapshotReader::open(dir_, config_, generation_, new_catalog_());
  if (!next) {
    refresh_failures_.fetch_add(1);
    return std::unexpected(std::move(next).error());
  }
  std::shared_ptr<SnapshotReader> old;
  {
    std::unique_lock<std::shared_mutex> w(current_mu_);
    old = std::exchange(current_, std::move(*next));
  }
  ++generation_;
  last_refresh_ = std::chrono::steady_clock::now();
  pending_ = false;
  return {};
}

std::shared_ptr<SnapshotReader> ServiceReaders::enter() {
  {
    std::lock_guard<std::mutex> g(refresh_mu_);
    if (pending_ && due_locked()) (void)refresh_locked();
  }
  std::shared_lock<std::shared_mutex> r(current_mu_);
  return current_;
}

Result<void> ServiceReaders::refresh_readers() {
  std::lock_guard<std::mutex> g(refresh_mu_);
  return refresh_locked();
}

void ServiceReaders::note_commit() {
  std::lock_guard<std::mutex> g(refresh_mu_);
  pending_ = true;
  if (due_locked()) (void)refresh_locked();
}

}  // namespace zorvial::engine
