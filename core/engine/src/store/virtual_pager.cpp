/*
 * Turns the buffer pool's page writes into frames appended to the WAL and answers its reads from
 * the newest logged image or from the data file. A write is verified, checked against the
 * allowances, appended by log_image and entered in the index that read_image consults. Freed pages
 * form a linked list whose links are themselves logged pages. The shared PageWal sits behind
 * StateLock, which is not recursive, so helpers that receive the state by reference expect their
 * caller to hold the lock. Publication cuts and syncs the WAL before the hint names its length.
 */
#include "core/engine/src/store/virtual_pager.h"

#include <cstring>
#include <exception>

#include "core/kernel/src/base/crc32c.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/io/file_pager.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {

using namespace kernel;

namespace {

PageHeader::Seal stamp(uint8_t* page) {
  store_u64(page + page_offset::kGeneration, 1);
  store_u16(page + page_offset::kFormat, kPageFormat);
  return PageHeader::seal(page);
}

}  // namespace

std::array<uint8_t, kHintSize> PublicationHint::encode() const {
  std::array<uint8_t, kHintSize> b{};
  std::memcpy(b.data(), kHintMagic, 8);
  std::memcpy(b.data() + 8, identity.data(), 16);
  store_u64(b.data() + 24, history);
  store_u64(b.data() + 32, sequence);
  store_u32(b.data() + 40, wal_length);
  store_u32(b.data() + 44, crc32c(b.data(), 44));
  return b;
}

std::optional<PublicationHint> choose_publication_hint(const uint8_t* bytes,
                                                       const DbIdentity& identity) {
  // A copy caught half-written fails its CRC, and one naming another database fails the identity
  // test, so either is passed over as if absent.
  auto valid = [&](const uint8_t* b) {
    return std::memcmp(b, kHintMagic, 8) == 0 && load_u32(b + 44) == crc32c(b, 44) &&
           std::memcmp(b + 8, identity.data(), 16) == 0;
  };
  auto decode = [](const uint8_t* b) {
    PublicationHint h;
    std::memcpy(h.identity.data(), b + 8, 16);
    h.history = load_u64(b + 24);
    h.sequence = load_u64(b + 32);
    h.wal_length = load_u32(b + 40);
    return h;
  };
  bool a_ok = valid(bytes), b_ok = valid(bytes + kHintSize);
  if (a_ok && b_ok) {
    PublicationHint a = decode(bytes), b = decode(bytes + kHintSize);
    // With sequence 7 in A and 9 in B this returns B; with 7 in both it returns A. The writer
    // finishes A before it starts B, so between the two writes A is the newer one.
    return b.sequence > a.sequence ? b : a;
  }
  if (a_ok) return decode(bytes);
  if (b_ok) return decode(bytes + kHintSize);
  return std::nullopt;
}

// The count of exceptions in flight is taken at entry, so a lock opened during unwinding, say at a
// count of 1, poisons the state only if the count is higher when it closes.
StateLock::StateLock(VirtualPager& pager) : pager_(pager), uncaught_(std::uncaught_exceptions()) {
  pager_.state_mu_.lock();
  if (pager_.state_poisoned_) {
    // The destructor does not run for a constructor that fails to finish, so the mutex is given
    // back here before the panic.
    pager_.state_mu_.unlock();
    panic("page-WAL state mutex poisoned by an earlier internal fault");
  }
}

StateLock::~StateLock() {
  // Set while the mutex is still held, so the next taker sees the flag. An error returned as a
  // KResult unwinds nothing and does not poison.
  if (std::uncaught_exceptions() > uncaught_) pager_.state_poisoned_ = true;
  pager_.state_mu_.unlock();
}

PageWal& StateLock::operator*() const { return pager_.state_; }

