/*
 * Sorts index entries that may not fit in memory by spilling sorted runs to private files and
 * merging them back. Entries collect in a buffer through push; when the next one would pass the
 * limit, the buffer is sorted, written as a numbered run, read back to check its record count, and
 * emptied. Calling finish consumes the sorter and passes its run files, last unspilled buffer and
 * directory to a merger, whose next yields entries in order from a heap. Exactly one object owns
 * the spill directory at a time, and its destructor removes the tree.
 */
#include "engine/collections/writes/spill_sort.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "kernel/base/bytes.h"
#include "kernel/base/str.h"
#include "kernel/io/fs.h"

namespace zorvial::engine {

namespace fs = kernel::fs;
using kernel::str_cat;

namespace {

constexpr size_t kIoBuffer = 8 * 1024;
// The largest length that fits the four-byte field stored before each key and value.
constexpr uint64_t kMaxField = 0xFFFFFFFFull;
// Attempts at a fresh directory name before giving up when every name is taken.
constexpr int kDirAttempts = 64;

std::atomic<uint64_t> g_spill_counter{0};

// I/O failures end up here too, through index_sort_io_error, so they share the invalid-input kind
// with the format errors and differ only in their text.
Error sort_error(std::string reason) { return Error::invalid_input(std::move(reason)); }

KernelError unexpected_eof() {
  return KernelError(
      kernel::IoError::custom(kernel::IoKind::UnexpectedEof, "failed to fill whole buffer"));
}

// Reads exactly n bytes or fails with the read's EOF error.
Result<void> read_exact(RunReader& reader, uint8_t* out, size_t n) {
  auto got = reader.read(out, n);
  if (!got) return std::unexpected(index_sort_io_error(got.error()));
  if (*got != n) return std::unexpected(index_sort_io_error(unexpected_eof()));
  return {};
}

// Closes a descriptor on every path.
struct FdGuard {
  int fd;
  ~FdGuard() { fs::close_fd(fd); }
};

}  // namespace

std::string spill_root_dir(const std::string& temp_root, const std::string& database_dir) {
  std::string root = str_cat(temp_root, "/z7-index-sort");
  // The last component, ignoring trailing separators and "." components.
  std::string path = database_dir;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.size() >= 2 && path.ends_with("/.")) {
      // Dropping "/." can expose another separator, so the loop starts over: "/data/db1/./"
      // becomes "/data/db1/.", then "/data/db1", and the last component is "db1".
      path.resize(path.size() - 2);
      continue;
    }
    break;
  }
  auto slash = path.find_last_of('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path without a usable name, such as "/" or "..", gets the shared root itself, so the result
  // cannot climb out of it.
  if (!last.empty() && last != "." && last != "..") root = str_cat(root, "/", last);
  return root;
}

std::string spill_dir_name(int64_t process_id, uint64_t counter) {
  return str_cat("z7-idxsort-", process_id, "-", counter);
}

std::string run_file_name(uint64_t number) {
  std::string digits = str_cat(number);
  // Pads to six digits, so 7 gives run-000007.dat, while longer numbers keep all their digits.
  // Merging follows the order of runs_ and never depends on how the names sort.
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return str_cat("run-", digits, ".dat");
}

// The counter is shared by the whole process and fetch_add is atomic, so sorters created at the
// same time on different threads get different directory names.
uint64_t take_spill_counter() { return g_spill_counter.fetch_add(1); }

Result<std::string> create_spill_dir(const std::string& root) {
  if (auto made = fs::create_dir_all(root); !made)
    return std::unexpected(index_sort_io_error(made.error()));
  // A name that exists already (left by a crashed process, or planted by someone else) is
  // never entered: take the next counter value instead.
  for (int attempt = 0;; ++attempt) {
    std::string path = str_cat(root, "/", spill_dir_name(fs::process_id(), take_spill_counter()));
    auto made = fs::create_private_dir(path);
    if (made) return path;
    const KernelError& e = made.error();
    // Only a name collision is worth another try; a different error returns at once, and the 64th
    // collision returns its own AlreadyExists error.
    if (e.kind() != KernelError::Kind::Io || e.io().kind() != kernel::IoKind::AlreadyExists ||
        attempt + 1 == kDirAttempts)
      return std::unexpected(index_sort_io_error(e));
  }
}

