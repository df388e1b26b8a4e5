/*
 * Scores quantized entries against a query and keeps the nearest ef of them for the exact rerank.
 * Entries arrive from a scan of the index's key range, walked by a cursor or replayed from a
 * cached range, or from a list of candidates looked up one by one. The scan gathers entries into a
 * block, sums them side by side and offers them to the shortlist in arrival order. Counters of
 * examined and scored entries enforce the limits, and flush passes the unreported counts to the
 * progress. A scan ends with finish, which returns a saved error or reports the remainder.
 */
#include "core/engine/src/index/vector/quantized_shortlist.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/quantized_batch_sums.h"
#include "core/engine/src/index/vector/quantized_rerank.h"
#include "core/engine/src/index/vector/scan_keys.h"
#include "core/engine/src/index/vector/scan_range_cache.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;
using kernel::WalkStep;

namespace {

constexpr uint64_t kReportBatch = 256;
constexpr size_t kPollLanes = 256;
// Caps the slots reserved up front, so that a large ef takes memory only as entries arrive: ef 10
// reserves 10 slots, ef 1000000 reserves 1024.
constexpr uint64_t kShortlistReserve = 1024;

std::unexpected<Error> resource_limit(const char* what) {
  return std::unexpected(Error::from_kernel(KernelError::resource_limit(what)));
}

// The running sums of one entry's approximate distance: Cosine dot and enorm, SquaredL2 the
// squared differences, NegativeDot the dot product.
struct ApproxSums {
  double first = 0.0;
  double second = 0.0;
};

// Continues from the sums it is given, so lanes split over several calls in ascending order give
// the same bits as one call. Codes {2, -1} with scale 0.5 against query {1, 1} make e = 1 and
// -0.5: SquaredL2 gives 0 + 2.25 = 2.25, the dot product is 1 - 0.5 = 0.5 and the Cosine norm 1 +
// 0.25 = 1.25.
template <VectorMetric M>
void accumulate_codes(std::span<const int8_t> codes, double scale, std::span<const double> query,
                      size_t from, size_t to, ApproxSums& sums) {
  double first = sums.first;
  double second = sums.second;
  for (size_t lane = from; lane < to; ++lane) {
    const double e = static_cast<double>(codes[lane]) * scale;
    const double q = query[lane];
    if constexpr (M == VectorMetric::SquaredL2) {
      const double diff = e - q;
      first = first + diff * diff;
    } else {
      first = first + q * e;
      if constexpr (M == VectorMetric::Cosine) second = second + e * e;
    }
  }
  sums.first = first;
  sums.second = second;
}

void accumulate_codes(VectorMetric metric, std::span<const int8_t> codes, double scale,
                      std::span<const double> query, size_t from, size_t to, ApproxSums& sums) {
  switch (metric) {
    case VectorMetric::Cosine:
      return accumulate_codes<VectorMetric::Cosine>(codes, scale, query, from, to, sums);
    case VectorMetric::SquaredL2:
      return accumulate_codes<VectorMetric::SquaredL2>(codes, scale, query, from, to, sums);
    case VectorMetric::NegativeDot:
      return accumulate_codes<VectorMetric::NegativeDot>(codes, scale, query, from, to, sums);
  }
}

// The distance from the sums, with `query_root` = sqrt(query norm_sq) (the same bits however
// often it is taken, so a loop may take it once).
[[gnu::always_inline]] inline std::optional<double> finish_distance_rooted(VectorMetric metric,
                                                                           const ApproxSums& sums,
                                                                           double query_root) {
  double result = sums.first;
  if (metric == VectorMetric::Cosine) {
    // A zero norm, as from codes that are all zero, leaves the cosine undefined; the entry then
    // has no distance and callers leave it out of the shortlist. Otherwise, with dot 3, norm 9 and
    // root 2, the distance is 1 - 3 / (2 x 3) = 0.5.
    if (sums.second == 0.0) return std::nullopt;
    result = 1.0 - sums.first / (query_root * std::sqrt(sums.second));
  } else if (metric == VectorMetric::NegativeDot) {
    result = -sums.first;
  }
  // Negative zero equals 0.0 and is replaced by positive zero. NegativeDot of a zero sum would
  // otherwise return -0.0, with other bits than an equal distance.
  return result == 0.0 ? 0.0 : result;
}

[[gnu::always_inline]] inline std::optional<double> finish_distance(VectorMetric metric,
                                                                    const ApproxSums& sums,
                                                                    double query_norm_sq) {
  return finish_distance_rooted(metric, sums,
                                metric == VectorMetric::Cosine ? std::sqrt(query_norm_sq) : 0.0);
}

// The sums over every lane, asking `stop` before lanes 0, 256, 512, ...; false when it said
// stop. REQUIRES: codes.size() == query.size().
template <class Stop>
bool accumulate_polled(VectorMetric metric, std::span<const int8_t> codes, double scale,
                       std::span<const double> query, ApproxSums& sums, Stop&& stop) {
  // 600 codes are summed in chunks of 256, 256 and 88. With no codes `stop` is not asked and the
  // answer is true.
  for (size_t from = 0; from < codes.size(); from += kPollLanes) {
    if (stop()) return false;
    accumulate_codes(metric, codes, scale, query, from, std::min(codes.size(), from + kPollLanes),
                     sums);
  }
  return true;
}

// Orders entries as candidate_before orders exact candidates. Used as the heap's less-than, it
// puts the worst entry at the front.
bool shortlist_before(const ShortlistEntry& a, const ShortlistEntry& b) {
  return candidate_before(VectorCandidate{EntityId{a.collection, a.sequence}, a.distance},
                          VectorCandidate{EntityId{b.collection, b.sequence}, b.distance});
}

}  // namespace

