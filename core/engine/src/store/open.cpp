// Opening, creating and closing a database directory as its writer.
//
// Every open first checks its configuration, then makes the missing parents of the directory.
// Opening branch (`data` exists): lock files made when missing -> readers.lock (exclusive,
// waiting) -> writer.lock (exclusive; waits, bounded, only while admissions hold it shared) ->
// replay -> pool -> pilot -> catalog check -> publication (releases readers.lock) -> header ->
// Database -> catalog -> allowances.
// Creating branch: directory -> locks -> identity -> empty metadata copies written and
// synced -> replay of the empty log -> pool -> main tree root -> first publication -> header
// written -> first commit (pilot, root and header together) -> publication.
//
// An interrupted creation leaves a directory whose files hold no committed transaction: no
// commit frame in `wal`, and in `data` at most the two metadata pages with history 0. Such a
// directory is recognised under the writer lock and its creation is completed; a directory
// holding any committed transaction never is.
#include "core/engine/src/store/page_wal_store.h"
#include "core/engine/src/store/replay.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/io/file_pager.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {

using namespace kernel;

KResult<std::shared_ptr<VirtualPager>> open_data_and_wal(const std::string& dir, SyncMode mode) {
  auto data = ZV_TRY(FilePager::open(join_path(dir, "data")));
  auto wal = ZV_TRY(FilePager::open(join_path(dir, "wal")));
  PagerRef hint = ZV_TRY(open_hint_if_present(dir));
  return VirtualPager::open(std::move(data), std::move(wal), mode, hint.get());
}

KResult<PagerRef> open_hint_if_present(const std::string& dir) {
  std::string path = join_path(dir, kReadersLockName);
  if (!fs::exists(path)) return PagerRef();
  return FilePager::open_existing(path);
}

struct StoreOpener {
  const std::string& dir;
  const StoreConfig& config;
  CatalogHooks* catalog = nullptr;

  static std::unexpected<Error> io(KernelError e) { return std::unexpected(Error(std::move(e))); }

  KResult<std::unique_ptr<PageWalStore>> build_store(std::shared_ptr<VirtualPager> vp,
                                                     SharedLockFile writer) {
    auto pool = ZV_TRY(BufferPool::create(vp, config.budget_bytes));
    {
      StateLock st(*vp);
      pool->set_compact_records((st->features & 1) != 0);
    }
    std::unique_ptr<PageWalStore> store(new PageWalStore());
    store->page_wal_ = std::move(vp);
    store->pool_ = std::move(pool);
    store->writer_lock_ = std::move(writer);
    store->path_ = dir;
    store->budget_bytes_ = config.budget_bytes;
    return store;
  }

  // Takes readers.lock (waiting), then writer.lock. The lock files are made first when
  // missing, so the writer always holds readers.lock while it waits for admissions to let go
  // of writer.lock, and admissions arriving meanwhile step aside instead of taking it.
  KResult<std::pair<LockFile, SharedLockFile>> take_locks(bool create_writer_lock) {
    ZV_TRY(ensure_reader_lock_files(dir));
    LockFile readers(ZV_TRY(fs::open_read_only(join_path(dir, kReadersLockName))));
    ZV_TRY(lock_exclusive(readers.fd()));
    LockFile writer = ZV_TRY(take_writer_lock(dir, create_writer_lock));
    return std::pair<LockFile, SharedLockFile>(std::move(readers),
                                               std::make_shared<LockFile>(std::move(writer)));
  }

