/*
 * Rebuilds page-WAL state in one forward pass over the log, then decides whether the result may be
 * trusted as the newest state. Images gather in `pending` and move to `committed` at a commit
 * frame whose checksum matches; a stop before the end is remembered as a tail and judged only
 * after the loop. An unbounded replay weighs that tail against later frames and the publication
 * hint, while a bounded one refuses it. Last come the checks that data file and log together cover
 * the extent, and the filling of the PageWal that VirtualPager::open hands to make.
 */
#include "core/engine/src/store/replay.h"

namespace zorvial::engine {

using namespace kernel;

// An empty range misses nothing and gives false. The 64-bit counter cannot wrap at the top of the
// 32-bit page numbers.
bool index_misses_range(uint64_t first, uint64_t end, const WalIndex& index) {
  for (uint64_t page = first; page < end; ++page)
    if (!index.contains(static_cast<uint32_t>(page))) return true;
  return false;
}

namespace {

std::unexpected<KernelError> damaged_wal(const char* why) {
  return std::unexpected(KernelError::corrupt_wal(0, why));
}

std::unexpected<KernelError> fail(KernelError e) { return std::unexpected(std::move(e)); }

// Matches on the exact message text, so rewording it where frames are read would turn each torn
// tail into a hard error. Any other error, an I/O failure included, ends the replay instead of
// marking a tail.
bool is_frame_damage(const KernelError& e) {
  return e.kind() == KernelError::Kind::CorruptWal &&
         std::string_view(e.why()) == "page WAL frame checksum/magic";
}

// The fields of a transaction's page 0 image, held until its commit frame can be checked against
// them.
struct Pilot {
  uint32_t root = 0;
  uint32_t free_head = 0;
  uint64_t managed_allowance = 0;
  uint64_t history = 0;
};

// Where the walk stopped before the end of the log, and why.
struct Tail {
  uint64_t offset = 0;
  KernelError why;
};

// Whether an intact frame of this database in [from, end) belongs to a transaction after the
// one in flight (sequence above `in_flight`): such a frame is written only once the
// transaction before it has committed, so the log before it was acknowledged.
bool later_transaction_after(Pager& wal, uint64_t from, uint64_t end, const DbIdentity& identity,
                             uint64_t in_flight) {
  // Unreadable or foreign frames are skipped, not treated as an end, since intact ones may follow
  // damage.
  for (uint64_t off = from; off + kFrameSize <= end; off += kFrameSize) {
    auto f = read_wal_frame(wal, off);
    if (f && f->identity() == identity && f->sequence() > in_flight) return true;
  }
  return false;
}

}  // namespace

std::optional<PublicationHint> read_durable_hint(Pager* hint_file, const DbIdentity& identity) {
  if (!hint_file) return std::nullopt;
  auto len = hint_file->len();
  // Both hint copies must fit before either is considered.
  if (!len || *len < 2 * kHintSize) return std::nullopt;
  uint8_t bytes[2 * kHintSize];
  if (!hint_file->read_at(bytes, sizeof bytes, 0)) return std::nullopt;
  return choose_publication_hint(bytes, identity);
}

KResult<PageWal> replay_wal(Pager& data, Pager& wal, std::optional<uint64_t> bound,
                            Pager* hint_file) {
  std::optional<PageWalHeader> meta = ZV_TRY(read_checkpoint_meta(data));
  PageWalHeader m = meta.value_or(PageWalHeader{});
  if (!meta) m.identity = DbIdentity{};
  uint64_t wal_len = bound ? *bound : ZV_TRY(wal.len());
  if (wal_len > kWalCap) return damaged_wal("WAL exceeds pilot bounded lookup allowance");
  if (wal_len > 0 && !meta) return damaged_wal("WAL ownership/history lacks checkpoint metadata");
  uint64_t data_len = ZV_TRY(data.len());
  if (data_len >= (uint64_t{1} << 44)) return std::unexpected(KernelError::too_large());
  uint64_t data_pages = data_len / PAGE_SIZE;
  uint64_t extent = data_pages;
  // Guards the `m.history + 1` computed below, which would wrap to 0.
  if (m.history == ~uint64_t{0}) return std::unexpected(KernelError::too_large());

  WalIndex committed, pending;
  uint64_t expected = 0, first_seq = 0;
  bool any_frame = false, met_checkpointed = false, any_commit = false, has_pilot = false;
  uint32_t running = 0;
  Pilot pilot, last;
  uint64_t last_end = 0, last_seq = 0;
  std::optional<Tail> tail;

  // A remainder shorter than one frame is not read and sets no tail.
  for (uint64_t off = 0; off + kFrameSize <= wal_len; off += kFrameSize) {
    auto read = read_checked_frame(wal, off);
    if (!read) {
      if (!is_frame_damage(read.error())) return fail(std::move(read).error());
      tail = Tail{off, std::move(read).error()};
      break;
    }
    const WalFrame& f = read->frame;
    if (f.identity() != m.identity) return damaged_wal("WAL belongs to another database");
    if (!any_frame) {
      // With history 7, a log may start at 8 (new work) or at 5 (frames already folded), but 9
      // would leave a gap at 8.
      if (f.sequence() < 1 || f.sequence() > m.history + 1)
        return damaged_wal("WAL starts beyond checkpoint history");
      first_seq = f.sequence();
      expected = first_seq;
      any_frame = true;
    } else if (f.sequence() != expected) {
      tail = Tail{off, KernelError::corrupt_wal(0, "WAL transaction sequence")};
      break;
    }
    if (f.kind() == kFrameImage) {
      uint32_t p = f.target();
      if (p == 1) return damaged_wal("WAL image targets checkpoint-only metadata copy");
      // The frame itself has already passed its checks here, so a bad page image fails the replay
      // rather than counting as a torn tail.
      ZV_TRY(PageHeader::verify_against(f.payload(), p, read->payload.checksum));
      if (p == 0) {
        PageWalHeader h = ZV_TRY(parse_checkpoint_meta(f.payload(), 0));
        if (h.identity != m.identity || h.required_features != m.required_features ||
            h.history != f.sequence())
          return damaged_wal("WAL metadata identity/history mismatch");
        pilot = Pilot{h.root, h.free_head, h.managed_allowance, h.history};
        has_pilot = true;
      }
      // A second image of the same page within the transaction replaces the first in the index,
      // yet both stay in the running checksum, which depends on every image frame since the last
      // commit.
      pending[p] = WalIndexEntry{static_cast<uint32_t>(off), f.checksum()};
      running = continue_transaction_checksum(running, frame_crc(f, read->payload.image_crc));
    } else if (f.kind() == kFrameCommit) {
      // Checked before anything in `pending` is used: a mismatch may be a torn write and only
      // stops the walk, whereas failures past this point are errors.
      if (load_u32(f.payload()) != running) {
        tail = Tail{off, KernelError::corrupt_wal(0, "WAL transaction checksum")};
        break;
      }
      uint64_t commit_extent = f.extent();
      for (const auto& [page, entry] : pending)
        if (page >= commit_extent) return damaged_wal("page beyond committed extent");
      if (!has_pilot) return damaged_wal("commit lacks transaction metadata");
      // Pages 0 and 1 cannot be the root; with an extent of 10, roots 2 to 9 pass.
      if (pilot.root < 2 || pilot.root >= commit_extent) return damaged_wal("pilot root extent");
      // Zero stands for no free list, so only a nonzero head is range checked.
      if (pilot.free_head != 0 && (pilot.free_head == 1 || pilot.free_head >= commit_extent))
        return damaged_wal("free head outside file");
      if (f.sequence() == m.history) {
        if (pilot.root != m.root || pilot.free_head != m.free_head ||
            pilot.managed_allowance != m.managed_allowance || pilot.history != m.history)
          return damaged_wal("WAL conflicts with checkpoint history");
        met_checkpointed = true;
      }
      extent = commit_extent;
      // Later commits win: if 8 and 9 both logged page 5, the index ends up pointing at the image
      // from 9.
      for (const auto& [page, entry] : pending) committed[page] = entry;
      pending.clear();
      if (f.sequence() == ~uint64_t{0}) return std::unexpected(KernelError::too_large());
      expected = f.sequence() + 1;
      running = 0;
      // Makes the next transaction log its own page 0 image instead of inheriting this one.
      has_pilot = false;
      any_commit = true;
      last = pilot;
      // Stays at the end of the last commit frame, leaving out image frames that never reached a
      // commit.
      last_end = off + kFrameSize;
      last_seq = f.sequence();
    } else {
      return damaged_wal("unknown WAL frame kind");
    }
  }

  // A published prefix (the bounded replay of a snapshot) is whole: a tail inside it is damage.
  if (tail && bound) return fail(std::move(tail->why));
  // Example: history 7, commits 5 and 6, then a stop. The log is ignored and the checkpoint
  // stands; the same commits with a clean end are refused.
  if (any_commit && !met_checkpointed && first_seq <= m.history) {
    // Frames of transactions the checkpoint already folded, left behind by a log truncation
    // that did not reach the disk and cut short by the next transaction's frames: `data`
    // holds all of them, so none is replayed.
    if (!tail || last_seq > m.history) return damaged_wal("WAL predates the durable checkpoint");
    any_commit = false;
    committed.clear();
    extent = data_pages;
    last_end = 0;
  }
  uint64_t replayed_seq = any_commit ? last_seq : m.history;
  if (!bound) {
    // The last point known to be durable: beyond it lies a torn tail, cut by the next
    // publication; short of it, acknowledged commits are missing, which is never answered
    // with an older state.
    auto lost = [&](const char* why) {
      return tail ? fail(std::move(tail->why)) : damaged_wal(why);
    };
    // With 7 replayed, 8 is in flight, so an intact frame of 9 beyond the stop refuses the open.
    if (tail && later_transaction_after(wal, tail->offset + kFrameSize, wal_len, m.identity,
                                        replayed_seq + 1))
      return fail(std::move(tail->why));
    if (auto hint = read_durable_hint(hint_file, m.identity)) {
      if (hint->history > m.history)
        return lost("checkpoint metadata older than the publication hint");
      // Log lengths are compared only within the same checkpoint history; a hint from an older
      // history is judged by its sequence alone.
      if (hint->sequence > replayed_seq ||
          (hint->history == m.history && hint->wal_length > last_end))
        return lost("WAL ends before the published commit");
    }
  }
  if (data_len % PAGE_SIZE != 0 || extent > data_pages) {
    uint64_t missing = extent > data_pages ? extent - data_pages : 0;
    // With 10 whole data pages and an extent of 12, pages 10 and 11 must both be in the log. The
    // count comparison comes first and keeps the page scan no longer than the index.
    if (!any_commit || extent <= data_pages || missing > committed.size() ||
        index_misses_range(data_pages, extent, committed))
      return damaged_wal("incomplete data extent without committed WAL coverage");
  }

  PageWal st;
  st.identity = m.identity;
  st.features = m.required_features;
  st.history = m.history;
  if (any_commit) {
    st.next_sequence = last_seq + 1;
    st.managed_allowance = last.managed_allowance;
    st.free_head = last.free_head;
  } else {
    st.next_sequence = m.history + 1;
    st.managed_allowance = meta ? m.managed_allowance : kUnlimited;
    st.free_head = meta ? m.free_head : 0;
  }
  if (extent > 0xFFFFFFFFu) return std::unexpected(KernelError::too_large());
  st.extent = st.committed_extent = static_cast<uint32_t>(extent);
  st.wal_len = st.published_len = last_end;
  uint64_t data_bytes = extent * PAGE_SIZE;
  // The first comparison catches wraparound of the sum; a total equal to the allowance is
  // accepted.
  if (data_bytes + last_end < data_bytes || data_bytes + last_end > st.managed_allowance)
    return std::unexpected(KernelError::resource_limit("persisted page-WAL cap exceeded"));
  // Must precede the move below, which gives `committed` away.
  st.published_index = PublishedWalIndex::of(committed);
  st.index = std::move(committed);
  return st;
}

KResult<std::shared_ptr<VirtualPager>> VirtualPager::open(PagerRef data, PagerRef wal,
                                                          SyncMode mode, Pager* hint_file) {
  PageWal st = ZV_TRY(replay_wal(*data, *wal, std::nullopt, hint_file));
  return make(std::move(data), std::move(wal), std::move(st), mode);
}

}  // namespace zorvial::engine