// What a replay of a quantized index's kept entry range needs: the entries' sequences, as runs
// of consecutive entries with consecutive sequences, and their codes lane-major in groups of
// eight consecutive entries with their scales (quantized_lane_major_sums), so that no query
// transposes them again; the last group is filled up with the last entry. Unsound when a key
// is not a canonical nonzero sequence with nothing after it or the values have not all the
// index's length: the walk's steps then decide.
class EntrySequences final : public RangeNote {
 public:
  // A run reaches to the next run's first entry. Sequences 5, 6, 7, 10, 11 give the runs {0, 5}
  // and {3, 10}, and entry 4 is found as 10 + (4 - 3) = 11.
  struct Run {
    size_t first_entry;
    uint64_t first_sequence;
  };

  EntrySequences(const ScanRange& range, const Key& prefix, uint64_t dimension)
      : dimension(dimension) {
    // The comparison with SIZE_MAX comes first so that adding the header size cannot wrap round to
    // a small length that happens to match.
    is_sound = dimension <= SIZE_MAX - kQuantizedHeaderSize &&
               range.uniform_value_size() == dimension + kQuantizedHeaderSize;
    uint64_t last = 0;
    for (size_t at = 0; at < range.size() && is_sound; ++at) {
      const Bytes key = range.key(at);
      size_t position = prefix.size();
      uint64_t sequence = 0;
      if (!has_key_prefix(key, prefix) || !quick_ord_u64(key, position, sequence) ||
          sequence == 0 || position != key.size()) {
        is_sound = false;
        break;
      }
      // The test for an empty list matters for a first sequence of 1, which equals last + 1 while
      // last is still 0 and would otherwise open no run.
      if (runs.empty() || sequence != last + 1) runs.push_back({at, sequence});
      last = sequence;
    }
    // An unsound note keeps neither runs nor codes. It still serves a purpose once kept: a later
    // replay of the same dimension sees it and goes straight to the walk.
    if (!is_sound) runs.clear();
    // cost() counts capacity and not size, so spare room left by push_back is given back first.
    runs.shrink_to_fit();
    if (is_sound && range.size() != 0) lay_out_codes(range);
  }
  bool sound() const override { return is_sound; }
  uint64_t cost() const override {
    return sizeof(*this) + runs.capacity() * sizeof(Run) + codes.capacity() +
           scales.capacity() * sizeof(double);
  }
  // Group g's codes (entries 8g .. 8g + 7).
  const int8_t* group(size_t g) const { return codes.data() + g * kGroup * size_t(dimension); }