  // Whether the files hold no committed transaction (an interrupted creation).
  KResult<bool> creation_interrupted() {
    auto data = ZV_TRY(FilePager::open_existing(join_path(dir, "data")));
    uint64_t data_len = ZV_TRY(data->len());
    if (data_len > 2 * PAGE_SIZE) return false;
    // Creation makes `data` and then `wal`, and writes neither before both exist.
    if (!fs::exists(join_path(dir, "wal"))) return data_len == 0;
    auto wal = ZV_TRY(FilePager::open_existing(join_path(dir, "wal")));
    uint64_t wal_len = ZV_TRY(wal->len());
    if (wal_len > kWalCap) return false;
    if (data_len == 2 * PAGE_SIZE) {
      auto meta = read_checkpoint_meta(*data);
      if (!meta) return false;  // readable copies that are not ours: leave them alone
      if (*meta) {
        if ((*meta)->history != 0 || (*meta)->root != 0) return false;
        // The empty metadata of a new database: interrupted when no transaction survives the
        // replay's torn-tail rule (a first commit torn by a power loss does not count).
        PagerRef hint = ZV_TRY(open_hint_if_present(dir));
        auto replayed = replay_wal(*data, *wal, std::nullopt, hint.get());
        return replayed && replayed->published_len == 0;
      }
    }
    // No usable metadata yet: only intact image frames may precede the end; a damaged frame is
    // accepted as the torn last one, never in the middle, so a damaged log is reported rather
    // than reset.
    for (uint64_t off = 0; off + kFrameSize <= wal_len; off += kFrameSize) {
      auto f = read_wal_frame(*wal, off);
      if (!f) {
        if (off + 2 * kFrameSize <= wal_len) return false;
        continue;
      }
      if (f->kind() != kFrameImage) return false;
    }
    return true;
  }

  // Steps 23 to 29 of creation: identity, empty metadata copies, syncs. With `reset` the
  // files of an interrupted creation are emptied first.
  KResult<std::pair<uint64_t, uint64_t>> initialize_files(bool reset) {
    DbIdentity id;
    ZV_TRY(fs::random_bytes(id.data(), id.size()));
    auto data = ZV_TRY(FilePager::open(join_path(dir, "data")));
    auto wal = ZV_TRY(FilePager::open(join_path(dir, "wal")));
    if (reset) {
      ZV_TRY(wal->set_len(0));
      ZV_TRY(data->set_len(0));
    }
    if (ZV_TRY(data->len()) != 0 || ZV_TRY(wal->len()) != 0)
      return std::unexpected(KernelError::corrupt_wal(0, "initialize found existing bytes"));
    PageWalHeader h;
    h.identity = id;
    for (uint32_t n = 0; n < 2; ++n) {
      PageBox page = ZV_TRY(encode_checkpoint_meta_page(h, n));
      ZV_TRY(data->write_at(page->data(), PAGE_SIZE, uint64_t{n} * PAGE_SIZE));
    }
    uint64_t full = 0, plain = 0;
    auto sync = [&](Pager& p) -> KResult<void> {
      if (config.sync == SyncMode::Full) {
        ZV_TRY(p.full_sync());
        ++full;
      } else if (config.sync == SyncMode::Normal) {
        ZV_TRY(p.sync());
        ++plain;
      }
      return {};
    };
    ZV_TRY(sync(*data));
    auto back = ZV_TRY(read_checkpoint_meta(*data));
    if (!back || !(*back == h))
      return std::unexpected(KernelError::corrupt_wal(0, "initial metadata verification"));
    ZV_TRY(sync(*wal));
    ZV_TRY(data->sync_dir());
    return std::pair<uint64_t, uint64_t>(full, plain);
  }

  // Steps 30 to 37 of creation.
  Result<void> finish_creation(LockFile readers, SharedLockFile writer,
                               std::pair<uint64_t, uint64_t> syncs) {
    auto vp = ZV_TRY(open_data_and_wal(dir, config.sync));
    vp->stats().full_syncs.fetch_add(syncs.first);
    vp->stats().plain_syncs.fetch_add(syncs.second);
    auto store = ZV_TRY(build_store(vp, std::move(writer)));
    if (store->pool_->extent() != 2)
      return io(KernelError::corrupt_wal(0, "create found unexpected pages"));
    ZV_TRY(store->create_main_tree());
    ZV_TRY(publish_to_readers(*vp, dir, std::move(readers)));
    // The pilot, the empty root and the collection header go into one first transaction, so
    // a crash during creation leaves either no committed transaction (completed at the next
    // open) or a whole database, never a committed tree without its header.
    catalog->assemble(std::move(store), false);
    ZV_TRY(catalog->write_collection_header(1, 1));
    ZV_TRY(catalog->flush_allocators());
    ZV_TRY(publish_to_readers(*vp, dir, LockFile()));
    return {};
  }