KResult<void> read_page_image(Pager& data, Pager& wal, std::optional<WalIndexEntry> entry,
                              uint32_t page, uint8_t* buf, size_t len) {
  if (entry) {
    CheckedFrame read = ZV_TRY(read_indexed_frame(wal, *entry));
    // A frame can pass its own checksum and still belong to another page, so its target is
    // compared with the page asked for.
    if (read.frame.target() != page)
      return std::unexpected(KernelError::corrupt_wal(0, "WAL page identity"));
    if (len != PAGE_SIZE) return std::unexpected(KernelError::corrupt(page, "wrong buffer length"));
    std::memcpy(buf, read.frame.payload(), PAGE_SIZE);
    return PageHeader::verify_against(buf, page, read.payload.checksum);
  }
  if (page == 0) {
    auto meta = ZV_TRY(read_checkpoint_meta(data));
    if (!meta)
      return std::unexpected(
          KernelError::corrupt_wal(0, "both checkpoint metadata copies damaged"));
    PageBox img = ZV_TRY(encode_checkpoint_meta_page(*meta, 0));
    if (len != PAGE_SIZE) return std::unexpected(KernelError::corrupt(page, "wrong buffer length"));
    std::memcpy(buf, img->data(), PAGE_SIZE);
  } else {
    if (len != PAGE_SIZE) return std::unexpected(KernelError::corrupt(page, "wrong buffer length"));
    ZV_TRY(data.read_at(buf, PAGE_SIZE, uint64_t{page} * PAGE_SIZE));
  }
  return PageHeader::verify(buf, len, page, true);
}

VirtualPager::VirtualPager(PagerRef data, PagerRef wal, PageWal state, SyncMode mode)
    : data_(std::move(data)), wal_(std::move(wal)), state_(std::move(state)), sync_mode_(mode) {}

std::shared_ptr<VirtualPager> VirtualPager::make(PagerRef data, PagerRef wal, PageWal state,
                                                 SyncMode mode) {
  return std::shared_ptr<VirtualPager>(
      new VirtualPager(std::move(data), std::move(wal), std::move(state), mode));
}

// Refused rather than ignored: a sync alone would not write the hint that makes frames visible to
// snapshots.
KResult<void> VirtualPager::sync() {
  return std::unexpected(KernelError::corrupt_wal(0, "use explicit page-WAL publication"));
}
KResult<void> VirtualPager::full_sync() {
  return std::unexpected(KernelError::corrupt_wal(0, "use explicit page-WAL publication"));
}
KResult<void> VirtualPager::set_len(uint64_t) {
  return std::unexpected(KernelError::corrupt_wal(0, "virtual pager cannot truncate through pool"));
}

KResult<uint64_t> VirtualPager::len() {
  StateLock st(*this);
  return uint64_t{st->extent} * PAGE_SIZE;
}

KResult<void> VirtualPager::read_at(uint8_t* buf, size_t len, uint64_t offset) {
  if (offset % PAGE_SIZE != 0 || len % PAGE_SIZE != 0)
    return std::unexpected(KernelError::corrupt_wal(0, "unaligned page read"));
  StateLock st(*this);
  for (size_t done = 0; done < len; done += PAGE_SIZE) {
    uint64_t page = (offset + done) / PAGE_SIZE;
    if (page > 0xFFFFFFFFu) return std::unexpected(KernelError::too_large());
    ZV_TRY(read_image(*st, static_cast<uint32_t>(page), buf + done));
  }
  return {};
}

KResult<void> VirtualPager::check_append(const PageWal& st) const {
  if (st.wal_len > ~uint64_t{0} - kFrameSize) return std::unexpected(KernelError::too_large());
  uint64_t new_end = st.wal_len + kFrameSize;
  // WAL and data share the managed allowance: if it equals 10 pages and the extent is 4, the WAL
  // may grow to 6 pages' worth of bytes, provided the fixed cap allows it.
  if (new_end > kWalCap || new_end > managed_room(st, st.extent))
    return std::unexpected(KernelError::resource_limit("page-WAL managed-byte allowance"));
  if (new_end > st.wal_bytes_allowance)
    return std::unexpected(KernelError::resource_limit("page-WAL wal_bytes allowance"));
  return {};
}

// Moves only wal_len and the byte count; the index, running checksum and next_sequence stay as
// they were, unlike in log_image.
KResult<void> VirtualPager::append_frame(PageWal& st, const WalFrame& frame) {
  ZV_TRY(check_append(st));
  if (batching_) {
    batch_.insert(batch_.end(), frame.data(), frame.data() + kFrameSize);
  } else {
    ZV_TRY(wal_->write_at(frame.data(), kFrameSize, st.wal_len));
  }
  st.wal_len += kFrameSize;
  stats_.wal_bytes_appended.fetch_add(kFrameSize);
  return {};
}