  static constexpr size_t kGroup = 8;
  uint64_t dimension;
  bool is_sound = true;
  std::vector<Run> runs;
  std::vector<int8_t> codes;
  std::vector<double> scales;

 private:
  void lay_out_codes(const ScanRange& range) {
    // Rounded up: 20 entries make 3 groups, and slots 20 to 23 repeat entry 19. The range must not
    // be empty, since size() - 1 below would wrap; the constructor checks that before calling.
    const size_t groups = (range.size() + kGroup - 1) / kGroup;
    codes.resize(groups * kGroup * size_t(dimension));
    scales.resize(groups * kGroup);
    const int8_t* members[kGroup];
    for (size_t g = 0; g < groups; ++g) {
      for (size_t b = 0; b < kGroup; ++b) {
        const Bytes value = range.value(std::min(g * kGroup + b, range.size() - 1));
        members[b] = quantized_codes(value).data();
        scales[g * kGroup + b] = quantized_scale(value);
      }
      lane_major_group(members, size_t(dimension), codes.data() + g * kGroup * size_t(dimension));
    }
  }
};

std::expected<QuantizedQuery, const char*> QuantizedQuery::from(std::span<const float> query) {
  QuantizedQuery out;
  out.lanes.reserve(query.size());
  for (float lane : query) {
    // One NaN or infinite lane would spread into the sums of the entries scored with this query,
    // so the query is refused as a whole.
    if (!std::isfinite(lane)) return std::unexpected("non-finite quantized query");
    const double widened = lane;
    out.lanes.push_back(widened);
    // Widening a float and squaring it in binary64 are both exact, so only the addition rounds.
    // Lanes {3, 4} add 9 and 16.
    out.norm_sq = out.norm_sq + widened * widened;
  }
  return out;
}

Result<std::optional<double>> score_quantized_entry(Bytes value, uint64_t dimension,
                                                    std::span<const double> query,
                                                    VectorMetric metric, double query_norm_sq) {
  // The two length checks differ in kind: a stored value of the wrong length is damage and becomes
  // an error, while a query of the wrong length is a caller's mistake and meets the assertion.
  if (dimension > SIZE_MAX - kQuantizedHeaderSize ||
      value.size() != dimension + kQuantizedHeaderSize)
    return corrupt("quantized vector entry length");
  const std::span<const int8_t> codes = quantized_codes(value);
  ZV_ASSERT(codes.size() == query.size(), "quantized score lane count");
  ApproxSums sums;
  accumulate_codes(metric, codes, quantized_scale(value), query, 0, codes.size(), sums);
  return finish_distance(metric, sums, query_norm_sq);
}

std::expected<std::optional<double>, ApproxDistanceFailure> quantized_approx_distance(
    const QuantizedVector& entry, std::span<const float> query, VectorMetric metric,
    const Interrupt* interrupt) {
  auto prepared = QuantizedQuery::from(query);
  // The failure's flag is true for an interrupt, with an empty text, and false for bad input, with
  // a message saying what was wrong.
  if (!prepared) return std::unexpected(ApproxDistanceFailure{false, prepared.error()});
  if (prepared->lanes.size() != entry.codes.size())
    return std::unexpected(ApproxDistanceFailure{false, "quantized query dimension"});
  ApproxSums sums;
  if (!accumulate_polled(metric, entry.codes, entry.scale, prepared->lanes, sums,
                         [&] { return interrupt && interrupt->poll(); }))
    return std::unexpected(ApproxDistanceFailure{true, ""});
  // Tested after the sums, so an interrupt met while summing is reported ahead of a zero query.
  if (metric == VectorMetric::Cosine && prepared->norm_sq == 0.0)
    return std::unexpected(ApproxDistanceFailure{false, "zero cosine query"});
  return finish_distance(metric, sums, prepared->norm_sq);
}