void remove_spill_dir(const std::string& path) { fs::remove_tree_nofollow(path); }

Error index_sort_io_error(const KernelError& error) {
  std::string text = error.kind() == KernelError::Kind::Io ? error.io().display() : error.display();
  return sort_error(str_cat("index sort: ", text));
}

// --- run files ---

Result<RunReader> RunReader::open(const std::string& path) {
  auto fd = fs::open_read_nofollow(path);
  if (!fd) return std::unexpected(index_sort_io_error(fd.error()));
  return RunReader(*fd);
}

// The reader owns the descriptor from here, and its buffer costs 8 KiB for as long as the run
// stays open, which during a merge means 8 KiB per run.
RunReader::RunReader(int fd) : fd_(fd), buf_(kIoBuffer) {}

RunReader::RunReader(RunReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buf_(std::move(other.buf_)),
      pos_(other.pos_),
      len_(other.len_) {}

RunReader& RunReader::operator=(RunReader&& other) noexcept {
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

// Returns fewer than n bytes only at end of file, because the loop refills across buffer
// boundaries. With one byte buffered and n = 4, it copies one byte, refills, then copies three.
kernel::KResult<size_t> RunReader::read(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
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
  // The end of the file is reported as an empty optional, and the caller decides what it means:
  // normal before a key, an error before a value.
  if (*got < 4) return std::optional<uint32_t>();
  return std::optional<uint32_t>(kernel::load_be<uint32_t>(field));
}

// A record is a big-endian key length, the key, a big-endian value length and the value. Key "ab"
// with an empty value takes ten bytes: 00 00 00 02 61 62 00 00 00 00. This must stay in step with
// put_field in write_run.
Result<std::optional<IndexEntry>> index_sort_read_run(RunReader& reader) {
  auto key_len = ZV_TRY(read_run_length(reader));
  if (!key_len) return std::optional<IndexEntry>();
  IndexEntry entry;
  entry.key.resize(*key_len);
  ZV_TRY(read_exact(reader, entry.key.data(), entry.key.size()));
  auto value_len = ZV_TRY(read_run_length(reader));
  if (!value_len) return std::unexpected(sort_error("index sort truncated value length"));
  entry.value.resize(*value_len);
  ZV_TRY(read_exact(reader, entry.value.data(), entry.value.size()));
  return std::optional<IndexEntry>(std::move(entry));
}

// --- sorter ---

IndexSorter::IndexSorter(std::optional<std::string> directory, uint64_t limit)
    : directory_(std::move(directory)), limit_(limit) {}

Result<IndexSorter> IndexSorter::create(const std::string& root, uint64_t limit) {
  std::string directory = ZV_TRY(create_spill_dir(root));
  return IndexSorter(std::move(directory), limit);
}

IndexSorter::IndexSorter(IndexSorter&& other) noexcept
    : entries_(std::move(other.entries_)),
      runs_(std::move(other.runs_)),
      directory_(std::exchange(other.directory_, std::nullopt)),
      limit_(other.limit_),
      bytes_(std::exchange(other.bytes_, 0)),
      spills_(other.spills_),
      spilled_bytes_(other.spilled_bytes_) {}

IndexSorter& IndexSorter::operator=(IndexSorter&& other) noexcept {
  if (this != &other) {
    if (directory_) remove_spill_dir(*directory_);
    entries_ = std::move(other.entries_);
    runs_ = std::move(other.runs_);
    directory_ = std::exchange(other.directory_, std::nullopt);
    limit_ = other.limit_;
    bytes_ = std::exchange(other.bytes_, 0);
    spills_ = other.spills_;
    spilled_bytes_ = other.spilled_bytes_;
  }
  return *this;
}

IndexSorter::~IndexSorter() {
  if (directory_) remove_spill_dir(*directory_);
}

Result<void> IndexSorter::push(ByteVec key, ByteVec value) {
  IndexEntry entry{std::move(key), std::move(value)};
  uint64_t size = entry.charge();
  auto add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  // Spills before adding, so the buffer passes the limit only when a single entry does. With limit
  // 100 and 80 bytes held, an entry of 30 forces a spill and bytes_ restarts at 30; an entry of
  // 150 is accepted into an empty buffer. The sum saturates, so it cannot wrap round to a small
  // number and skip the spill.
  if (!entries_.empty() && add(bytes_, size) > limit_) ZV_TRY(spill());
  bytes_ = add(bytes_, size);
  entries_.push_back(std::move(entry));
  return {};
}

void IndexSorter::sort_buffer() {
  // Stability keeps equal entries in push order within a run; the merger's tie-break on source
  // number extends this across runs.
  if (entries_.size() > 1) std::stable_sort(entries_.begin(), entries_.end());
}

Result<void> IndexSorter::write_run(const std::string& path) const {
  auto fd = fs::create_private_file(path);
  if (!fd) return std::unexpected(index_sort_io_error(fd.error()));
  FdGuard guard{*fd};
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
      // A full buffer is flushed only when more data follows. With 8000 bytes held, a 10000-byte
      // value adds 192, flushes, adds 8192, flushes, and leaves 1616 for later.
      if (buf.size() == kIoBuffer) ZV_TRY(flush());
      size_t take = std::min(n, kIoBuffer - buf.size());
      buf.insert(buf.end(), data, data + take);
      data += take;
      n -= take;
    }
    return {};
  };
  auto put_field = [&](const ByteVec& bytes) -> Result<void> {
    // Checked before the narrowing cast, which would otherwise store a wrapped length and misalign
    // each later record.
    if (bytes.size() > kMaxField)
      return std::unexpected(sort_error("index sort record exceeds 4 GiB"));
    uint8_t length[4];
    kernel::store_be<uint32_t>(length, static_cast<uint32_t>(bytes.size()));
    ZV_TRY(put(length, 4));
    return put(bytes.data(), bytes.size());
  };
  for (const IndexEntry& entry : entries_) {
    ZV_TRY(put_field(entry.key));
    ZV_TRY(put_field(entry.value));
  }
  // Writes the remainder that put leaves in the buffer.
  return flush();
}