// In a batch the frame is built in place at the batch's end, not built apart and copied.
KResult<void> VirtualPager::log_image(PageWal& st, uint32_t page, const uint8_t* image,
                                      uint32_t image_crc) {
  // Checked before the batch grows, since a refusal after the resize would leave a blank frame in
  // the gathered bytes.
  ZV_TRY(check_append(st));
  std::vector<uint8_t> single;
  uint8_t* frame;
  if (batching_) {
    batch_.resize(batch_.size() + kFrameSize);
    frame = batch_.data() + batch_.size() - kFrameSize;
  } else {
    single.resize(kFrameSize);
    frame = single.data();
  }
  write_frame(frame, kFrameImage, page, st.next_sequence, 0, image, image_crc, st.identity);
  if (!batching_) ZV_TRY(wal_->write_at(frame, kFrameSize, st.wal_len));
  uint64_t at = st.wal_len;
  st.wal_len += kFrameSize;
  stats_.wal_bytes_appended.fetch_add(kFrameSize);
  stats_.image_frames.fetch_add(1);
  st.running_checksum =
      continue_transaction_checksum(st.running_checksum, frame_crc(frame, image_crc));
  // A page logged twice keeps only its latest offset here, while `logged` receives it twice. The
  // offset fits 32 bits because check_append caps the WAL, and the stored checksum lets
  // read_indexed_frame recognise a replaced frame.
  st.index[page] = WalIndexEntry{static_cast<uint32_t>(at), load_u32(frame + 28)};
  st.logged.push_back(page);
  return {};
}

// Takes the state lock itself, so the caller must not hold it yet, whereas end_batch expects it
// held.
void VirtualPager::begin_batch() {
  StateLock st(*this);
  batching_ = true;
  batch_start_ = st->wal_len;
  batch_.clear();
}

KResult<void> VirtualPager::write_batch(PageWal& st) {
  if (batch_.empty()) return {};
  auto written = wal_->write_at(batch_.data(), batch_.size(), batch_start_);
  batch_.clear();
  // wal_len has already been advanced for each gathered frame, so it marks where the next
  // gathering starts. With frames of size F, a batch begun at 2F that holds three frames is
  // written at 2F and moves the start to 5F.
  batch_start_ = st.wal_len;
  return written;
}

KResult<void> VirtualPager::end_batch(PageWal& st) {
  auto written = write_batch(st);
  batching_ = false;
  return written;
}

KResult<void> VirtualPager::read_image(PageWal& st, uint32_t page, uint8_t* buf) {
  // The index may already point at frames that are still in memory, so they must reach the file
  // before it is read.
  if (batching_) ZV_TRY(write_batch(st));
  auto it = st.index.find(page);
  std::optional<WalIndexEntry> entry;
  if (it != st.index.end()) entry = it->second;
  auto r = read_page_image(*data_, *wal_, entry, page, buf, PAGE_SIZE);
  if (!r && entry) {
    auto kind = r.error().kind();
    // Only damage in an image that came from the log sets the flag; other kinds of error, or a bad
    // page in `data`, leave it alone.
    if (kind == KernelError::Kind::Corrupt || kind == KernelError::Kind::CorruptWal ||
        kind == KernelError::Kind::UnsupportedFormat)
      log_damaged_.store(true);
  }
  return r;
}

// Only a page new to the index uses up allowance: with 3 allowed and pages 2, 5 and 9 indexed,
// page 5 passes and page 7 is refused.
KResult<void> VirtualPager::check_tracked(const PageWal& st, uint32_t page) const {
  if (!st.index.contains(page) && st.index.size() >= st.tracked_pages_allowance)
    return std::unexpected(KernelError::resource_limit("page-WAL tracked_pages allowance"));
  return {};
}

KResult<void> VirtualPager::cover_page(PageWal& st, uint32_t page) {
  // The highest page number is refused because page + 1 would wrap to 0.
  if (page == 0xFFFFFFFFu) return std::unexpected(KernelError::too_large());
  // The extent does not shrink here: from 4, page 9 makes it 10 and page 2 leaves it at 4.
  uint32_t new_extent = std::max(st.extent, page + 1);
  if (uint64_t{new_extent} * PAGE_SIZE > st.data_bytes_allowance)
    return std::unexpected(KernelError::resource_limit("page-WAL data_bytes allowance"));
  st.extent = new_extent;
  return {};
}

