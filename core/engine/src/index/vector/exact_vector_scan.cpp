#include "core/engine/src/index/vector/exact_vector_scan.h"

#include <array>
#include <utility>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/exact_locator.h"
#include "core/engine/src/index/vector/scan_keys.h"
#include "core/engine/src/index/vector/scan_range_cache.h"
#include "core/engine/src/records/row_keys.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;
using kernel::WalkStep;

namespace {

constexpr uint64_t kReportEvery = 256;
constexpr size_t kScoreBlock = 16;

std::unexpected<Error> cap_reached() {
  return std::unexpected(Error(KernelError::resource_limit("exact vector max_examined exceeded")));
}

bool has_prefix(Bytes key, const Key& prefix) { return has_key_prefix(key, prefix); }

// Byte equality without a library call: locator values are a few bytes long.
bool same_bytes(const std::vector<uint8_t>& a, Bytes b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// One indexed field: the row's sequence and the field ordinal its locator names.
struct IndexedField {
  uint64_t sequence;
  uint64_t ordinal;
};

// The locator list, ascending by sequence, consumed from the front. It is held as runs of
// consecutive sequences that name one ordinal: rows written in order under one layout make one
// run, so the list costs a few bytes where one entry per locator would cost 16 per row.
class LocatorList {
 public:
  // REQUIRES: sequence greater than every sequence appended before.
  void append(uint64_t sequence, uint64_t ordinal) {
    if (!runs_.empty()) {
      Run& last = runs_.back();
      if (last.ordinal == ordinal && last.first + last.count == sequence) {
        ++last.count;
        return;
      }
    }
    runs_.push_back({sequence, 1, ordinal});
  }
  // `count` appends of consecutive sequences from `first`, all naming `ordinal`. REQUIRES:
  // count > 0, first greater than every sequence appended before.
  void append_run(uint64_t first, uint64_t count, uint64_t ordinal) {
    if (!runs_.empty()) {
      Run& last = runs_.back();
      if (last.ordinal == ordinal && last.first + last.count == first) {
        last.count += count;
        return;
      }
    }
    runs_.push_back({first, count, ordinal});
  }
  bool consumed() const { return run_ == runs_.size(); }
  // REQUIRES: !consumed().
  IndexedField front() const { return {runs_[run_].first + offset_, runs_[run_].ordinal}; }
  void pop_front() {
    if (++offset_ == runs_[run_].count) ++run_, offset_ = 0;
  }

  struct Run {
    uint64_t first;
    uint64_t count;
    uint64_t ordinal;
    bool operator==(const Run&) const = default;
  };
  const std::vector<Run>& runs() const { return runs_; }

 private:
  std::vector<Run> runs_;
  size_t run_ = 0;
  uint64_t offset_ = 0;
};

// A visitor's step as the walk sees it: continue, stop at the end of the range, or stop on an
// error kept for the caller.
template <class Step>
WalkStep run_walk_step(Step&& step, std::optional<Error>& failure) {
  Result<bool> more = step();
  if (!more) {
    failure = std::move(more).error();
    return WalkStep::kStop;
  }
  return *more ? WalkStep::kContinue : WalkStep::kStop;
}

// What a replay of an index's kept locator range needs: the range as runs of consecutive
// sequences under one locator value. Unsound when a key is not a canonical nonzero sequence
// with nothing after it, or the values are too many to hold: the walk's steps then decide.
class LocatorRunsNote final : public RangeNote {
 public:
  struct Run {
    uint64_t first;
    uint64_t count;
    uint32_t value;  // in values
  };
  static constexpr size_t kMostValues = 64;

  LocatorRunsNote(const ScanRange& range, const Key& prefix) {
    for (size_t at = 0; at < range.size() && is_sound; ++at) {
      const Bytes key = range.key(at);
      const Bytes value = range.value(at);
      size_t position = prefix.size();
      uint64_t sequence = 0;
      if (!has_prefix(key, prefix) || !quick_ord_u64(key, position, sequence) || sequence == 0 ||
          position != key.size()) {
        is_sound = false;
        break;
      }
      uint32_t index = 0;
      while (index < values.size() && !same_bytes(values[index], value)) ++index;
      if (index == values.size()) {
        if (values.size() == kMostValues) {
          is_sound = false;
          break;
        }
        values.emplace_back(value.begin(), value.end());
      }
      if (!runs.empty() && runs.back().value == index &&
          runs.back().first + runs.back().count == sequence)
        ++runs.back().count;
      else
        runs.push_back({sequence, 1, index});
    }
    if (!is_sound) runs.clear(), values.clear();
  }
  bool sound() const override { return is_sound; }
  uint64_t cost() const override {
    uint64_t bytes = sizeof(*this) + runs.capacity() * sizeof(Run);
    for (const auto& value : values) bytes += sizeof(value) + value.capacity();
    return bytes;
  }

  bool is_sound = true;
  std::vector<Run> runs;
  std::vector<std::vector<uint8_t>> values;
};

// The locator pass over a kept range by its note: the walk's steps for every locator (reports,
// cap, list), taken a run at a time. Every value is checked before anything is reported; when
// one fails its check, nothing is done and nothing answered, and the walk's steps then fail where
// they meet it.
std::optional<Result<LocatorList>> replay_locator_runs(Database& db, const IndexDescriptor& d,
                                                       const LocatorRunsNote& note, uint64_t cap,
                                                       WalkProgress& progress) {
  std::vector<uint64_t> ordinals;
  ordinals.reserve(note.values.size());
  for (const auto& value : note.values) {
    Result<uint64_t> ordinal = check_exact_locator(db, d.field, Bytes(value), d.kind.dimension);
    if (!ordinal) return std::nullopt;
    ordinals.push_back(*ordinal);
  }
  auto run = [&]() -> Result<LocatorList> {
    LocatorList locators;
    uint64_t examined = 0;
    uint64_t waiting = 0;
    for (const LocatorRunsNote::Run& from : note.runs) {
      uint64_t sequence = from.first;
      uint64_t left = from.count;
      while (left > 0) {
        if (waiting == kReportEvery) ZV_TRY(progress.report(0, std::exchange(waiting, 0)));
        if (examined == cap) {
          ZV_TRY(progress.report(0, std::exchange(waiting, 0)));
          return cap_reached();
        }
        const uint64_t take = std::min({left, kReportEvery - waiting, cap - examined});
        examined += take;
        waiting += take;
        locators.append_run(sequence, take, ordinals[from.value]);
        sequence += take;
        left -= take;
      }
    }
    ZV_TRY(progress.report(0, waiting));
    return locators;
  };
  return run();
}

// The first pass: every locator of the index, validated, in ascending sequence order.
Result<LocatorList> read_locators(Database& db, const IndexDescriptor& d, uint64_t cap,
                                  WalkProgress& progress) {
  const Key prefix = exact_locator_prefix(d.id);
  LocatorList locators;
  uint64_t examined = 0;
  uint64_t waiting = 0;
  // Locators of one layout repeat the same value: it is checked against the catalog once.
  std::vector<uint8_t> checked_value;
  uint64_t checked_ordinal = 0;
  std::optional<Error> failure;
  // The common locator, taken without the step's error paths: each test is one of the step's,
  // and an entry that fails any of them is left to the step, with nothing counted yet.
  auto quick = [&](Bytes key, Bytes value) {
    if (waiting == kReportEvery || examined == cap || checked_value.empty() ||
        !has_prefix(key, prefix))
      return false;
    size_t at = prefix.size();
    uint64_t sequence = 0;
    if (!quick_ord_u64(key, at, sequence) || sequence == 0 || at != key.size() ||
        !same_bytes(checked_value, value))
      return false;
    ++examined;
    ++waiting;
    locators.append(sequence, checked_ordinal);
    return true;
  };
  auto visit = [&](Bytes key, Bytes value) {
    if (quick(key, value)) return WalkStep::kContinue;
    return run_walk_step(
        [&]() -> Result<bool> {
          if (!has_prefix(key, prefix)) return false;
          if (waiting == kReportEvery) ZV_TRY(progress.report(0, std::exchange(waiting, 0)));
          if (examined == cap) {
            ZV_TRY(progress.report(0, std::exchange(waiting, 0)));
            return cap_reached();
          }
          ++examined;
          ++waiting;
          size_t at = prefix.size();
          const uint64_t sequence = ZV_TRY(read_ord_u64(key, at));
          if (sequence == 0 || at != key.size()) return corrupt("exact vector locator key");
          if (checked_value.empty() || !same_bytes(checked_value, value)) {
            checked_ordinal = ZV_TRY(check_exact_locator(db, d.field, value, d.kind.dimension));
            checked_value.assign(value.begin(), value.end());
          }
          locators.append(sequence, checked_ordinal);
          return true;
        },
        failure);
  };
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
  ScanRangeCache& cache = ScanRangeCache::of(db);
  const ScanRange* range = ZV_TRY(cache.find(db, prefix, cursor));
  if (range) {
    const auto* note = dynamic_cast<const LocatorRunsNote*>(range->note());
    // The note made now, when the cache could not keep it.
    std::unique_ptr<RangeNote> unkept;
    if (!note) {
      auto made = std::make_unique<LocatorRunsNote>(*range, prefix);
      note = made.get();
      unkept = std::move(made);
      cache.keep_note(*range, unkept);
    }
    if (note->is_sound)
      if (auto replayed = replay_locator_runs(db, d, *note, cap, progress))
        return std::move(*replayed);
    range->replay(visit);
  } else {
    ZV_TRY(cursor.walk(visit));
  }
  if (failure) return std::unexpected(std::move(*failure));
  ZV_TRY(progress.report(0, waiting));
  return locators;
}

// The second pass's scoring: matched sidecars gathered as views into their leaf, scored
// together and offered to the top k. The block is scored before the views lapse: when it is
// full, at every leaf end, before every report and error, and before the walk stops.
class BlockScorer {
 public:
  BlockScorer(const IndexDescriptor& d, std::span<const double> query, VectorMetric metric,
              double query_norm_sq, uint64_t k, std::optional<VectorCandidate> bound)
      : collection_(d.collection),
        query_(query),
        metric_(metric),
        query_norm_sq_(query_norm_sq),
        k_(k),
        bound_(bound) {}

  // REQUIRES: `value` stays valid until the next flush.
  Result<void> add(uint64_t sequence, Bytes value) {
    add_in_block(sequence, value);
    if (size_ == kScoreBlock) return flush();
    return {};
  }
  // Whether add would fill the block and score it.
  bool next_add_flushes() const { return size_ + 1 == kScoreBlock; }
  // add without the scoring (add scores a block this fills). REQUIRES: the block is not full,
  // and `value` as for add.
  void add_in_block(uint64_t sequence, Bytes value) {
    values_[size_] = value;
    sequences_[size_] = sequence;
    entries_[size_] = at_;
    ++size_;
  }

  // While a cached range is replayed: the number of the entry the next add takes, and the
  // range's values lane-major (or null). Eight consecutive entries that `lanes` holds are
  // scored from it, with the bits their rows give.
  void replaying(const LaneMajorValues* lanes) { lanes_ = lanes; }
  void at_entry(size_t at) { at_ = at; }

  Result<void> flush() {
    if (size_ == 0) return {};
    std::array<double, kScoreBlock> distances;
    const size_t count = std::exchange(size_, 0);
    // Group by group in order, so the first error is the first failing vector's.
    size_t group = 0;
    for (; group + 8 <= count; group += 8) {
      const float* lanes = lane_major_group(group);
      if (lanes)
        ZV_TRY(exact_lane_major_distances(lanes, query_, metric_, query_norm_sq_,
                                          std::span<double, 8>(distances.data() + group, 8)));
      else
        ZV_TRY(exact_distances(std::span(values_.data() + group, 8), query_, metric_,
                               query_norm_sq_, std::span(distances.data() + group, 8)));
    }
    if (group < count)
      ZV_TRY(exact_distances(std::span(values_.data() + group, count - group), query_, metric_,
                             query_norm_sq_, std::span(distances.data() + group, count - group)));
    for (size_t slot = 0; slot < count; ++slot) offer(sequences_[slot], distances[slot]);
    return {};
  }

  // Whether every vector waiting in the block is one of the replayed range that cannot fail to
  // score: then no distance error can come before a report, and the block may wait past it.
  bool waiting_cannot_fail() const {
    if (!lanes_) return false;
    for (size_t slot = 0; slot < size_; ++slot)
      if (!lanes_->sound(entries_[slot])) return false;
    return true;
  }

  bool empty() const { return size_ == 0; }
  std::vector<VectorCandidate> take_sorted() { return top_.take_sorted(); }

  // Scores entries [from, to) of a replayed range from its lane-major values, their sequences
  // taken from the front of `locators` in order, and offers them as flush does. REQUIRES: every
  // one of those entries sound in `lanes`, and the same `lanes` as at the last call.
  void score_lane_major(const LaneMajorValues& lanes, size_t from, size_t to,
                        LocatorList& locators) {
    constexpr size_t kGroup = LaneMajorValues::kGroup;
    for (size_t at = from; at < to;) {
      // One group at a time: scoring several side by side reads as many streams, which measured
      // slower than the one.
      const size_t group = at / kGroup;
      if (group != ready_group_) {
        exact_lane_major_scores(lanes.block(group), query_, metric_, query_norm_sq_, ready_);
        ready_group_ = group;
      }
      const size_t stop = std::min(to, (group + 1) * kGroup);
      for (; at < stop; ++at) {
        offer(locators.front().sequence, ready_[at % kGroup]);
        locators.pop_front();
      }
    }
  }

 private:
  CollectionId collection_;
  std::span<const double> query_;
  VectorMetric metric_;
  double query_norm_sq_;
  uint64_t k_;
  std::optional<VectorCandidate> bound_;
  std::array<Bytes, kScoreBlock> values_;
  // The lane-major start of the eight entries at block slots [group, group + 8), when they
  // are consecutive entries of the replayed range that `lanes_` holds.
  const float* lane_major_group(size_t group) const {
    if (!lanes_) return nullptr;
    for (size_t b = 1; b < 8; ++b)
      if (entries_[group + b] != entries_[group] + b) return nullptr;
    return lanes_->group(entries_[group]);
  }

  // One scored candidate: kept when it lies after the bound and among the k best so far.
  void offer(uint64_t sequence, double distance) {
    const VectorCandidate candidate{EntityId{collection_, sequence}, distance};
    if (bound_ && !lies_strictly_after(candidate, *bound_)) return;
    if (!top_.rejects(k_, candidate)) top_.push(k_, candidate);
  }

  std::array<uint64_t, kScoreBlock> sequences_{};
  // The distances of the lane-major group last scored by score_lane_major.
  std::array<double, LaneMajorValues::kGroup> ready_{};
  size_t ready_group_ = SIZE_MAX;
  std::array<size_t, kScoreBlock> entries_{};
  size_t size_ = 0;
  size_t at_ = SIZE_MAX;
  const LaneMajorValues* lanes_ = nullptr;
  TopK top_;
};

// The sidecar pass's leaf visitor; on a replay it tells the scorer each entry's number.
template <class Entry, class LeafEnd, class Replaying>
struct SidecarVisit {
  Entry& on_entry;
  LeafEnd& on_leaf_end;
  Replaying& on_replaying;
  BlockScorer& scorer;
  struct At {
    BlockScorer& scorer;
    void operator=(size_t at) { scorer.at_entry(at); }
  } replay_at{scorer};
  WalkStep entry(Bytes key, Bytes value) { return on_entry(key, value); }
  WalkStep leaf_end() { return on_leaf_end(); }
  void replaying(const ScanRange& range) { on_replaying(range); }
};

// What a replay of a collection's kept sidecar range needs to merge it with one locator list:
// the entries the merge scores, as runs of consecutive entries. Unsound when the merge would
// fail on the range (a key not a canonical nonzero sequence and ordinal with nothing after
// them, a sidecar missing) or a scored entry might fail to score (not sound lane-major): the
// walk's steps then decide.
class SidecarMergeNote final : public RangeNote {
 public:
  struct Run {
    size_t first;
    size_t end;
  };

  SidecarMergeNote(const ScanRange& range, const Key& prefix, const LocatorList& list,
                   const LaneMajorValues& lanes)
      : locators(list.runs()), lane_count(lanes.lanes()) {
    LocatorList left = list;
    for (size_t at = 0; at < range.size(); ++at) {
      const Bytes key = range.key(at);
      size_t position = prefix.size();
      uint64_t sequence = 0, ordinal = 0;
      if (!has_prefix(key, prefix) || !quick_ord_u64(key, position, sequence) ||
          !quick_ord_u64(key, position, ordinal) || sequence == 0 || position != key.size()) {
        is_sound = false;
        break;
      }
      if (left.consumed()) continue;
      const IndexedField field = left.front();
      if (field.sequence < sequence) {
        is_sound = false;
        break;
      }
      if (field.sequence > sequence || field.ordinal != ordinal) continue;
      if (!lanes.sound(at)) {
        is_sound = false;
        break;
      }
      left.pop_front();
      if (!scored.empty() && scored.back().end == at)
        ++scored.back().end;
      else
        scored.push_back({at, at + 1});
    }
    if (!left.consumed()) is_sound = false;
    if (!is_sound) scored.clear();
  }
  // Whether the note answers for `list` merged with its range held lane-major for `lanes`.
  bool answers(const LocatorList& list, size_t lanes) const {
    return lane_count == lanes && locators == list.runs();
  }
  bool sound() const override { return is_sound; }
  uint64_t cost() const override {
    return sizeof(*this) + locators.capacity() * sizeof(LocatorList::Run) +
           scored.capacity() * sizeof(Run);
  }

  std::vector<LocatorList::Run> locators;
  size_t lane_count;
  bool is_sound = true;
  std::vector<Run> scored;
};

// The sidecar pass over a kept range by its note: the walk's steps (reports every 256 keys
// visited, the cap, the scores) a run of scored entries at a time. No scored entry can fail to
// score, so the scoring may come anywhere between the reports.
Result<void> replay_sidecar_merge(const SidecarMergeNote& note, const LaneMajorValues& lanes,
                                  size_t entries, LocatorList& locators, uint64_t cap,
                                  WalkProgress& progress, BlockScorer& scorer) {
  uint64_t scored = 0;
  uint64_t waiting = 0;
  // The entry number at which the walk makes its next report (visited a multiple of 256).
  size_t report_at = kReportEvery - 1;
  auto report_through = [&](size_t at) -> Result<void> {
    for (; report_at <= at; report_at += kReportEvery)
      ZV_TRY(progress.report(1, std::exchange(waiting, 0)));
    return {};
  };
  for (const SidecarMergeNote::Run& run : note.scored) {
    for (size_t at = run.first; at < run.end;) {
      ZV_TRY(report_through(at));
      const size_t stop = std::min(run.end, report_at);
      uint64_t take = stop - at;
      const bool capped = cap - scored < take;
      if (capped) take = cap - scored;
      scorer.score_lane_major(lanes, at, at + take, locators);
      scored += take;
      waiting += take;
      at += take;
      if (capped) {
        ZV_TRY(progress.report(1, std::exchange(waiting, 0)));
        return cap_reached();
      }
    }
  }
  if (entries > 0) ZV_TRY(report_through(entries - 1));
  return progress.report(1, std::exchange(waiting, 0));
}

// The second pass: the collection's sidecars merged with the locator list.
Result<void> score_sidecars(Database& db, const IndexDescriptor& d, LocatorList& locators,
                            uint64_t cap, WalkProgress& progress, BlockScorer& scorer) {
  const Key prefix = collection_key_prefix(kVectorSidecarTag, d.collection);
  uint64_t visited = 0;
  uint64_t scored = 0;
  uint64_t waiting = 0;
  std::optional<Error> failure;
  // Reports and errors come after the block is scored (2): a distance error of an earlier
  // sidecar wins over them. A block that cannot fail waits past a report instead (the
  // candidates are read only after the walk), so that on a replay the blocks stay on whole
  // groups of the range's lane-major values.
  auto report = [&]() -> Result<void> {
    if (!scorer.waiting_cannot_fail()) ZV_TRY(scorer.flush());
    return progress.report(1, std::exchange(waiting, 0));
  };
  auto fail = [&](Error error) -> std::unexpected<Error> {
    if (auto flushed = scorer.flush(); !flushed) return std::unexpected(std::move(flushed).error());
    return std::unexpected(std::move(error));
  };
  // The common sidecar, as `quick` of the locator pass: a key under the prefix that needs no
  // report, is well formed, and is either passed over or scored without filling the block.
  auto quick = [&](Bytes key, Bytes value) {
    if ((visited + 1) % kReportEvery == 0 || !has_prefix(key, prefix)) return false;
    size_t at = prefix.size();
    uint64_t sequence = 0, ordinal = 0;
    if (!quick_ord_u64(key, at, sequence) || !quick_ord_u64(key, at, ordinal) || sequence == 0 ||
        at != key.size())
      return false;
    if (locators.consumed()) return ++visited, true;
    const IndexedField field = locators.front();
    if (field.sequence < sequence) return false;
    if (field.sequence > sequence || field.ordinal != ordinal) return ++visited, true;
    if (scored == cap || scorer.next_add_flushes()) return false;
    ++visited;
    locators.pop_front();
    ++scored;
    ++waiting;
    scorer.add_in_block(sequence, value);
    return true;
  };
  auto visit = [&](Bytes key, Bytes value) {
    if (quick(key, value)) return WalkStep::kContinue;
    return run_walk_step(
        [&]() -> Result<bool> {
          if (!has_prefix(key, prefix)) {
            ZV_TRY(scorer.flush());
            return false;
          }
          if (++visited % kReportEvery == 0) ZV_TRY(report());
          size_t at = prefix.size();
          auto sequence = read_ord_u64(key, at);
          if (!sequence) return fail(std::move(sequence).error());
          auto ordinal = read_ord_u64(key, at);
          if (!ordinal) return fail(std::move(ordinal).error());
          if (*sequence == 0 || at != key.size())
            return fail(Error::corrupt("exact vector sidecar key"));
          if (locators.consumed()) return true;
          const IndexedField field = locators.front();
          if (field.sequence < *sequence)
            return fail(Error::corrupt("indexed vector sidecar is missing"));
          if (field.sequence > *sequence || field.ordinal != *ordinal) return true;
          if (scored == cap) {
            ZV_TRY(report());
            return cap_reached();
          }
          locators.pop_front();
          ++scored;
          ++waiting;
          ZV_TRY(scorer.add(*sequence, value));
          return true;
        },
        failure);
  };
  auto leaf_end = [&] {
    return run_walk_step(
        [&]() -> Result<bool> {
          ZV_TRY(scorer.flush());
          return true;
        },
        failure);
  };
  auto replaying = [&](const ScanRange& range) {
    scorer.replaying(ScanRangeCache::of(db).lane_major(range, d.kind.dimension));
  };
  SidecarVisit merge{visit, leaf_end, replaying, scorer};
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
  ScanRangeCache& cache = ScanRangeCache::of(db);
  const ScanRange* range = ZV_TRY(cache.find(db, prefix, cursor));
  if (!range) {
    ZV_TRY(cursor.walk_vector_scan(merge));
  } else if (const LaneMajorValues* lanes = cache.lane_major(*range, d.kind.dimension)) {
    const auto* note = dynamic_cast<const SidecarMergeNote*>(range->note());
    // The note made now, when the cache could not keep it.
    std::unique_ptr<RangeNote> unkept;
    if (!note || !note->answers(locators, d.kind.dimension)) {
      auto made = std::make_unique<SidecarMergeNote>(*range, prefix, locators, *lanes);
      note = made.get();
      unkept = std::move(made);
      cache.keep_note(*range, unkept);
    }
    if (note->is_sound)
      return replay_sidecar_merge(*note, *lanes, range->size(), locators, cap, progress, scorer);
    range->replay_leaves(merge);
  } else {
    range->replay_leaves(merge);
  }
  scorer.replaying(nullptr);
  if (failure) return std::unexpected(std::move(*failure));
  // Every way out of the walk scored the block while its views were valid.
  ZV_ASSERT(scorer.empty(), "the exact scan scores its block before the walk's views lapse");
  if (!locators.consumed()) return corrupt("indexed vector sidecar is missing");
  return progress.report(1, std::exchange(waiting, 0));
}

}  // namespace

Result<std::vector<VectorCandidate>> exact_vector_scan(Database& db, const IndexDescriptor& d,
                                                       std::span<const float> query,
                                                       VectorMetric metric, double query_norm_sq,
                                                       uint64_t k,
                                                       std::optional<VectorCandidate> bound,
                                                       ExactScanCaps caps, WalkProgress& progress) {
  if (k == 0) return std::vector<VectorCandidate>();
  ZV_TRY(check_exact_vector_descriptor(d));
  const std::vector<double> lanes = widen_lanes(query);
  if (db.poisoned()) return std::unexpected(Error::failed());
  LocatorList locators = ZV_TRY(read_locators(db, d, caps.max_locators, progress));
  BlockScorer scorer(d, lanes, metric, query_norm_sq, k, bound);
  ZV_TRY(score_sidecars(db, d, locators, caps.max_sidecars, progress, scorer));
  return scorer.take_sorted();
}

}  // namespace zorvial::engine