  Result<void> open_existing() {
    if (!fs::exists(join_path(dir, kWriterLockName)))
      return std::unexpected(
          Error::unsupported("not a V2 page-WAL typed-collection database (no writer.lock)"));
    auto [readers, writer] = ZV_TRY(take_locks(false));
    if (ZV_TRY(creation_interrupted())) {
      auto syncs = ZV_TRY(initialize_files(true));
      return finish_creation(std::move(readers), std::move(writer), syncs);
    }
    for (const char* name : {"data", "wal", kWriterLockName})
      ZV_TRY(fs::stat_path(join_path(dir, name)));
    auto vp = ZV_TRY(open_data_and_wal(dir, config.sync));
    auto store = ZV_TRY(build_store(vp, std::move(writer)));
    ZV_TRY(store->read_pilot());
    std::optional<Error> detail;
    auto verified = catalog->verify_typed_catalog(*store, detail);
    if (!verified) return std::unexpected(detail ? std::move(*detail) : Error(verified.error()));
    ZV_TRY(publish_to_readers(*vp, dir, std::move(readers)));
    std::optional<ResourcePolicy> policy = ZV_TRY(catalog->load_collection_header(*store));
    catalog->assemble(std::move(store), false);
    ZV_TRY(catalog->load_catalog());
    if (policy) {
      const ResourcePolicy& p = *policy;
      ZV_TRY(catalog->store().reserve_extent(p.data_bytes, p.wal_bytes, p.tracked_pages));
    }
    return {};
  }

  Result<void> create() {
    if (auto made = fs::create_dir(dir); !made) {
      bool exists = made.error().io().kind() == IoKind::AlreadyExists;
      // Lock files alone are what a creation stopped before it made `data` leaves: it is
      // completed (the writer lock below refuses a creation still running in another process).
      // A `wal` without `data` is not ours to touch.
      bool clean = !fs::exists(join_path(dir, "data")) && !fs::exists(join_path(dir, "wal"));
      if (!exists || !clean) return io(made.error());
    }
    auto [readers, writer] = ZV_TRY(take_locks(true));
    auto syncs = ZV_TRY(initialize_files(false));
    return finish_creation(std::move(readers), std::move(writer), syncs);
  }
};

Result<void> PageWalStore::open(const std::string& path, const StoreConfig& config,
                                CatalogHooks& catalog) {
  // A configuration the store refuses is refused before anything is made on disk.
  ZV_TRY(config.validate());
  std::string parent = fs::parent_of(path);
  if (path.find('/') != std::string::npos && !parent.empty() && !fs::exists(parent))
    ZV_TRY(fs::create_dir_all(parent));
  bool has_data = fs::exists(join_path(path, "data"));
  StoreOpener opener{path, config, &catalog};
  return has_data ? opener.open_existing() : opener.create();
}

KResult<std::unique_ptr<PageWalStore>> PageWalStore::open_over(std::shared_ptr<VirtualPager> pager,
                                                               const std::string& dir,
                                                               uint64_t budget) {
  StoreConfig config;
  config.budget_bytes = budget;
  StoreOpener opener{dir, config};
  auto store = ZV_TRY(opener.build_store(std::move(pager), nullptr));
  ZV_TRY(store->read_pilot());
  return store;
}