KResult<void> VirtualPager::write_at(const uint8_t* buf, size_t len, uint64_t offset) {
  if (len != PAGE_SIZE || offset % PAGE_SIZE != 0)
    return std::unexpected(KernelError::corrupt_wal(0, "unaligned page write"));
  return write_page(buf, offset, PageHeader::seal_values(buf));
}

KResult<void> VirtualPager::write_sealed_page(const uint8_t* page, uint64_t offset,
                                              PageHeader::Seal seal) {
  if (offset % PAGE_SIZE != 0)
    return std::unexpected(KernelError::corrupt_wal(0, "unaligned page write"));
  return write_page(page, offset, seal);
}

KResult<void> VirtualPager::write_page(const uint8_t* image, uint64_t offset,
                                       PageHeader::Seal seal) {
  if (offset > uint64_t{0xFFFFFFFF} * PAGE_SIZE) return std::unexpected(KernelError::too_large());
  uint32_t page = static_cast<uint32_t>(offset / PAGE_SIZE);
  // Runs before the lock is taken and before any state changes, so an image that fails
  // verification is not logged.
  ZV_TRY(PageHeader::verify_against(image, page, seal.checksum));
  StateLock st(*this);
  ZV_TRY(check_tracked(*st, page));
  ZV_TRY(cover_page(*st, page));
  return log_image(*st, page, image, seal.image_crc);
}

// Pops the head of the free list. With extent 10, head 7 and page 7 naming 4, it logs page 7 as
// taken, sets the head to 4 and returns 7. Zero ends the list, so an empty list yields no page.
KResult<std::optional<uint32_t>> VirtualPager::take_free_extent() {
  StateLock st(*this);
  uint32_t head = st->free_head;
  if (head == 1 || (head != 0 && head >= st->extent))
    return std::unexpected(KernelError::corrupt_wal(0, "free head extent"));
  if (head == 0) return std::optional<uint32_t>();
  ZV_TRY(check_tracked(*st, head));
  PageImage img;
  ZV_TRY(read_image(*st, head, img.data()));
  if (load_u16(img.data() + page_offset::kKind) != kPageFreeExtent ||
      Page::entry_count(img.data()) != 1 || Page::slot(img.data(), 0).size() != 4)
    return std::unexpected(KernelError::corrupt_wal(0, "free page state"));
  uint32_t next = load_u32(Page::slot(img.data(), 0).data());
  if (next == head || (next != 0 && (next == 1 || next >= st->extent)))
    return std::unexpected(KernelError::corrupt_wal(0, "free next extent/cycle"));
  // Five bytes instead of a four-byte link, so a loop in the list that leads back to this page
  // fails the record size test above.
  static constexpr uint8_t kTaken[] = {'t', 'a', 'k', 'e', 'n'};
  PageHeader::init(img.data(), kPageFreeExtent, 0, head);
  ZV_TRY(Page::copy_record(img.data(), 0, Bytes(kTaken, sizeof kTaken)));
  PageHeader::Seal seal = stamp(img.data());
  ZV_TRY(log_image(*st, head, img.data(), seal.image_crc));
  // Moved only once the taken image is logged, so a failure before this leaves the page at the
  // head of the list.
  st->free_head = next;
  return std::optional<uint32_t>(head);
}

// Pushes the page onto the free list: with head 4, freeing 7 logs page 7 holding 4 and makes 7 the
// head. The first page freed holds 0, the end mark.
KResult<void> VirtualPager::free_extent(uint32_t page) {
  StateLock st(*this);
  if (page < 2) return std::unexpected(KernelError::corrupt_wal(0, "free page extent"));
  ZV_TRY(check_tracked(*st, page));
  ZV_TRY(cover_page(*st, page));
  PageImage img;
  PageHeader::init(img.data(), kPageFreeExtent, 0, page);
  uint8_t rec[4];
  store_u32(rec, st->free_head);
  ZV_TRY(Page::copy_record(img.data(), 0, Bytes(rec, 4)));
  PageHeader::Seal seal = stamp(img.data());
  ZV_TRY(log_image(*st, page, img.data(), seal.image_crc));
  st->free_head = page;
  return {};
}