Result<uint64_t> IndexSorter::count_run(const std::string& path) const {
  RunReader reader = ZV_TRY(RunReader::open(path));
  uint64_t count = 0;
  while (ZV_TRY(index_sort_read_run(reader))) ++count;
  return count;
}

Result<void> IndexSorter::spill() {
  if (entries_.empty()) return {};
  sort_buffer();
  if (!directory_) return std::unexpected(sort_error("index sort directory gone"));
  std::string path = str_cat(*directory_, "/", run_file_name(runs_.size()));
  // A failure leaves the partial file in the directory, which goes with the sorter.
  ZV_TRY(write_run(path));
  // The entries stay in memory until the file has been read back, since clear() below drops the
  // only other copy.
  uint64_t read = ZV_TRY(count_run(path));
  if (read != entries_.size())
    return std::unexpected(sort_error(
        str_cat("index sort spill verify: wrote ", entries_.size(), " records, read ", read)));
  // A run's position here becomes its source number in the merge, so runs must stay in spill
  // order.
  runs_.push_back(std::move(path));
  ++spills_;
  for (const IndexEntry& entry : entries_) spilled_bytes_ += entry.charge();
  entries_.clear();
  bytes_ = 0;
  return {};
}

Result<SortedRunMerger> IndexSorter::finish(IndexSorter&& sorter) {
  IndexSorter owned = std::move(sorter);
  owned.sort_buffer();
  SortedRunMerger merger;
  // The merger owns the directory from here, so an error below still removes it.
  merger.directory_ = std::exchange(owned.directory_, std::nullopt);
  for (const std::string& path : owned.runs_) {
    RunReader reader = ZV_TRY(RunReader::open(path));
    auto first = ZV_TRY(index_sort_read_run(reader));
    merger.sources_.push_back({std::move(reader), std::move(first)});
  }
  // The last source has neither a run nor a held entry, which makes take fall through to tail_.
  // Being last, it loses ties to the runs, which hold earlier pushes.
  merger.sources_.push_back({std::nullopt, std::nullopt});
  merger.tail_ = std::move(owned.entries_);
  for (size_t source = 0; source < merger.sources_.size(); ++source) {
    // Seeds the heap with one entry per source that has any; next keeps it that way.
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
  if (auto order = a.entry <=> b.entry; order != 0) return order > 0;
  return a.source > b.source;
}

}  // namespace