QuantizedShortlist::QuantizedShortlist(uint64_t ef) : ef_(ef) {
  heap_.reserve(std::min(ef, kShortlistReserve));
}

// Keeps at most ef entries in a heap with the worst at the front. With ef 2 and distances 0.1 and
// 0.4 held, an offer of 0.3 replaces 0.4, while 0.5 returns without a change; equal distances are
// decided by candidate_before's order.
void QuantizedShortlist::push(uint64_t sequence, CollectionId collection, Bytes value,
                              double distance) {
  ZV_ASSERT(value.size() >= 6, "a shortlisted entry holds its locator");
  ShortlistEntry offered;
  offered.sequence = sequence;
  offered.collection = collection;
  offered.distance = distance;
  if (heap_.size() >= ef_) {
    // The heap is empty here only when ef is 0, and then an offer is dropped before front() is
    // read.
    if (heap_.empty() || !shortlist_before(offered, heap_.front())) return;
    // Takes over the evicted entry's buffer, so the assignment below needs no allocation when the
    // new value fits. The bytes are copied because the caller's view may end before the rerank
    // reads them.
    offered.value = std::move(pop_worst()->value);
  }
  offered.value.assign(value.begin(), value.end());
  std::copy(value.begin(), value.begin() + 4, offered.layout_id.begin());
  std::copy(value.begin() + 4, value.begin() + 6, offered.field_ordinal.begin());
  heap_.push_back(std::move(offered));
  std::push_heap(heap_.begin(), heap_.end(), shortlist_before);
}

// pop_heap moves the worst entry to the back, from where it is taken, so repeated calls hand out
// the entries from farthest to nearest.
std::optional<ShortlistEntry> QuantizedShortlist::pop_worst() {
  if (heap_.empty()) return std::nullopt;
  std::pop_heap(heap_.begin(), heap_.end(), shortlist_before);
  ShortlistEntry worst = std::move(heap_.back());
  heap_.pop_back();
  return worst;
}

QuantizedScan::QuantizedScan(IndexId index, CollectionId collection, uint64_t dimension,
                             const QuantizedQuery& query, VectorMetric metric,
                             QuantizedShortlist& shortlist, WalkProgress& progress,
                             QuantizedScanLimits limits, const CandidateFilter* filter)
    : prefix_(quantized_entry_prefix(index)),
      collection_(collection),
      dimension_(dimension),
      query_(query),
      metric_(metric),
      shortlist_(shortlist),
      progress_(progress),
      limits_(limits),
      filter_(filter) {
  // Checked once, here. Together with the length test on each scanned value it makes the codes in
  // a block as long as the query.
  ZV_ASSERT(query.lanes.size() == dimension, "quantized score lane count");
}

// Reports the filter tests, if there were some, and then the scores counted since the last flush.
// A count is cleared after its report succeeded. `batch` also starts a new batch of 256; the
// flushes ahead of a limit error and at the end leave that count alone.
Result<void> QuantizedScan::flush(bool batch) {
  if (pending_filter_ != 0) {
    ZV_TRY(progress_.report(0, pending_filter_));
    pending_filter_ = 0;
  }
  ZV_TRY(progress_.report(1, pending_scored_));
  pending_scored_ = 0;
  if (batch) batch_ = 0;
  return {};
}

