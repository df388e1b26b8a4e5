// External sort of index entries for index builds: an in-memory buffer bounded by a byte
// limit, spilled as sorted run files, and a k-way merge of the runs and the sorted tail.
//
// Terms: an entry is a key and a value byte string, ordered by key, then value (unsigned bytes,
// a prefix first); it is charged key length + value length + 8 bytes against the limit.
//
// Run files live in one build attempt's private spill directory (spill_dir.h).
// Invariants:
//   (1) run files are created in the attempt directory through its descriptor, exclusively at
//       mode 0600 without following a link, named run-NNNNNN.dat by the count of runs written
//       before them;
//   (2) the attempt directory is never shared: the sorter owns it, then the merger;
//   (3) whichever of IndexSorter and SortedRunMerger owns the directory removes it when
//       dropped (the SpillDirectory does): on success and on every failure alike;
//   (4) the buffer's charged bytes never exceed the limit, except for one entry larger than
//       the limit alone in the buffer;
//   (5) equal entries leave the merge in the order run 0, run 1, ..., the tail last;
//   (6) the buffer's memory is what it is charged: one arena of exactly the charged bytes,
//       reserved at the limit (never grown past it but for one larger entry alone), plus 4
//       bytes of offset per entry while it is sorted; a spill frees both.
//
// Run file: records back to back, ascending, no header, trailer or checksum:
//   0      4  key length K, u32 big-endian
//   4      K  key bytes
//   4+K    4  value length V, u32 big-endian
//   8+K    V  value bytes
// An end of file before a complete key length ends the run; one inside the value length
// field is "index sort truncated value length"; a short key or value is the read's EOF error.
//
// Errors: every failure is InvalidInput, with a fixed reason or "index sort: <I/O error>".
// Single-threaded: a sorter and its merger belong to the build's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/writes/spill_dir.h"
#include "core/kernel/src/btree/record.h"

namespace zorvial::engine {

using kernel::ByteVec;

// Byte limit of the buffer that index builds use.
inline constexpr uint64_t kIndexSortLimit = 8ull * 1024 * 1024;

struct IndexEntry {
  ByteVec key;
  ByteVec value;

  // Key, then value, as unsigned bytes.
  friend auto operator<=>(const IndexEntry&, const IndexEntry&) = default;
  // Bytes charged against the sorter's limit: key + value + 8.
  uint64_t charge() const { return key.size() + value.size() + 8; }
};

// "run-{:06}.dat".
std::string run_file_name(uint64_t number);

// The in-memory buffer: entries packed back to back in one byte arena, each as
//   0    4  key length K, u32 (native order)
//   4    4  value length V, u32
//   8    K  key bytes
//   8+K  V  value bytes
// so that the arena holds exactly the bytes the entries are charged. Sorting orders a list of
// their offsets, compared in place; equal entries are equal bytes, so the order among them
// cannot show and the sort need not be stable.
class EntryArena {
 public:
  // Appends one entry, reserving max(`reserve`, what it needs) first when the arena is full.
  // REQUIRES: key and value each shorter than 4 GiB, the arena below 4 GiB.
  void append(kernel::Bytes key, kernel::Bytes value, uint64_t reserve);
  // Builds the offset list (sized exactly) and sorts it in entry order.
  void sort();
  size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The sorted entry `position`. REQUIRES: sort() ran after the last append.
  kernel::Bytes key(size_t position) const;
  kernel::Bytes value(size_t position) const;
  // Bytes allocated for the buffer: the arena's capacity and the offset list's.
  uint64_t allocated_bytes() const { return capacity_ + order_.capacity() * sizeof(uint32_t); }
  // Empties the buffer and frees its memory.
  void release();

 private:
  // Left uninitialised until written: a reserved arena costs only the pages it fills.
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::vector<uint32_t> order_;
  size_t count_ = 0;
};

// A buffered (8 KiB) reader over one run file. Move-only; closes the file when dropped.
class RunReader {
 public:
  // Opens the file `name` of `directory` for reading without following a link. Errors:
  // index_sort_io_error.
  [[nodiscard]] static Result<RunReader> open(const SpillDirectory& directory,
                                              const std::string& name);
  RunReader(RunReader&& other) noexcept;
  RunReader& operator=(RunReader&& other) noexcept;
  RunReader(const RunReader&) = delete;
  RunReader& operator=(const RunReader&) = delete;
  ~RunReader();

  // Reads up to n bytes; fewer only at the end of the file. Errors: the kernel read error.
  [[nodiscard]] kernel::KResult<size_t> read(uint8_t* out, size_t n);