SortedRunMerger::SortedRunMerger(SortedRunMerger&& other) noexcept
    : sources_(std::move(other.sources_)),
      tail_(std::move(other.tail_)),
      tail_pos_(other.tail_pos_),
      heap_(std::move(other.heap_)),
      last_source_(other.last_source_),
      directory_(std::exchange(other.directory_, std::nullopt)) {}

SortedRunMerger& SortedRunMerger::operator=(SortedRunMerger&& other) noexcept {
  if (this != &other) {
    // Closes the old run files before their directory is removed, as the destructor does.
    sources_.clear();
    if (directory_) remove_spill_dir(*directory_);
    sources_ = std::move(other.sources_);
    tail_ = std::move(other.tail_);
    tail_pos_ = other.tail_pos_;
    heap_ = std::move(other.heap_);
    last_source_ = other.last_source_;
    directory_ = std::exchange(other.directory_, std::nullopt);
  }
  return *this;
}

SortedRunMerger::~SortedRunMerger() {
  sources_.clear();  // close the run files first
  if (directory_) remove_spill_dir(*directory_);
}

Result<std::optional<IndexEntry>> SortedRunMerger::take(size_t source) {
  Source& from = sources_[source];
  // The entry read ahead by finish comes out first, and the exchange empties the slot so that
  // later calls read from the file.
  if (from.held) return std::exchange(from.held, std::nullopt);
  if (from.run) return index_sort_read_run(*from.run);
  if (tail_pos_ < tail_.size()) return std::optional<IndexEntry>(std::move(tail_[tail_pos_++]));
  return std::optional<IndexEntry>();
}

void SortedRunMerger::heap_push(HeapItem item) {
  heap_.push_back(std::move(item));
  std::push_heap(heap_.begin(), heap_.end(), heap_after<HeapItem>);
}

SortedRunMerger::HeapItem SortedRunMerger::heap_pop() {
  // Moves the smallest item to the back, where it can be moved out without disturbing the heap.
  std::pop_heap(heap_.begin(), heap_.end(), heap_after<HeapItem>);
  HeapItem item = std::move(heap_.back());
  heap_.pop_back();
  return item;
}

Result<std::optional<IndexEntry>> SortedRunMerger::next() {
  if (heap_.empty()) return std::optional<IndexEntry>();
  HeapItem top = heap_pop();
  // Refills from the source just popped, since its next entry may be the smallest overall. Runs
  // [a, c] and [a, b] with tail [b] give a from 0, a from 1, b from 1, b from 2, c from 0.
  auto following = ZV_TRY(take(top.source));
  if (following) heap_push({std::move(*following), top.source});
  last_source_ = top.source;
  return std::optional<IndexEntry>(std::move(top.entry));
}

}  // namespace zorvial::engine
