/*
 * Entries pushed into the sorter collect in one arena. When the next entry would pass the limit,
 * the arena is sorted, written as a run, read back to count its records, and released. finish()
 * moves what is left into a merger, whose heap holds at most one pending entry per source,
 * refilled from the source whose entry was just handed out. A run's place in runs_ is its file
 * number, its source index and its rank among equal entries, so that order must not change.
 */
#include "core/engine/src/writes/spill_sort.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/kernel/src/base/bytes.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {

namespace fs = kernel::fs;
using kernel::str_cat;

namespace {

constexpr size_t kIoBuffer = 8 * 1024;
// Largest value a u32 length field can hold; it also bounds the sorter's limit, because the arena
// stores entry offsets in 32 bits.
constexpr uint64_t kMaxField = 0xFFFFFFFFull;

Error sort_error(std::string reason) { return Error::invalid_input(std::move(reason)); }

KernelError unexpected_eof() {
  return KernelError(
      kernel::IoError::custom(kernel::IoKind::UnexpectedEof, "failed to fill whole buffer"));
}

// Reads exactly n bytes or fails with the read's EOF error.
Result<void> read_exact(RunReader& reader, uint8_t* out, size_t n) {
  auto got = reader.read(out, n);
  if (!got) return std::unexpected(index_sort_io_error(got.error()));
  // RunReader::read() comes back short only at the end of the file, so a short count here means
  // the record is cut off after its length was read.
  if (*got != n) return std::unexpected(index_sort_io_error(unexpected_eof()));
  return {};
}

// Closes a descriptor on every path.
struct FdGuard {
  int fd;
  ~FdGuard() { fs::close_fd(fd); }
};

}  // namespace

std::string run_file_name(uint64_t number) {
  std::string digits = str_cat(number);
  // Pads to six digits: 7 gives run-000007.dat, while 1234567 keeps all seven. Without the test
  // the unsigned subtraction would wrap for longer numbers.
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return str_cat("run-", digits, ".dat");
}

// --- run files ---

Result<RunReader> RunReader::open(const SpillDirectory& directory, const std::string& name) {
  int fd = ZV_TRY(directory.open_file(name));
  return RunReader(fd);
}

RunReader::RunReader(int fd) : fd_(fd), buf_(kIoBuffer) {}

// The source is left with -1, so only one of the two readers closes the real descriptor.
RunReader::RunReader(RunReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buf_(std::move(other.buf_)),
      pos_(other.pos_),
      len_(other.len_) {}

RunReader& RunReader::operator=(RunReader&& other) noexcept {
  // Without this test a self-move would close the descriptor and then go on holding its number.
  if (this != &other) {
    fs::close_fd(fd_);
    fd_ = std::exchange(other.fd_, -1);
    buf_ = std::move(other.buf_);
    pos_ = other.pos_;
    len_ = other.len_;
  }
  return *this;
}

RunReader::~RunReader() { fs::close_fd(fd_); }

kernel::KResult<size_t> RunReader::read(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    // Refills only once the buffer is used up. With 4 bytes left and 10 wanted, the first pass
    // copies 4, the next refills and copies 6.
    if (pos_ == len_) {
      len_ = ZV_TRY(fs::read_some(fd_, buf_.data(), buf_.size()));
      pos_ = 0;
      if (len_ == 0) break;
    }
    size_t take = std::min(n - got, len_ - pos_);
    std::memcpy(out + got, buf_.data() + pos_, take);
    pos_ += take;
    got += take;
  }
  return got;
}

Result<std::optional<uint32_t>> read_run_length(RunReader& reader) {
  uint8_t field[4];
  auto got = reader.read(field, 4);
  if (!got) return std::unexpected(index_sort_io_error(got.error()));
  // None leaves the meaning to the caller: index_sort_read_run() takes it as the end of the run
  // before a key, but as an error before a value.
  if (*got < 4) return std::optional<uint32_t>();
  return std::optional<uint32_t>(kernel::load_be<uint32_t>(field));
}

Result<std::optional<IndexEntry>> index_sort_read_run(RunReader& reader) {
  auto key_len = ZV_TRY(read_run_length(reader));
  if (!key_len) return std::optional<IndexEntry>();
  IndexEntry entry;
  entry.key.resize(*key_len);
  // A zero length asks for nothing and succeeds, even at the end of the file, so empty keys and
  // values survive the round trip.
  ZV_TRY(read_exact(reader, entry.key.data(), entry.key.size()));
  auto value_len = ZV_TRY(read_run_length(reader));
  if (!value_len) return std::unexpected(sort_error("index sort truncated value length"));
  entry.value.resize(*value_len);
  ZV_TRY(read_exact(reader, entry.value.data(), entry.value.size()));
  return std::optional<IndexEntry>(std::move(entry));
}

