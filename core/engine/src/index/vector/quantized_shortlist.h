// The approximate phase of a quantized vector search: approximate distances from the query to
// quantized entries, the ef best kept in a shortlist that the exact rerank
// (quantized_rerank.h) then scores from the stored vectors.
//
// Approximate distance of an entry (codes c, scale s) to a query q, every operation rounded
// on its own, sums sequential in ascending lane order from +0.0, e_i = c_i x s:
//   Cosine       dot = sum q_i e_i, enorm = sum e_i e_i; no distance when enorm is 0,
//                else 1 - dot / (sqrt(query norm_sq) sqrt(enorm))
//   SquaredL2    sum (e_i - q_i)^2
//   NegativeDot  -(sum e_i q_i)
// and a zero result as +0.0.
//
// Candidates come from a walk over all entries of the index (QuantizedScan, optionally through
// a CandidateFilter) or from a list of rows (shortlist_listed_candidates). The scan reports
// its work to the caller's WalkProgress in batches: kind 0 the filter tests, kind 1 the scored
// entries, at most once per 256 examined entries, once before a limit error and once at the
// end. Limits max_examined and max_scored (u64 max: none) end the search with Kernel
// ResourceLimit "quantized vector max_examined exceeded" / "... max_scored exceeded".
//
// One search owns its query, shortlist and counters for one call; nothing is cached.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/index/vector/walk_progress.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/btree/cursor.h"

namespace zorvial::engine {

class Database;
class ScanRange;
class ScanRangeCache;

// A query widened for approximate scoring.
struct QuantizedQuery {
  std::vector<double> lanes;
  double norm_sq = 0.0;

  // Each lane checked (before widening) and widened in order, norm_sq their sequential sum of
  // squares. Errors: the message "non-finite quantized query".
  static std::expected<QuantizedQuery, const char*> from(std::span<const float> query);
};

// The approximate distance of a raw stored entry, or nothing (a zero entry under Cosine).
// Only the length is checked. REQUIRES: query.size() == dimension (a panic "quantized score
// lane count" otherwise). Errors: Corrupt "quantized vector entry length".
[[nodiscard]] Result<std::optional<double>> score_quantized_entry(kernel::Bytes value,
                                                                  uint64_t dimension,
                                                                  std::span<const double> query,
                                                                  VectorMetric metric,
                                                                  double query_norm_sq);

// Why quantized_approx_distance gave no answer: the interrupt was raised, or a message.
struct ApproxDistanceFailure {
  bool interrupted = false;
  const char* message = "";
};

// The approximate distance of a decoded entry to a raw query, for scoring one candidate of an
// approximate order; with an interrupt, asks it before lanes 0, 256, 512, ... Failures:
// interrupted; the messages "non-finite quantized query", "quantized query dimension", "zero
// cosine query".
std::expected<std::optional<double>, ApproxDistanceFailure> quantized_approx_distance(
    const QuantizedVector& entry, std::span<const float> query, VectorMetric metric,
    const Interrupt* interrupt = nullptr);

struct ShortlistEntry {
  std::vector<uint8_t> value;  // the entry's stored bytes
  uint64_t sequence = 0;
  CollectionId collection;
  double distance = 0.0;
  std::array<uint8_t, 4> layout_id{};
  std::array<uint8_t, 2> field_ordinal{};
};

// The ef best entries offered, as a binary max-heap under (distance by totalOrder, collection,
// sequence); the root is the worst kept. Whatever the arrival order, it holds the ef least
// entries offered. Reserves min(ef, 1024) entries up front; a replaced entry's buffer is
// reused for the newcomer.
class QuantizedShortlist {
 public:
  explicit QuantizedShortlist(uint64_t ef);
  // Offers one entry; taken while fewer than ef are kept, else only when strictly before the
  // root (never with ef 0). REQUIRES: value.size() >= 6.
  void push(uint64_t sequence, CollectionId collection, kernel::Bytes value, double distance);
  // Whether push would leave the shortlist as it is: full, and the entry not strictly before
  // the root.
  bool rejects(uint64_t sequence, CollectionId collection, double distance) const {
    if (heap_.size() < ef_) return false;
    if (heap_.empty()) return true;
    const ShortlistEntry& root = heap_.front();
    return !candidate_before(
        VectorCandidate{EntityId{collection, sequence}, distance},
        VectorCandidate{EntityId{root.collection, root.sequence}, root.distance});
  }
  // Removes and answers the worst entry kept (the greatest distance, ties to the greater
  // collection, then sequence), or nothing when empty.
  std::optional<ShortlistEntry> pop_worst();
  uint64_t ef() const { return ef_; }
  size_t size() const { return heap_.size(); }
  const std::vector<ShortlistEntry>& entries() const { return heap_; }
  // The kept entries in heap order; the shortlist is left empty.
  std::vector<ShortlistEntry> take() { return std::move(heap_); }

 private:
  uint64_t ef_;
  std::vector<ShortlistEntry> heap_;
};

// The membership test of a filtered scan.
class CandidateFilter {
 public:
  virtual ~CandidateFilter() = default;
  virtual bool admits(uint64_t sequence) const = 0;
};

struct ListedCandidate {
  uint64_t sequence = 0;
  CollectionId collection;
};

// none: every entry; a list of rows (same collection, strictly ascending, no duplicates: the
// search entry checks it); a filter.
using CandidateRestriction =
    std::variant<std::monostate, std::span<const ListedCandidate>, const CandidateFilter*>;

struct QuantizedScanLimits {
  uint64_t max_examined = UINT64_MAX;
  uint64_t max_scored = UINT64_MAX;
};

// The visitor of a forward walk of the main tree from quantized_entry_prefix(index): scores
// each entry of the index into the shortlist, and stops at the first key outside the index's
// range or at an error, which it keeps. Borrows everything it is given for its life.
//
// As a leaf visitor (entry, leaf_end: TxCursor::walk_vector_scan) it keeps the admitted entries
// of one leaf as views and scores them together (quantized_batch_sums) when the block is full,
// at the leaf's end and at the end of the range. Every check, count, limit and report happens
// when the walk reaches the entry, and scoring a checked entry cannot fail, so the errors and
// reports are those of scoring each entry at once; only the shortlist fills later, and it is
// read only after the walk.
class QuantizedScan {
 public:
  // REQUIRES: query.lanes.size() == dimension.
  QuantizedScan(IndexId index, CollectionId collection, uint64_t dimension,
                const QuantizedQuery& query, VectorMetric metric, QuantizedShortlist& shortlist,
                WalkProgress& progress, QuantizedScanLimits limits,
                const CandidateFilter* filter = nullptr);