// Answers false once a key lies outside the prefix, which ends the range, and true to go on. An
// entry the filter turns away counts as examined but not as scored.
Result<bool> QuantizedScan::visit(Bytes key, Bytes value) {
  if (!has_key_prefix(key, prefix_)) return false;
  if (batch_ == kReportBatch) ZV_TRY(flush(true));
  // Tested before counting and after the prefix test: with a limit of 3, a range of three entries
  // succeeds and a fourth entry fails. The flush first reports the work already done.
  if (examined_ == limits_.max_examined) {
    ZV_TRY(flush(false));
    return resource_limit("quantized vector max_examined exceeded");
  }
  ++examined_;
  ++batch_;
  size_t position = prefix_.size();
  const uint64_t sequence = ZV_TRY(read_ord_u64(key, position));
  if (sequence == 0 || position != key.size()) return corrupt("quantized vector entry key");
  if (filter_) {
    ++pending_filter_;
    if (!filter_->admits(sequence)) return true;
  }
  if (scored_ == limits_.max_scored) {
    ZV_TRY(flush(false));
    return resource_limit("quantized vector max_scored exceeded");
  }
  ++scored_;
  ++pending_scored_;
  if (dimension_ > SIZE_MAX - kQuantizedHeaderSize ||
      value.size() != dimension_ + kQuantizedHeaderSize)
    return corrupt("quantized vector entry length");
  add_to_block(sequence, value);
  return true;
}

// Takes an entry of the right length into the block, scoring the block once it is full.
void QuantizedScan::add_to_block(uint64_t sequence, Bytes value) {
  // The block holds views, not copies, so the value's bytes must stay readable until score_block
  // runs. That is why a partly filled block is scored at the end of a leaf and at the end of the
  // range.
  block_values_[block_size_] = value;
  block_sequences_[block_size_] = sequence;
  block_codes_[block_size_] = quantized_codes(value).data();
  block_scales_[block_size_] = quantized_scale(value);
  if (++block_size_ == kBlock) score_block();
}

// The block's sums side by side; a block of several entries is filled up to a whole number of
// groups of eight with its first entry, whose extra sums are not read (each entry's sums are
// its own). Pushed in arrival order.
void QuantizedScan::score_block() {
  if (block_size_ == 0) return;
  const size_t count = std::exchange(block_size_, 0);
  // One entry stays alone, 3 are padded to 8 and 9 to 16. kBlock must be a multiple of eight, or
  // padding a nearly full block would run past the arrays.
  const size_t padded = count == 1 ? 1 : (count + 7) / 8 * 8;
  for (size_t slot = count; slot < padded; ++slot) {
    block_codes_[slot] = block_codes_[0];
    block_scales_[slot] = block_scales_[0];
  }
  std::array<double, kBlock> first;
  std::array<double, kBlock> second;
  quantized_batch_sums(quantized_sums_of(metric_), std::span(block_codes_.data(), padded),
                       std::span(block_scales_.data(), padded), query_.lanes,
                       std::span(first.data(), padded), std::span(second.data(), padded));
  const double query_root = metric_ == VectorMetric::Cosine ? std::sqrt(query_.norm_sq) : 0.0;
  for (size_t slot = 0; slot < count; ++slot) {
    const std::optional<double> distance =
        finish_distance_rooted(metric_, ApproxSums{first[slot], second[slot]}, query_root);
    if (distance && !shortlist_.rejects(block_sequences_[slot], collection_, *distance))
      shortlist_.push(block_sequences_[slot], collection_, block_values_[slot], *distance);
  }
}

// The common entry, taken without visit's error paths: no report due, no limit reached, a
// canonical key under the prefix, no filter and the right length. Each test is one of visit's,
// and an entry failing any of them is left to visit with nothing counted yet.
bool QuantizedScan::quick(Bytes key, Bytes value) {
  if (filter_ || batch_ == kReportBatch || examined_ == limits_.max_examined ||
      dimension_ > SIZE_MAX - kQuantizedHeaderSize || scored_ == limits_.max_scored ||
      !has_key_prefix(key, prefix_) || value.size() != dimension_ + kQuantizedHeaderSize)
    return false;
  size_t position = prefix_.size();
  uint64_t sequence = 0;
  if (!quick_ord_u64(key, position, sequence) || sequence == 0 || position != key.size())
    return false;
  // These are the counts visit would have made without a filter, so entries may take either way in
  // turn and still meet the limits and reports at the same points.
  ++examined_;
  ++batch_;
  ++scored_;
  ++pending_scored_;
  add_to_block(sequence, value);
  return true;
}