// --- the buffer ---

namespace {

// Two u32 lengths. The same 8 bytes are charged in push(), which keeps the charge equal to the
// arena's size.
constexpr size_t kEntryHeader = 8;

uint32_t load_length(const uint8_t* at) {
  uint32_t length;
  // Entries are packed without padding, so `at` may not be aligned for a u32 and has to be copied
  // out.
  std::memcpy(&length, at, sizeof length);
  return length;
}

// The key and value of the entry at `at`.
std::pair<kernel::Bytes, kernel::Bytes> entry_at(const uint8_t* at) {
  uint32_t key_length = load_length(at);
  uint32_t value_length = load_length(at + 4);
  const uint8_t* key = at + kEntryHeader;
  return {kernel::Bytes(key, key_length), kernel::Bytes(key + key_length, value_length)};
}

// Unsigned bytes, a prefix first.
int compare_bytes(kernel::Bytes a, kernel::Bytes b) {
  size_t common = std::min(a.size(), b.size());
  // memcmp is skipped when nothing is shared, as an empty range may have a null pointer. "ab"
  // against "abc" ties on 2 bytes, and the shorter one then sorts first.
  int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (order != 0) return order;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

void EntryArena::append(kernel::Bytes key, kernel::Bytes value, uint64_t reserve) {
  ZV_ASSERT(key.size() <= kMaxField && value.size() <= kMaxField,
            "an arena entry's key and value are each shorter than 4 GiB");
  const size_t size = kEntryHeader + key.size() + value.size();
  // An entry that starts an empty arena has offset 0, so it may be larger than 4 GiB in total
  // without breaking the 32-bit offsets.
  ZV_ASSERT(size_ + size <= kMaxField || size_ == 0, "the sort arena's offsets fit in 32 bits");
  if (capacity_ - size_ < size) {
    // With a reserve of 1000, a first entry of 300 bytes allocates 1000, and a first entry of 5000
    // allocates exactly 5000.
    size_t capacity = std::max<uint64_t>(reserve, size_ + size);
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
    bytes_ = std::move(grown);
    capacity_ = capacity;
  }
  uint8_t* at = bytes_.get() + size_;
  const uint32_t key_length = static_cast<uint32_t>(key.size());
  const uint32_t value_length = static_cast<uint32_t>(value.size());
  std::memcpy(at, &key_length, 4);
  std::memcpy(at + 4, &value_length, 4);
  if (!key.empty()) std::memcpy(at + kEntryHeader, key.data(), key.size());
  if (!value.empty()) std::memcpy(at + kEntryHeader + key.size(), value.data(), value.size());
  size_ += size;
  ++count_;
  // An offset list from an earlier sort() would lack the new entry, so it is dropped and sort()
  // has to run again.
  order_.clear();
}

void EntryArena::sort() {
  order_.clear();
  order_.reserve(count_);
  const uint8_t* base = bytes_.get();
  // The arena has no index, so offsets come from walking the lengths: entries of 11 and 15 bytes
  // give 0 and 11, and the walk ends at 26. An empty arena skips the loop and never touches its
  // null base.
  for (size_t at = 0; at < size_;) {
    order_.push_back(static_cast<uint32_t>(at));
    at += kEntryHeader + load_length(base + at) + load_length(base + at + 4);
  }
  std::sort(order_.begin(), order_.end(), [base](uint32_t a, uint32_t b) {
    auto [a_key, a_value] = entry_at(base + a);
    auto [b_key, b_value] = entry_at(base + b);
    int order = compare_bytes(a_key, b_key);
    return order != 0 ? order < 0 : compare_bytes(a_value, b_value) < 0;
  });
}

// `position` counts in sorted order and goes through order_, not through the order of appending.
kernel::Bytes EntryArena::key(size_t position) const {
  return entry_at(bytes_.get() + order_[position]).first;
}

kernel::Bytes EntryArena::value(size_t position) const {
  return entry_at(bytes_.get() + order_[position]).second;
}

void EntryArena::release() {
  bytes_.reset();
  size_ = 0;
  capacity_ = 0;
  // Swapped with an empty vector: clear() would keep the capacity.
  std::vector<uint32_t>().swap(order_);
  count_ = 0;
}

// --- sorter ---

IndexSorter::IndexSorter(std::optional<SpillDirectory> directory, uint64_t limit)
    : directory_(std::move(directory)), limit_(limit) {
  // push() spills before the arena would pass the limit, so this bound also keeps the offset
  // assertion in append() from firing.
  ZV_ASSERT(limit <= kMaxField, "a sorter's limit is below 4 GiB");
}

Result<IndexSorter> IndexSorter::create(const std::string& temp_root,
                                        const std::string& database_dir, uint64_t limit) {
  SpillDirectory directory = ZV_TRY(SpillDirectory::create(temp_root, database_dir));
  return IndexSorter(std::move(directory), limit);
}

// The buffer and directory are exchanged rather than moved: a moved-from arena would keep its size
// and count without its bytes, and a moved-from optional would still look engaged.
IndexSorter::IndexSorter(IndexSorter&& other) noexcept
    : buffer_(std::exchange(other.buffer_, EntryArena())),
      runs_(std::move(other.runs_)),
      directory_(std::exchange(other.directory_, std::nullopt)),
      limit_(other.limit_),
      bytes_(std::exchange(other.bytes_, 0)),
      spills_(other.spills_),
      spilled_bytes_(other.spilled_bytes_) {}

IndexSorter& IndexSorter::operator=(IndexSorter&& other) noexcept {
  if (this != &other) {
    buffer_ = std::exchange(other.buffer_, EntryArena());
    runs_ = std::move(other.runs_);
    directory_ = std::exchange(other.directory_, std::nullopt);
    limit_ = other.limit_;
    bytes_ = std::exchange(other.bytes_, 0);
    spills_ = other.spills_;
    spilled_bytes_ = other.spilled_bytes_;
  }
  return *this;
}

Result<void> IndexSorter::push(kernel::Bytes key, kernel::Bytes value) {
  if (key.size() > kMaxField || value.size() > kMaxField)
    return std::unexpected(sort_error("index sort record exceeds 4 GiB"));
  uint64_t size = key.size() + value.size() + 8;
  // Saturates, so a huge sum cannot wrap to a small number and slip under the limit.
  auto add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  // With a limit of 100 and 90 bytes held, an entry charged 16 makes 106 and spills first; with 84
  // held it makes exactly 100 and stays. An oversized entry is accepted into an empty buffer, and
  // the next push spills it.
  if (!buffer_.empty() && add(bytes_, size) > limit_) ZV_TRY(spill());
  bytes_ = add(bytes_, size);
  // The arena is reserved at the limit once, so it never grows by doubling past it.
  buffer_.append(key, value, limit_);
  return {};
}

// Needs a sorted buffer, since key() and value() read through the offset list that sort() builds.
Result<void> IndexSorter::write_run(const std::string& name) const {
  FdGuard guard{ZV_TRY(directory_->create_file(name))};
  std::vector<uint8_t> buf;
  buf.reserve(kIoBuffer);
  auto flush = [&]() -> Result<void> {
    if (auto written = fs::write_all(guard.fd, buf.data(), buf.size()); !written)
      return std::unexpected(index_sort_io_error(written.error()));
    buf.clear();
    return {};
  };
  auto put = [&](const uint8_t* data, size_t n) -> Result<void> {
    while (n > 0) {
      // Flushes only when more bytes are waiting, so a long value passes through in pieces: 20000
      // bytes into an empty buffer go as 8192, 8192 and 3616.
      if (buf.size() == kIoBuffer) ZV_TRY(flush());
      size_t take = std::min(n, kIoBuffer - buf.size());
      buf.insert(buf.end(), data, data + take);
      data += take;
      n -= take;
    }
    return {};
  };
  auto put_field = [&](kernel::Bytes bytes) -> Result<void> {
    uint8_t length[4];
    kernel::store_be<uint32_t>(length, static_cast<uint32_t>(bytes.size()));
    ZV_TRY(put(length, 4));
    return put(bytes.data(), bytes.size());
  };
  for (size_t position = 0; position < buffer_.count(); ++position) {
    ZV_TRY(put_field(buffer_.key(position)));
    ZV_TRY(put_field(buffer_.value(position)));
  }
  // The last piece is still in memory here; without this flush the end of the run would be lost.
  return flush();
}

// Goes through a newly opened reader and counts whole records; it does not compare their contents
// with the buffer.
Result<uint64_t> IndexSorter::count_run(const std::string& name) const {
  RunReader reader = ZV_TRY(RunReader::open(*directory_, name));
  uint64_t count = 0;
  while (ZV_TRY(index_sort_read_run(reader))) ++count;
  return count;
}

Result<void> IndexSorter::spill() {
  if (buffer_.empty()) return {};
  buffer_.sort();
  if (!directory_) return std::unexpected(sort_error("index sort directory gone"));
  std::string name = run_file_name(runs_.size());
  // A failure leaves the partial file in the directory, which goes with the sorter.
  ZV_TRY(write_run(name));
  uint64_t read = ZV_TRY(count_run(name));
  if (read != buffer_.count())
    return std::unexpected(sort_error(
        str_cat("index sort spill verify: wrote ", buffer_.count(), " records, read ", read)));
  // The run is recorded only after it was written and counted, so an earlier failure leaves the
  // run list, the counters and the buffered entries in place.
  runs_.push_back(std::move(name));
  ++spills_;
  // The charge equals the file size, as a record also takes 8 bytes of lengths plus its key and
  // value.
  spilled_bytes_ += bytes_;
  // Freed rather than kept: what follows a spill is often a short tail, and the merge after
  // it needs the memory for the pages it builds.
  buffer_.release();
  bytes_ = 0;
  return {};
}

Result<SortedRunMerger> IndexSorter::finish(IndexSorter&& sorter) {
  // Taking the sorter into a local frees whatever the merger has not taken over when this returns,
  // on an error too.
  IndexSorter owned = std::move(sorter);
  owned.buffer_.sort();
  SortedRunMerger merger;
  // The merger owns the directory from here, so an error below still removes it.
  merger.directory_ = std::exchange(owned.directory_, std::nullopt);
  for (const std::string& name : owned.runs_) {
    // Any name in runs_ came from a successful spill, which needs a directory, so the dereference
    // holds. Each run keeps its descriptor open during the merge.
    RunReader reader = ZV_TRY(RunReader::open(*merger.directory_, name));
    auto first = ZV_TRY(index_sort_read_run(reader));
    merger.sources_.push_back({std::move(reader), std::move(first)});
  }
  // The tail is added last even when empty, so its source index is always the run count and it
  // loses every tie.
  merger.sources_.push_back({std::nullopt, std::nullopt});
  merger.tail_ = std::exchange(owned.buffer_, EntryArena());
  // Gives the heap one entry per source; a source with nothing to offer never enters it.
  for (size_t source = 0; source < merger.sources_.size(); ++source) {
    auto entry = ZV_TRY(merger.take(source));
    if (entry) merger.heap_push({std::move(*entry), source});
  }
  return merger;
}

// --- merger ---

namespace {

// Heap order: the greater item sinks, so the smallest (entry, source) is on top.
template <class Item>
bool heap_after(const Item& a, const Item& b) {
  // Has to agree with the order EntryArena::sort() used, because the merge relies on each source
  // being ascending already.
  if (auto order = a.entry <=> b.entry; order != 0) return order > 0;
  return a.source > b.source;
}

}  // namespace

Result<std::optional<IndexEntry>> SortedRunMerger::take(size_t source) {
  Source& from = sources_[source];
  if (from.held) return std::exchange(from.held, std::nullopt);
  if (from.run) return index_sort_read_run(*from.run);
  if (tail_pos_ < tail_.count()) {
    kernel::Bytes key = tail_.key(tail_pos_);
    kernel::Bytes value = tail_.value(tail_pos_);
    ++tail_pos_;
    return std::optional<IndexEntry>(
        IndexEntry{ByteVec(key.begin(), key.end()), ByteVec(value.begin(), value.end())});
  }
  return std::optional<IndexEntry>();
}

void SortedRunMerger::heap_push(HeapItem item) {
  heap_.push_back(std::move(item));
  std::push_heap(heap_.begin(), heap_.end(), heap_after<HeapItem>);
}

SortedRunMerger::HeapItem SortedRunMerger::heap_pop() {
  // pop_heap only moves the smallest item to the back, so it must be taken from there before
  // pop_back().
  std::pop_heap(heap_.begin(), heap_.end(), heap_after<HeapItem>);
  HeapItem item = std::move(heap_.back());
  heap_.pop_back();
  return item;
}

Result<std::optional<IndexEntry>> SortedRunMerger::next() {
  if (heap_.empty()) return std::optional<IndexEntry>();
  HeapItem top = heap_pop();
  // Refills from the same source before returning, which keeps its next entry in the running. If
  // this read fails, the popped entry is lost with the error. A source that yields none drops out,
  // and the merge ends when the heap is empty.
  auto following = ZV_TRY(take(top.source));
  if (following) heap_push({std::move(*following), top.source});
  last_source_ = top.source;
  return std::optional<IndexEntry>(std::move(top.entry));
}

}  // namespace zorvial::engine