  // One entry, scored before the call returns (its views may lapse after it).
  kernel::WalkStep operator()(kernel::Bytes key, kernel::Bytes value);
  // One entry whose views stay valid until the next leaf_end(); then the block is scored.
  kernel::WalkStep entry(kernel::Bytes key, kernel::Bytes value);
  kernel::WalkStep leaf_end();
  // The outcome of the walk: the walk's own error, else the visitor's, else the final report
  // (kind 0 when filter tests are pending, then kind 1). Errors: the walk's; Corrupt "quantized
  // vector entry key" (a key under the prefix that is not one nonzero sequence), the key
  // decoder's, "quantized vector entry length"; the two ResourceLimit texts; the progress
  // callback's.
  [[nodiscard]] Result<void> finish(Result<void> walk);

  uint64_t examined() const { return examined_; }
  uint64_t scored() const { return scored_; }

  // The walk over a range the handle's cache keeps (`range`, one `cache.find` answered), then
  // finish: without a filter, when every key is a canonical nonzero sequence and every value has
  // the index's length (the range's note, kept with it), the entries are scored straight from
  // the range with the steps the walk would take a batch at a time; else the range is replayed
  // to this visitor. Errors: finish's.
  [[nodiscard]] Result<void> replay(ScanRangeCache& cache, const ScanRange& range);

 private:
  [[nodiscard]] Result<void> score_entries(const ScanRange& range, const class EntrySequences&);
  void score_groups(const ScanRange& range, const EntrySequences& note, size_t at, size_t count,
                    size_t& run);
  [[nodiscard]] Result<void> flush(bool batch);
  [[nodiscard]] Result<bool> visit(kernel::Bytes key, kernel::Bytes value);
  // visit for the common entry; false, with nothing changed, for every other.
  bool quick(kernel::Bytes key, kernel::Bytes value);
  void add_to_block(uint64_t sequence, kernel::Bytes value);
  void score_block();

  // Entries gathered for one batch: a leaf of 128-lane entries holds about 26.
  static constexpr size_t kBlock = 32;

  const Key prefix_;
  CollectionId collection_;
  uint64_t dimension_;
  const QuantizedQuery& query_;
  VectorMetric metric_;
  QuantizedShortlist& shortlist_;
  WalkProgress& progress_;
  QuantizedScanLimits limits_;
  const CandidateFilter* filter_;
  uint64_t examined_ = 0;
  uint64_t scored_ = 0;
  uint64_t batch_ = 0;
  uint64_t pending_filter_ = 0;
  uint64_t pending_scored_ = 0;
  std::optional<Error> error_;
  size_t block_size_ = 0;
  std::array<kernel::Bytes, kBlock> block_values_;
  std::array<uint64_t, kBlock> block_sequences_{};
  std::array<const int8_t*, kBlock> block_codes_{};
  std::array<double, kBlock> block_scales_{};
};

// Seeks the main tree to the index's entries and walks them with `scan` (through the handle's
// ScanRangeCache: a kept range is replayed, the same entries in order), then finishes it.
// Errors: Failed when the handle is poisoned; the seek's; QuantizedScan::finish's.
[[nodiscard]] Result<void> run_quantized_scan(Database& db, IndexId index, QuantizedScan& scan);

// The per-candidate step of the list path: a poll (its failure is answered Cancelled), then the
// examined count against its limit. Errors: Cancelled; Kernel ResourceLimit "quantized vector
// max_examined exceeded".
[[nodiscard]] Result<void> charge_examined_candidate(uint64_t& examined, uint64_t max_examined,
                                                     WalkProgress& progress);

// Scores one listed candidate's stored entry and offers it to the shortlist: decoded, its
// locator resolved, the approximate distance accumulated with a poll where
// quantized_approx_distance asks its interrupt. Errors: decode_quantized_entry's,
// resolve_exact_locator's; Corrupt "quantized vector approximate scoring" for a query that
// cannot score the entry; Cancelled for a failed poll.
[[nodiscard]] Result<void> quantized_approx_scoring(
    Database& db, const IndexDescriptor& d, uint64_t sequence, CollectionId collection,
    kernel::Bytes value, uint64_t dimension, std::span<const float> query, VectorMetric metric,
    QuantizedShortlist& shortlist, WalkProgress& progress);

// The list path over `candidates`, in list order; a candidate without an entry is skipped but
// counted as examined. Reports no counts of its own. Errors: charge_examined_candidate's;
// Failed when the handle is poisoned; the entry lookup's kernel errors;
// quantized_approx_scoring's.
[[nodiscard]] Result<void> shortlist_listed_candidates(
    Database& db, const IndexDescriptor& d, std::span<const ListedCandidate> candidates,
    std::span<const float> query, VectorMetric metric, QuantizedShortlist& shortlist,
    WalkProgress& progress, uint64_t max_examined, uint64_t& examined);

}  // namespace zorvial::engine