KResult<void> PageWalStore::rollback() {
  if (!page_wal_) return std::unexpected(KernelError::read_only());
  // A log found damaged cannot be replayed into a state that keeps every commit.
  if (page_wal_->log_damaged()) return std::unexpected(KernelError::store_poisoned());
  PageWal fresh = ZV_TRY(replay_wal(*page_wal_->data(), *page_wal_->wal(), std::nullopt,
                                    page_wal_->hint_file().get()));
  {
    StateLock st(*page_wal_);
    if (fresh.identity != st->identity || fresh.features != st->features)
      return std::unexpected(KernelError::corrupt_wal(0, "rollback identity/features changed"));
  }
  page_wal_->replace_state(std::move(fresh));
  ++rollbacks_;
  pending_ = false;
  append_hint_ = AppendHint{};
  index_append_hint_ = AppendHint{};
  path_cache_.clear_entries();
  tree_slots_ = {};
  // Until the pilot is read back from the replayed state, memory and files are out of step:
  // the store stays poisoned, and only a whole rebuild clears the mark of an earlier failure.
  poisoned_ = true;
  auto finish = [&]() -> KResult<void> {
    ZV_TRY(publish_to_readers(*page_wal_, path_, LockFile()));
    auto pool = ZV_TRY(BufferPool::create(page_wal_, budget_bytes_));
    {
      StateLock st(*page_wal_);
      pool->set_compact_records((st->features & 1) != 0);
    }
    pool_ = std::move(pool);
    ZV_TRY(read_pilot());
    if (data_bytes_allowance_ != kUnlimited || wal_bytes_allowance_ != kUnlimited ||
        tracked_pages_allowance_ != kUnlimited)
      ZV_TRY(reserve_extent(data_bytes_allowance_, wal_bytes_allowance_, tracked_pages_allowance_));
    return {};
  };
  ZV_TRY(finish());
  poisoned_ = false;
  return {};
}

KResult<void> PageWalStore::create_main_tree() {
  ZV_TRY(begin_write());
  BTree tree =
      ZV_TRY(BTree::create(*pool_, kMainTreeId, append_hint_, append_hits_, append_attempts_));
  main_root_ = tree.root;
  return {};
}

KResult<void> PageWalStore::read_pilot() {
  ReadPin pin = ZV_TRY(pool_->read(0));
  const uint8_t* page = pin.bytes();
  ZV_TRY(PageHeader::verify_structure(page, 0));
  if (load_u16(page + page_offset::kKind) != kPageMetadata || Page::entry_count(page) != 1)
    return std::unexpected(KernelError::corrupt_wal(0, "pilot header shape"));
  PageWalHeader h = ZV_TRY(decode_header_record(Page::slot(page, 0)));
  uint32_t pages = pool_->extent();
  if (h.root < 2 || h.root >= pages)
    return std::unexpected(KernelError::corrupt_wal(0, "pilot root extent"));
  if (h.free_head != 0 && (h.free_head < 2 || h.free_head >= pages))
    return std::unexpected(KernelError::corrupt_wal(0, "free head outside file"));
  main_root_ = h.root;
  if (page_wal_) {
    StateLock st(*page_wal_);
    st->free_head = h.free_head;
    st->managed_allowance = h.managed_allowance;
    uint64_t data_bytes = uint64_t{st->extent} * PAGE_SIZE;
    if (data_bytes + st->wal_len > h.managed_allowance)
      return std::unexpected(KernelError::resource_limit("persisted page-WAL cap exceeded"));
  }
  return {};
}

StorageStats PageWalStore::storage_stats() const {
  const PageWalStore& s = *this;
  StorageStats stats;
  stats.data_bytes = uint64_t{s.pool_->extent()} * PAGE_SIZE;
  if (s.page_wal_) {
    StateLock st(*s.page_wal_);
    stats.wal_bytes = st->wal_len;
  }
  return stats;
}

std::optional<uint32_t> PageWalStore::reader_slot() const {
  if (!reader_slot_) return std::nullopt;
  return static_cast<uint32_t>(reader_slot_->first);
}

PageWalStore::~PageWalStore() {
  page_wal_.reset();
  pool_.reset();
  writer_lock_.reset();
  path_.clear();
  reader_slot_.reset();
  snapshot_pagers_.reset();
}

}  // namespace zorvial::engine