 private:
  explicit RunReader(int fd);
  int fd_ = -1;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
};

// One length field: the u32, or none when the file ends before four bytes.
[[nodiscard]] Result<std::optional<uint32_t>> read_run_length(RunReader& reader);
// One record, or none at the end of the run (see the run file rules above).
[[nodiscard]] Result<std::optional<IndexEntry>> index_sort_read_run(RunReader& reader);

// The k-way merge over the run files (in run order) and the sorted in-memory tail. Owns the
// spill directory and removes it when dropped (invariant 3). Move-only.
class SortedRunMerger {
 public:
  SortedRunMerger(SortedRunMerger&& other) noexcept = default;
  SortedRunMerger& operator=(SortedRunMerger&& other) noexcept = default;
  SortedRunMerger(const SortedRunMerger&) = delete;
  SortedRunMerger& operator=(const SortedRunMerger&) = delete;
  ~SortedRunMerger() = default;

  // The next entry in ascending order (invariant 5), or none at the end. A read error is
  // returned instead of the entry that was due.
  [[nodiscard]] Result<std::optional<IndexEntry>> next();

  // The source of the entry next() returned last: its run number, or the run count for the
  // tail.
  size_t last_source() const { return last_source_; }

 private:
  friend class IndexSorter;
  struct Source {
    std::optional<RunReader> run;  // absent for the tail
    std::optional<IndexEntry> held;
  };
  struct HeapItem {
    IndexEntry entry;
    size_t source;
  };
  SortedRunMerger() = default;
  // The next entry of `source`: its held record, its reader's next record, or the tail's next.
  Result<std::optional<IndexEntry>> take(size_t source);
  void heap_push(HeapItem item);
  HeapItem heap_pop();

  // First, so that it goes last: the run files are closed before their directory is removed.
  std::optional<SpillDirectory> directory_;
  std::vector<Source> sources_;
  EntryArena tail_;  // sorted
  size_t tail_pos_ = 0;
  std::vector<HeapItem> heap_;
  size_t last_source_ = 0;
};

// The in-memory buffer with its runs. Move-only; removes the spill directory it still owns
// when dropped (invariant 3).
class IndexSorter {
 public:
  // An empty sorter over a spill directory (none: every spill fails). REQUIRES: limit < 4 GiB.
  IndexSorter(std::optional<SpillDirectory> directory, uint64_t limit);
  // Creates a new attempt directory for `database_dir` under `temp_root`
  // (SpillDirectory::create) and a sorter over it.
  [[nodiscard]] static Result<IndexSorter> create(const std::string& temp_root,
                                                  const std::string& database_dir, uint64_t limit);
  IndexSorter(IndexSorter&& other) noexcept;
  IndexSorter& operator=(IndexSorter&& other) noexcept;
  IndexSorter(const IndexSorter&) = delete;
  IndexSorter& operator=(const IndexSorter&) = delete;
  ~IndexSorter() = default;

  // Buffers a copy of the entry, spilling the earlier entries first when the buffer is not
  // empty and the entry would take it past the limit. A spill error is returned and the entry
  // dropped; a key or value of 4 GiB or more is refused with "index sort record exceeds 4 GiB"
  // before anything happens, as its spill would refuse it.
  [[nodiscard]] Result<void> push(kernel::Bytes key, kernel::Bytes value);
  // Sorts the buffer and writes it as the next run file, then reads it back and checks the
  // record count; an empty buffer writes nothing. On success the buffer is empty; a failed
  // spill leaves it as it was. Errors: "index sort directory gone", "index sort record
  // exceeds 4 GiB", "index sort spill verify: wrote {} records, read {}", the read errors,
  // "index sort: <I/O error>".
  [[nodiscard]] Result<void> spill();
  // Consumes the sorter into the merge over its runs and its sorted buffer; the merger takes
  // the directory over. Errors: opening or reading the first record of a run.
  [[nodiscard]] static Result<SortedRunMerger> finish(IndexSorter&& sorter);

  // The names of the run files written so far, in run order.
  const std::vector<std::string>& runs() const { return runs_; }
  // The spill directory, none once finish has handed it on.
  const std::optional<SpillDirectory>& directory() const { return directory_; }
  uint64_t limit() const { return limit_; }
  uint64_t bytes() const { return bytes_; }
  uint64_t spills() const { return spills_; }
  // Bytes of every run file written so far.
  uint64_t spilled_bytes() const { return spilled_bytes_; }
  size_t buffered() const { return buffer_.count(); }
  // Bytes the buffer has allocated (invariant 6).
  uint64_t buffer_allocated_bytes() const { return buffer_.allocated_bytes(); }

 private:
  Result<void> write_run(const std::string& name) const;
  Result<uint64_t> count_run(const std::string& name) const;

  EntryArena buffer_;
  std::vector<std::string> runs_;
  std::optional<SpillDirectory> directory_;
  uint64_t limit_ = 0;
  uint64_t bytes_ = 0;
  uint64_t spills_ = 0;
  uint64_t spilled_bytes_ = 0;
};

}  // namespace zorvial::engine
