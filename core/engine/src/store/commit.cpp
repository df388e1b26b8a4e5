// Commit: turns the pages changed in the pool into a durable, published transaction.
//
// Order of a commit: pilot page rebuilt -> pool flushed (image frames) -> commit frame appended
// -> `wal` synced (the durability point) -> hint written -> published in memory -> optional
// checkpoint. A failure before the durability point poisons the store and is the commit's
// result; one after it poisons the store but the commit answers success (invariant 4).
// Before any of this the frames the commit will append are counted against the log's
// allowances, so a transaction too large for the log is refused without poisoning.
#include <algorithm>

#include "core/engine/src/store/page_wal_store.h"

namespace zorvial::engine {

using namespace kernel;

KResult<void> PageWalStore::check_writable() {
  if (page_wal_ && page_wal_->log_damaged()) poisoned_ = true;
  if (poisoned_) return std::unexpected(KernelError::store_poisoned());
  if (!page_wal_) return std::unexpected(KernelError::read_only());
  return {};
}

KResult<void> PageWalStore::begin_write() {
  ZV_TRY(check_writable());
  mark_pending();
  return {};
}

BTree PageWalStore::main_tree() {
  return BTree(*pool_, append_hint_, append_hits_, append_attempts_, &path_cache_, main_root_,
               kMainTreeId);
}

size_t PageWalStore::claim_tree_slot(uint16_t tree_id) {
  for (size_t i = 0; i < tree_slots_.size(); ++i)
    if (tree_slots_[i].tree_id == tree_id) return i;
  size_t slot = tree_slots_.size();
  for (size_t i = 0; i < tree_slots_.size() && slot == tree_slots_.size(); ++i)
    if (tree_slots_[i].tree_id == 0) slot = i;
  if (slot == tree_slots_.size()) slot = tree_slot_counter_++ % tree_slots_.size();
  tree_slots_[slot] = TreeSlot{tree_id, 0};
  return slot;
}

BTree PageWalStore::index_tree(uint16_t tree_id, uint32_t root) {
  return BTree(*pool_, index_append_hint_, index_append_hits_, index_append_attempts_, &path_cache_,
               root, tree_id);
}

void PageWalStore::forget_tree(uint16_t tree_id) {
  for (TreeSlot& slot : tree_slots_)
    if (slot.tree_id == tree_id) slot = TreeSlot{};
  path_cache_.invalidate_tree(tree_id);
}

KResult<void> PageWalStore::main_put(Bytes key, Bytes value) {
  ZV_TRY(check_writable());
  // Refused before any page changes: the store stays usable.
  ZV_TRY(BTree::check_put_size(key, value));
  mark_pending();
  if (!key.empty()) ++main_changes_[key[0]];
  BTree tree = main_tree();
  auto r = tree.put(key, value);
  main_root_ = tree.root;
  if (!r) poisoned_ = true;
  return r;
}

KResult<bool> PageWalStore::main_remove(Bytes key) {
  ZV_TRY(begin_write());
  if (!key.empty()) ++main_changes_[key[0]];
  BTree tree = main_tree();
  auto r = tree.remove(key);
  main_root_ = tree.root;
  if (!r) poisoned_ = true;
  return r;
}

KResult<std::optional<ByteVec>> PageWalStore::main_get(Bytes key) {
  if (poisoned_) return std::unexpected(KernelError::store_poisoned());
  return main_tree().get(key);
}

KResult<void> PageWalStore::write_pilot_page() {
  PageWalHeader h;
  {
    StateLock st(*page_wal_);
    h.identity = st->identity;
    h.history = st->next_sequence;
    h.managed_allowance = st->managed_allowance;
    h.required_features = st->features;
    h.free_head = st->free_head;
  }
  h.root = main_root_;
  WriteGuard g = ZV_TRY(pool_->pin_mut(0));
  uint8_t* page = g.bytes();
  PageHeader::init(page, kPageMetadata, 0, 0);
  auto rec = h.encode();
  ZV_TRY(Page::copy_record(page, 0, Bytes(rec.data(), rec.size())));
  store_u64(page + page_offset::kGeneration, 0);
  return {};
}

KResult<void> PageWalStore::check_commit_room() {
  uint64_t frames = pool_->dirty_frames() + (pool_->is_dirty(0) ? 0 : 1) + 1;
  StateLock st(*page_wal_);
  // The flush writes pages the pool may have allocated beyond the logged extent.
  uint64_t room = managed_room(*st, std::max(st->extent, pool_->extent()));
  // The 1-based number of the first of the frames whose end passes `limit`, or 0.
  auto first_past = [&](uint64_t limit) -> uint64_t {
    if (limit < st->wal_len) return 1;
    uint64_t fit = (limit - st->wal_len) / kFrameSize;
    return fit >= frames ? 0 : fit + 1;
  };
  uint64_t managed_at = first_past(std::min(kWalCap, room));
  uint64_t wal_bytes_at = first_past(st->wal_bytes_allowance);
  if (managed_at != 0 && (wal_bytes_at == 0 || managed_at <= wal_bytes_at))
    return std::unexpected(KernelError::resource_limit("page-WAL managed-byte allowance"));
  if (wal_bytes_at != 0)
    return std::unexpected(KernelError::resource_limit("page-WAL wal_bytes allowance"));
  return {};
}

KResult<void> PageWalStore::commit() {
  ZV_TRY(check_writable());
  VirtualPager& vp = *page_wal_;
  if (!pending_) {
    StateLock st(vp);
    if (st->wal_len == st->published_len && st->hint_current) return {};
  }
  // Refused before anything is appended: not poisoned, still pending.
  ZV_TRY(check_commit_room());
  auto fail = [&](KernelError e) -> KResult<void> {
    poisoned_ = true;
    return std::unexpected(std::move(e));
  };
  // The pilot, the dirty pages and the commit frame reach `wal` in one write.
  vp.begin_batch();
  auto flushed = [&]() -> KResult<void> {
    ZV_TRY(write_pilot_page());
    return pool_->flush_all();
  }();
  if (!flushed) {
    StateLock st(vp);
    (void)vp.end_batch(*st);
    return fail(flushed.error());
  }

  std::optional<KernelError> after_durable;
  {
    StateLock st(vp);
    KResult<void> appended;
    if (st->next_sequence == ~uint64_t{0}) {
      appended = std::unexpected(KernelError::too_large());
    } else {
      WalFrame frame =
          WalFrame::commit(st->next_sequence, st->extent, st->running_checksum, st->identity);
      appended = vp.append_frame(*st, frame);
    }
    auto written = vp.end_batch(*st);
    if (!appended) return fail(appended.error());
    if (!written) return fail(written.error());
    vp.stats().commit_frames.fetch_add(1);
    uint64_t frames = (st->wal_len - st->published_len) / kFrameSize;
    uint64_t hw = vp.stats().frames_high_water.load();
    while (frames > hw && !vp.stats().frames_high_water.compare_exchange_weak(hw, frames)) {
    }
    if (auto r = vp.sync_by_mode(*vp.wal(), vp.stats().commit_syncs); !r) return fail(r.error());
    // The commit frame is durable: publish in memory whatever becomes of the hint, so this
    // process's snapshots read what the next open will replay. Other processes see it once
    // a hint names it.
    auto hint = vp.write_publication_hint(*st, st->history, st->next_sequence, st->wal_len);
    st->published_index = st->published_index->with(st->index, st->logged);
    st->logged.clear();
    st->committed_extent = st->extent;
    st->published_len = st->wal_len;
    st->next_sequence += 1;
    st->running_checksum = 0;
    if (!hint) after_durable = hint.error();
  }
  pending_ = false;
  if (after_durable) {
    poisoned_ = true;
    deferred_error_ = std::move(after_durable);
    return {};
  }
  if (checkpoint_due()) {
    auto r = checkpoint();
    if (!r) {
      poisoned_ = true;
      deferred_error_ = r.error();
    }
  }
  return {};
}

bool PageWalStore::checkpoint_due() {
  StateLock st(*page_wal_);
  return st->wal_len >= checkpoint_threshold(*st);
}

KResult<void> PageWalStore::maybe_checkpoint() {
  if (pending_ || !page_wal_) return {};
  bool due = checkpoint_due();
  bool run;
  {
    StateLock st(*page_wal_);
    uint64_t next =
        st->wal_len > ~uint64_t{0} - kFrameSize ? ~uint64_t{0} : st->wal_len + kFrameSize;
    bool full = next > st->wal_bytes_allowance;
    run = (due || full) && st->wal_len == st->published_len;
  }
  if (!run) return {};
  auto r = checkpoint();
  if (!r) {
    poisoned_ = true;
    return std::unexpected(std::move(r).error());
  }
  return {};
}

KResult<void> PageWalStore::reserve_extent(uint64_t data_bytes, uint64_t wal_bytes,
                                           uint64_t tracked_pages) {
  if (!page_wal_) return std::unexpected(KernelError::read_only());
  StateLock st(*page_wal_);
  if (data_bytes < uint64_t{st->extent} * PAGE_SIZE || wal_bytes < st->wal_len ||
      tracked_pages < st->index.size())
    return std::unexpected(
        KernelError::resource_limit("existing extent exceeds the requested allowance"));
  st->data_bytes_allowance = data_bytes_allowance_ = data_bytes;
  st->wal_bytes_allowance = wal_bytes_allowance_ = wal_bytes;
  st->tracked_pages_allowance = tracked_pages_allowance_ = tracked_pages;
  return {};
}

}  // namespace zorvial::engine