void VirtualPager::replace_state(PageWal state) {
  StateLock st(*this);
  *st = std::move(state);
}

void VirtualPager::set_hint_file(PagerRef hint) {
  std::lock_guard<std::mutex> g(hint_mu_);
  hint_file_ = std::move(hint);
}

PagerRef VirtualPager::hint_file() {
  std::lock_guard<std::mutex> g(hint_mu_);
  return hint_file_;
}

KResult<void> VirtualPager::write_publication_hint(PageWal& st, uint64_t history, uint64_t sequence,
                                                   uint64_t wal_length) {
  PagerRef hint;
  {
    std::lock_guard<std::mutex> g(hint_mu_);
    hint = hint_file_;
  }
  if (!hint)
    return std::unexpected(KernelError::corrupt_wal(0, "publication hint file unavailable"));
  PublicationHint h{st.identity, history, sequence, static_cast<uint32_t>(wal_length)};
  auto bytes = h.encode();
  // Both flags drop before the first byte goes out, so a failed write cannot leave them vouching
  // for the earlier hint.
  st.hint_current = false;
  st.hint_written = false;
  ZV_TRY(hint->write_at(bytes.data(), kHintSize, 0));
  st.hint_written = true;
  // B is started only after A succeeds, so a failure in one write does not touch the other copy.
  ZV_TRY(hint->write_at(bytes.data(), kHintSize, kHintSize));
  st.hint_current = true;
  return {};
}

KResult<void> VirtualPager::sync_by_mode(Pager& pager, std::atomic<uint64_t>& counter) {
  switch (sync_mode_) {
    case SyncMode::Full:
      ZV_TRY(pager.full_sync());
      stats_.full_syncs.fetch_add(1);
      counter.fetch_add(1);
      break;
    case SyncMode::Normal:
      ZV_TRY(pager.sync());
      stats_.plain_syncs.fetch_add(1);
      counter.fetch_add(1);
      break;
    case SyncMode::Off:
      break;
  }
  return {};
}

KResult<void> ensure_reader_lock_files(const std::string& dir) {
  auto touch = [&](const std::string& name) -> KResult<void> {
    int fd = ZV_TRY(fs::open_read_write(join_path(dir, name), true));
    fs::close_fd(fd);
    return {};
  };
  ZV_TRY(touch(kReadersLockName));
  for (uint32_t slot = 0; slot < kReaderSlots; ++slot) ZV_TRY(touch(reader_slot_name(slot)));
  return {};
}

KResult<void> publish_to_readers(VirtualPager& pager, const std::string& dir, LockFile held) {
  ZV_TRY(ensure_reader_lock_files(dir));
  if (!held.held()) {
    int fd = ZV_TRY(fs::open_read_only(join_path(dir, kReadersLockName)));
    held = LockFile(fd);
    ZV_TRY(lock_exclusive(fd));  // a failure closes the descriptor with `held`
  }
  uint64_t published_len;
  {
    // Read in a short scope of its own, because the lock is taken again below and the mutex is not
    // recursive.
    StateLock st(pager);
    published_len = st->published_len;
  }
  uint64_t wal_len = ZV_TRY(pager.wal()->len());
  if (wal_len != published_len) ZV_TRY(pager.wal()->set_len(published_len));
  // The WAL is synced before the hint names its length, so the hint does not get ahead of the
  // frames it points to; SyncMode::Off gives up that ordering on disk.
  ZV_TRY(pager.sync_by_mode(*pager.wal(), pager.stats().publication_syncs));
  auto hint = ZV_TRY(FilePager::open(join_path(dir, kReadersLockName)));
  pager.set_hint_file(std::move(hint));
  StateLock st(pager);
  // next_sequence is the number still to be used, so the hint names one less: its starting value
  // of 1 gives 0.
  auto r = pager.write_publication_hint(*st, st->history, st->next_sequence - 1, st->published_len);
  held.release();
  return r;
}

}  // namespace zorvial::engine