WalkStep QuantizedScan::entry(Bytes key, Bytes value) {
  if (quick(key, value)) return WalkStep::kContinue;
  Result<bool> more = visit(key, value);
  if (!more) {
    // A walk step cannot carry an error, so it is kept for finish to return. Entries still waiting
    // in the block are left unscored, as the search fails.
    error_ = std::move(more).error();
    return WalkStep::kStop;
  }
  if (*more) return WalkStep::kContinue;
  // The end of the range: the walk stops here, and the views with it.
  score_block();
  return WalkStep::kStop;
}

WalkStep QuantizedScan::leaf_end() {
  // Scoring here keeps a block from spanning two leaves, so its views need not outlast the leaf
  // they point into.
  score_block();
  return WalkStep::kContinue;
}

// Scores after each entry instead of waiting for a full block or a leaf's end, so no view is held
// once the call returns. The price is blocks of a single entry.
WalkStep QuantizedScan::operator()(Bytes key, Bytes value) {
  const WalkStep step = entry(key, value);
  score_block();
  return step;
}

Result<void> QuantizedScan::finish(Result<void> walk) {
  // The walk's own failure comes first, then the error the scan saved; the leftover counts are
  // reported when there is neither.
  if (!walk) return walk;
  if (error_) return std::unexpected(std::move(*error_));
  return flush(false);
}

Result<void> QuantizedScan::replay(ScanRangeCache& cache, const ScanRange& range) {
  // A filter has to be asked about each sequence, which score_entries does not do, so a filtered
  // scan replays the leaves through entry.
  if (!filter_) {
    const auto* note = dynamic_cast<const EntrySequences*>(range.note());
    // The note made now, when the cache could not keep it.
    std::unique_ptr<RangeNote> unkept;
    if (!note || note->dimension != dimension_) {
      auto made = std::make_unique<EntrySequences>(range, prefix_, dimension_);
      // The plain pointer stays valid whether the cache takes the note out of `unkept` or leaves
      // it there: moving a unique_ptr does not move its object.
      note = made.get();
      unkept = std::move(made);
      cache.keep_note(range, unkept);
    }
    if (note->is_sound) {
      ZV_TRY(score_entries(range, *note));
      return finish({});
    }
  }
  range.replay_leaves(*this);
  return finish({});
}

