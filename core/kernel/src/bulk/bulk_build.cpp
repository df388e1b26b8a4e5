/*
 * Reads the entries once, packs them into linked leaves, then packs each level's first keys into
 * the level above until one page is left. After write_page stores a page, it pushes the page's
 * first key and number to that level's spill, which must be sealed before pack_level can read it
 * back. One page run and one private directory serve the whole build, so an early return releases
 * pins and scratch files through destructors.
 */
#include "core/kernel/src/bulk/bulk_build.h"

#include <atomic>
#include <deque>

#include "core/kernel/src/base/str.h"
#include "core/kernel/src/bulk/packed_page_run.h"
#include "core/kernel/src/bulk/separator_spill.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::kernel {

namespace {

constexpr uint64_t kFillTarget = 3650;

std::atomic<uint64_t> g_build_counter{0};

// The build's private directory, removed (empty by then) when dropped.
class PrivateDir {
 public:
  // On return `build` holds the number that worked, which the caller also uses in its file names.
  // Only AlreadyExists leads to another try, with a fresh number from the shared counter; the 64th
  // such failure (attempt 63) is returned.
  static KResult<PrivateDir> create(const std::string& parent, uint64_t& build) {
    // A name taken by someone else (a directory, a file, a link) is never used: take the next.
    for (int attempt = 0;; ++attempt) {
      std::string path = str_cat(parent, "/bulk-", fs::process_id(), "-", build);
      auto made = fs::create_private_dir(path);
      if (made) return PrivateDir(std::move(path));
      if (made.error().kind() != KernelError::Kind::Io ||
          made.error().io().kind() != IoKind::AlreadyExists || attempt == 63)
        return std::unexpected(std::move(made).error());
      build = g_build_counter.fetch_add(1);
    }
  }
  // A moved-from string may keep its text, so it is cleared; otherwise its destructor could remove
  // the directory the new owner still uses.
  PrivateDir(PrivateDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  ~PrivateDir() {
    if (!path_.empty()) (void)fs::remove_dir(path_);
  }
  const std::string& path() const { return path_; }

 private:
  explicit PrivateDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

struct PendingLeaf {
  std::vector<ByteVec> records;
  ByteVec first_key;
  uint32_t page = 0;
  uint64_t used = 0;
};

// The first child has no record: its page number is `leftmost` and its key goes up as `first_key`.
// `separators` and `records` match index for index, so the last pair can be handed back.
struct OpenInterior {
  uint32_t page = 0;
  uint32_t leftmost = 0;
  ByteVec first_key;
  std::vector<std::pair<ByteVec, uint32_t>> separators;
  std::vector<ByteVec> records;
  uint64_t used = 0;
};

// `link` is the right neighbour of a leaf (0 for the last one) or the leftmost child of an
// interior page.
KResult<void> write_page(PackedPageRun& run, SeparatorSpill& spill, uint16_t kind, uint16_t tree_id,
                         uint32_t page, const std::vector<ByteVec>& records, uint32_t link,
                         Bytes first_key) {
  std::vector<Bytes> views(records.begin(), records.end());
  PageBox img = ZV_TRY(Page::build(kind, tree_id, page, views, link));
  ZV_TRY(run.write(page, img->data()));
  return spill.push(first_key, page);
}

KResult<ByteVec> encode_entry(const BulkEntry& e, bool compact) {
  if (e.overflow) {
    if (e.value.size() != kMarkerSize)
      return std::unexpected(invalid_data("overflow marker scratch value is not exactly 12 bytes"));
    if (e.key.size() > kMaxOutOfLineKey) return std::unexpected(KernelError::too_large());
    return encode_overflow_record(e.key, e.value);
  }
  if (e.key.size() > kInlineLimit || e.value.size() > kInlineLimit)
    return std::unexpected(KernelError::too_large());
  ByteVec rec = encode_leaf_record(e.key, e.value, compact);
  if (rec.size() > kInlineLimit) return std::unexpected(KernelError::too_large());
  return rec;
}

// Packs the next level from `level` (n separators) into `next`.
KResult<void> pack_level(PackedPageRun& run, uint16_t tree_id, const SeparatorSpill& level,
                         SeparatorSpill& next) {
  uint64_t n = level.records();
  SpillReader reader = ZV_TRY(SpillReader::open(level.path()));
  struct Waiting {
    ByteVec key;
    uint32_t child;
    bool last;
  };
  // Entries put off when a page closes; they are taken before the file is read again, which keeps
  // key order.
  std::deque<Waiting> waiting;
  std::optional<OpenInterior> open;
  uint64_t read = 0;
  auto close = [&]() -> KResult<void> {
    ZV_TRY(write_page(run, next, kPageInterior, tree_id, open->page, open->records, open->leftmost,
                      open->first_key));
    open.reset();
    return {};
  };
  for (;;) {
    Waiting sep;
    if (!waiting.empty()) {
      sep = std::move(waiting.front());
      waiting.pop_front();
    } else {
      auto r = ZV_TRY(reader.next(level.longest_key()));
      if (!r) break;
      ++read;
      sep = {std::move(r->first), r->second, read == n};
    }
    if (!open) {
      open.emplace();
      open->page = ZV_TRY(run.reserve());
      open->leftmost = sep.child;
      open->first_key = std::move(sep.key);
      continue;
    }
    if (sep.key.size() > kMaxSeparatorKey) return std::unexpected(KernelError::too_large());
    ByteVec rec = encode_interior_record(sep.key, sep.child);
    uint64_t used = open->used + rec.size() + kSlotSize;
    // The first record skips the fill test, so the page gets a second child. The last separator
    // may pass the target: at 3600 used, one costing 100 makes 3700, over 3650 but within the
    // 4056-byte payload, and needs no further page.
    if (open->records.empty() || used <= kFillTarget || (sep.last && used <= kPagePayload)) {
      open->used = used;
      open->records.push_back(std::move(rec));
      open->separators.emplace_back(std::move(sep.key), sep.child);
      continue;
    }
    if (sep.last) {
      // A last page of only a leftmost child is never left behind: the closing page gives
      // its last record to the last page.
      if (open->records.size() == 1) return std::unexpected(KernelError::too_large());
      // With leftmost A, records B and C, and a last separator D that does not fit, C goes back:
      // this page closes with A and B, and the next has C as leftmost and D as its record.
      auto back = std::move(open->separators.back());
      open->separators.pop_back();
      open->records.pop_back();
      waiting.push_back({std::move(back.first), back.second, false});
    }
    waiting.push_back(std::move(sep));
    ZV_TRY(close());
  }
  if (open) ZV_TRY(close());
  // A file cut exactly between two records reads as a normal end that no checksum reveals; the
  // count does.
  if (read != n)
    return std::unexpected(
        invalid_data(str_cat("a separator level came back with ", read, " of ", n, " entries")));
  return next.seal();
}

}  // namespace

KResult<BulkBuildResult> bulk_build(BufferPool& pool, uint16_t tree_id, BulkSource& source,
                                    const std::string& scratch_dir, BulkProgress& progress) {
  std::optional<BulkEntry> entry = source.next();
  if (!entry) return BulkBuildResult{};
  progress.took_first_entry = true;
  ZV_TRY(fs::create_dir_all(scratch_dir));
  uint64_t build = g_build_counter.fetch_add(1);
  // Declared before the spills and so destroyed after them: the directory can be removed only once
  // their files are gone.
  PrivateDir dir = ZV_TRY(PrivateDir::create(scratch_dir, build));
  uint32_t file_counter = 0;
  SeparatorSpill level = ZV_TRY(SeparatorSpill::create(dir.path(), build, file_counter));
  PackedPageRun run(pool);

  bool compact = pool.compact_records();
  uint64_t count = 0;
  ByteVec prev;
  std::optional<PendingLeaf> pending;
  for (; entry; entry = source.next()) {
    if (count > 0) {
      int order = compare_keys(entry->key, prev);
      if (order == 0) return std::unexpected(KernelError::duplicate_key());
      if (order < 0) return std::unexpected(invalid_data("bulk load input keys are out of order"));
    }
    ++count;
    ByteVec rec = ZV_TRY(encode_entry(*entry, compact));
    // The new page is reserved before the pending leaf is written, because that leaf links to it.
    // A record that passes the target by itself is still added, alone in its leaf.
    if (!pending || pending->used + rec.size() + kSlotSize > kFillTarget) {
      uint32_t page = ZV_TRY(run.reserve());
      if (pending)
        ZV_TRY(write_page(run, level, kPageLeaf, tree_id, pending->page, pending->records, page,
                          pending->first_key));
      pending.emplace();
      pending->first_key.assign(entry->key.begin(), entry->key.end());
      pending->page = page;
    }
    pending->used += rec.size() + kSlotSize;
    pending->records.push_back(std::move(rec));
    prev.assign(entry->key.begin(), entry->key.end());
  }
  ZV_TRY(write_page(run, level, kPageLeaf, tree_id, pending->page, pending->records, 0,
                    pending->first_key));
  ZV_TRY(level.seal());

  // Each interior page takes at least two entries, so the level shrinks every round: 5 entries
  // give at most 2 pages. A single leaf skips the loop and is itself the root.
  while (level.records() > 1) {
    SeparatorSpill next = ZV_TRY(SeparatorSpill::create(dir.path(), build, file_counter));
    ZV_TRY(pack_level(run, tree_id, level, next));
    level = std::move(next);  // removes the level just packed
  }

  SpillReader reader = ZV_TRY(SpillReader::open(level.path()));
  auto root = ZV_TRY(reader.next(level.longest_key()));
  if (!root)
    return std::unexpected(invalid_data(
        str_cat("a separator level came back with 0 of ", level.records(), " entries")));
  if (ZV_TRY(reader.next(level.longest_key())))
    return std::unexpected(
        invalid_data("the final separator level held more than the one entry it counted"));
  run.finish();
  return BulkBuildResult{root->second, count};
}

}  // namespace zorvial::kernel