// visit's steps for every entry of a sound range: reports every 256 examined, the limits, and
// each entry into the block, a batch of entries at a time. Every entry's key and length are
// sound and there is no filter, so each entry is examined and scored in turn.
Result<void> QuantizedScan::score_entries(const ScanRange& range, const EntrySequences& note) {
  const size_t stride = range.uniform_value_size();
  const uint8_t* values = range.values_data();
  // The run holding the current entry. It moves forward only, here and through the reference in
  // score_groups, so finding the sequences takes a single pass over the runs.
  size_t run = 0;
  for (size_t at = 0; at < range.size();) {
    if (batch_ == kReportBatch) ZV_TRY(flush(true));
    if (examined_ == limits_.max_examined) {
      ZV_TRY(flush(false));
      return resource_limit("quantized vector max_examined exceeded");
    }
    if (scored_ == limits_.max_scored) {
      // visit counts an entry as examined before it meets the scoring limit; counting that one
      // entry here leaves the same totals.
      ++examined_;
      ++batch_;
      ZV_TRY(flush(false));
      return resource_limit("quantized vector max_scored exceeded");
    }
    // The largest step that crosses no boundary. With 1000 entries left, 200 in the batch, 500
    // below the examined limit and 30 below the scored one, it is min(1000, 56, 500, 30) = 30. The
    // tests above keep it from being 0, which would stall the loop.
    const uint64_t take =
        std::min({uint64_t(range.size() - at), kReportBatch - batch_,
                  limits_.max_examined - examined_, limits_.max_scored - scored_});
    const size_t end = at + take;
    // Whole groups straight from their lane-major codes, after the entries gathered before
    // them, so that the shortlist is offered every entry in order.
    if (at % EntrySequences::kGroup == 0 && end - at >= EntrySequences::kGroup) {
      score_block();
      // With `at` 0 and `end` 30, entries 0 to 23 go as three groups and 24 to 29 one by one. When
      // `at` is not a multiple of eight, the whole step goes one by one.
      const size_t count = (end - at) / EntrySequences::kGroup * EntrySequences::kGroup;
      score_groups(range, note, at, count, run);
      at += count;
    }
    for (; at < end; ++at) {
      // The entries are read once, in order: ask for those a block ahead before they are due.
      if (at + kBlock < range.size())
        for (size_t line = 0; line < stride; line += 64)
          __builtin_prefetch(values + (at + kBlock) * stride + line);
      while (run + 1 < note.runs.size() && note.runs[run + 1].first_entry <= at) ++run;
      const uint64_t sequence = note.runs[run].first_sequence + (at - note.runs[run].first_entry);
      add_to_block(sequence, Bytes(values + at * stride, stride));
    }
    // Neither score_groups nor add_to_block counts, so the step is added here once for both.
    examined_ += take;
    batch_ += take;
    scored_ += take;
    pending_scored_ += take;
  }
  // finish does not score, so entries still in the block would be lost without this call.
  score_block();
  return {};
}

// Entries [at, at + count) of a sound range (count a multiple of 8, at too) from the note's
// lane-major codes, a few groups at a time, each entry offered as score_block offers it.
void QuantizedScan::score_groups(const ScanRange& range, const EntrySequences& note, size_t at,
                                 size_t count, size_t& run) {
  constexpr size_t kGroups = kBlock / EntrySequences::kGroup;
  const size_t stride = range.uniform_value_size();
  const uint8_t* values = range.values_data();
  const double query_root = metric_ == VectorMetric::Cosine ? std::sqrt(query_.norm_sq) : 0.0;
  std::array<double, kBlock> first;
  std::array<double, kBlock> second;
  const size_t group_bytes = EntrySequences::kGroup * size_t(dimension_);
  for (size_t done = 0; done < count;) {
    // Both count and kBlock are multiples of eight, so each step covers whole groups. As count
    // covers entries of the range alone, the repeated entries that fill up the note's last group
    // are not offered.
    const size_t take = std::min(count - done, kBlock);
    const size_t g = (at + done) / EntrySequences::kGroup;
    // The codes are read once, in order: ask for the next block's before they are due.
    if (g + 2 * kGroups <= note.scales.size() / EntrySequences::kGroup)
      for (size_t line = 0; line < kGroups * group_bytes; line += 64)
        __builtin_prefetch(note.group(g + kGroups) + line);
    quantized_lane_major_sums(quantized_sums_of(metric_), note.group(g),
                              std::span(note.scales.data() + g * EntrySequences::kGroup, take),
                              query_.lanes, std::span(first.data(), take),
                              std::span(second.data(), take));
    for (size_t slot = 0; slot < take; ++slot) {
      const size_t entry = at + done + slot;
      while (run + 1 < note.runs.size() && note.runs[run + 1].first_entry <= entry) ++run;
      const uint64_t sequence =
          note.runs[run].first_sequence + (entry - note.runs[run].first_entry);
      const std::optional<double> distance =
          finish_distance_rooted(metric_, ApproxSums{first[slot], second[slot]}, query_root);
      // The sums come from the note, but the shortlist is given the entry's bytes from the range,
      // header included, because the rerank compares them with the sidecar.
      if (distance && !shortlist_.rejects(sequence, collection_, *distance))
        shortlist_.push(sequence, collection_, Bytes(values + entry * stride, stride), *distance);
    }
    done += take;
  }
}

Result<void> run_quantized_scan(Database& db, IndexId index, QuantizedScan& scan) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  const Key prefix = quantized_entry_prefix(index);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
  ScanRangeCache& cache = ScanRangeCache::of(db);
  const ScanRange* range = ZV_TRY(cache.find(db, prefix, cursor));
  // No cached range is not an error: the cursor then walks the entries and finish takes the walk's
  // result. replay ends in finish as well, unless scoring fails first.
  if (!range) return scan.finish(cursor.walk_vector_scan(scan));
  return scan.replay(cache, *range);
}

Result<void> charge_examined_candidate(uint64_t& examined, uint64_t max_examined,
                                       WalkProgress& progress) {
  if (!progress.poll()) return std::unexpected(Error::cancelled());
  // The caller owns the running total, so several calls can share one limit. With a limit of 2 the
  // third candidate is refused, and a cancellation is noticed ahead of the limit.
  if (examined == max_examined) return resource_limit("quantized vector max_examined exceeded");
  ++examined;
  return {};
}

Result<void> quantized_approx_scoring(Database& db, const IndexDescriptor& d, uint64_t sequence,
                                      CollectionId collection, Bytes value, uint64_t dimension,
                                      std::span<const float> query, VectorMetric metric,
                                      QuantizedShortlist& shortlist, WalkProgress& progress) {
  const QuantizedVector entry = ZV_TRY(decode_quantized_entry(value, dimension));
  // Called for its checks alone, the ordinal being unused: an entry whose locator does not fit the
  // index fails here, before it can be shortlisted. The scan leaves this check to the rerank.
  ZV_TRY(resolve_exact_locator(db, d, entry.layout_id, entry.field_ordinal));
  auto prepared = QuantizedQuery::from(query);
  if (!prepared || prepared->lanes.size() != entry.codes.size() ||
      (metric == VectorMetric::Cosine && prepared->norm_sq == 0.0))
    return corrupt("quantized vector approximate scoring");
  ApproxSums sums;
  // poll answers true to go on and the callback true to stop, hence the negation.
  if (!accumulate_polled(metric, entry.codes, entry.scale, prepared->lanes, sums,
                         [&] { return !progress.poll(); }))
    return std::unexpected(Error::cancelled());
  std::optional<double> distance = finish_distance(metric, sums, prepared->norm_sq);
  // An entry without a distance is passed over and the call still succeeds.
  if (distance) shortlist.push(sequence, collection, value, *distance);
  return {};
}

Result<void> shortlist_listed_candidates(Database& db, const IndexDescriptor& d,
                                         std::span<const ListedCandidate> candidates,
                                         std::span<const float> query, VectorMetric metric,
                                         QuantizedShortlist& shortlist, WalkProgress& progress,
                                         uint64_t max_examined, uint64_t& examined) {
  for (const ListedCandidate& candidate : candidates) {
    // Charged before the lookup, so candidates that turn out to have no entry use up the limit
    // too.
    ZV_TRY(charge_examined_candidate(examined, max_examined, progress));
    if (db.poisoned()) return std::unexpected(Error::failed());
    const Key key = quantized_entry_key(d.id, candidate.sequence);
    auto stored = ZV_TRY(tx_get(db, Bytes(key)));
    if (!stored) return std::unexpected(Error::from_kernel(std::move(stored).error()));
    // Rows without a value in the indexed column have no entry, so an absent key skips the
    // candidate and is not reported as damage.
    if (!*stored) continue;
    ZV_TRY(quantized_approx_scoring(db, d, candidate.sequence, candidate.collection,
                                    Bytes(**stored), d.kind.dimension, query, metric, shortlist,
                                    progress));
  }
  return {};
}

}  // namespace zorvial::engine
