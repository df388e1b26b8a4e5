#include "core/engine/src/index/vector/vamana_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "core/engine/src/index/vector/quantized_batch_sums.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_candidate_list.h"
#include "core/engine/src/index/vector/vamana_link_distance.h"
#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

constexpr uint64_t kProgressBatch = 256;
// Pool room taken up front; a larger collect limit grows the pool as it fills.
constexpr uint64_t kPoolReserve = 1024;

// A member of the collected pool: the node, its distance and the distance's totalOrder key,
// and the slot of its record copy.
struct PoolEntry {
  int64_t key = 0;
  uint64_t node = 0;
  double distance = 0;
  size_t slot = 0;
};

// The Vamana candidate order over pool entries.
bool pool_before(const PoolEntry& a, const PoolEntry& b) {
  if (a.key != b.key) return a.key < b.key;
  return a.node < b.node;
}

// The node ids met by one search. Node ids are row sequences, most often dense and small: those
// below kBitmapIds are bits of a bitmap grown to the largest such id met, which a probe reads
// in one access to a few KiB; the others go to open addressing over a power-of-two table, 0
// marking a free slot, grown at half load.
class VisitedSet {
 public:
  static constexpr uint64_t kBitmapIds = uint64_t{1} << 22;

  VisitedSet() : bits_(kInitialWords, 0), slots_(kInitialSlots, 0) {}
  bool contains(uint64_t node) const {
    if (node < kBitmapIds) {
      const size_t word = size_t(node >> 6);
      return word < bits_.size() && (bits_[word] >> (node & 63)) & 1;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = slot_of(node, mask);; at = (at + 1) & mask) {
      if (slots_[at] == node) return true;
      if (slots_[at] == 0) return false;
    }
  }
  // Whether `node` was new.
  bool insert(uint64_t node) {
    if (node < kBitmapIds) {
      const size_t word = size_t(node >> 6);
      if (word >= bits_.size()) bits_.resize(std::bit_ceil(word + 1), 0);
      const uint64_t bit = uint64_t{1} << (node & 63);
      const bool fresh = (bits_[word] & bit) == 0;
      bits_[word] |= bit;
      return fresh;
    }
    if (2 * (size_ + 1) > slots_.size()) grow();
    return place(slots_, node);
  }

 private:
  static constexpr size_t kInitialWords = 256;  // ids below 16384
  static constexpr size_t kInitialSlots = 64;
  static size_t slot_of(uint64_t node, size_t mask) {
    return size_t((node * 0x9E3779B97F4A7C15u) >> 32) & mask;
  }
  bool place(std::vector<uint64_t>& table, uint64_t node) {
    const size_t mask = table.size() - 1;
    for (size_t at = slot_of(node, mask);; at = (at + 1) & mask) {
      if (table[at] == node) return false;
      if (table[at] == 0) {
        table[at] = node;
        ++size_;
        return true;
      }
    }
  }
  void grow() {
    std::vector<uint64_t> bigger(slots_.size() * 2, 0);
    size_ = 0;
    for (uint64_t node : slots_)
      if (node != 0) place(bigger, node);
    slots_ = std::move(bigger);
  }
  std::vector<uint64_t> bits_;
  std::vector<uint64_t> slots_;
  size_t size_ = 0;
};

class Search {
 public:
  Search(Database& db, IndexId index, const VamanaSearchQuery& query, WalkProgress& progress)
      : db_(db),
        index_(index),
        query_(query),
        progress_(progress),
        cache_(VamanaNodeCache::of(db)),
        record_size_(size_t(query.dimension) + kQuantizedHeaderSize),
        list_(size_t(query.search_list)) {
    batch_ids_.reserve(kVamanaMaxEdges);
    batch_records_.resize(kVamanaMaxEdges * copy_stride());
    sources_.reserve(kVamanaMaxEdges);
    codes_.reserve(kVamanaMaxEdges);
    scales_.reserve(kVamanaMaxEdges);
    first_.resize(kVamanaMaxEdges);
    second_.resize(kVamanaMaxEdges);
    roots_.resize(kVamanaMaxEdges);
    distances_.resize(kVamanaMaxEdges);
    has_distance_.resize(kVamanaMaxEdges);
    neighbours_.reserve(kVamanaMaxEdges);
    new_nodes_.reserve(kVamanaMaxEdges);
    const size_t pool_room = size_t(std::min<uint64_t>(query.collect_limit, kPoolReserve));
    pool_.reserve(pool_room);
    pool_records_.reserve(pool_room * record_size_);
    // Under Cosine a node's norm is its lane root, held beside its record in the cache: only
    // the dot products are summed here.
    sums_ =
        query.metric == VectorMetric::Cosine ? QuantizedSums::Dot : quantized_sums_of(query.metric);
    euclidean_ = query.metric == VectorMetric::SquaredL2 && query.collect_limit != 0;
    link_ = query.metric == VectorMetric::Cosine && query.collect_limit != 0;
    query_root_ = std::sqrt(query.norm_sq);
  }

  Result<VamanaSearchResult> run() {
    ZV_TRY(walk());
    VamanaSearchResult result;
    result.collected = collected();
    const std::vector<VamanaCandidateList::Entry> listed = list_.in_order();
    result.results.entries.reserve(listed.size());
    result.results.records.reserve(listed.size() * record_size_);
    for (const VamanaCandidateList::Entry& entry : listed) {
      if (!entry.has_distance) continue;
      const uint8_t* record = ZV_TRY(cache_.held_record(db_, index_, query_.dimension, entry.node));
      if (!record) {
        const CachedVamanaNode* node =
            ZV_TRY(cache_.find(db_, index_, query_.dimension, entry.node));
        if (!node) return missing();
        record = node->record.data();
      }
      result.results.push(entry.node, entry.distance, kernel::Bytes(record, record_size_));
    }
    result.examined = examined_;
    return result;
  }

  // The walk alone, its pool handed over as it was kept: no record is copied again.
  Result<VamanaCollection> run_collect() {
    ZV_TRY(walk());
    std::ranges::sort_heap(pool_, pool_before);
    VamanaCollection out;
    out.record_size = record_size_;
    out.entries.reserve(pool_.size());
    for (const PoolEntry& entry : pool_)
      out.entries.push_back(VamanaCollection::Entry{entry.node, entry.distance, entry.slot});
    out.records = std::move(pool_records_);
    out.examined = examined_;
    return out;
  }

 private:
  // The search itself: every expansion, then the final progress report.
  Result<void> walk() {
    neighbours_.push_back(query_.entry);
    ZV_TRY(visit_all());
    while (const std::optional<uint64_t> open = list_.expand_nearest_open()) {
      const uint64_t expanded = *open;
      // The next open entry is most often the next one expanded: its edges start loading now,
      // and the probes of its neighbours not yet met while this expansion's nodes are scored.
      guess_ = list_.nearest_open();
      if (guess_.node != 0) cache_.prefetch_edges(index_, guess_.node);
      neighbours_.clear();
      auto held = ZV_TRY(cache_.held_edges(db_, index_, query_.dimension, expanded));
      if (!held) {
        const CachedVamanaNode* node = ZV_TRY(cache_.find(db_, index_, query_.dimension, expanded));
        if (!node) return missing();
        held = std::span<const VamanaEdge>(node->edges);
      }
      for (const VamanaEdge& edge : *held) neighbours_.push_back(edge.node);
      ZV_TRY(visit_all());
    }
    return progress_.report(1, ticks_);
  }

  static std::unexpected<Error> missing() {
    return std::unexpected(Error::corrupt("vamana graph neighbour record is missing"));
  }

  // Visits neighbours_ in order: every check, count, report and load first, in the order one
  // visit after another would make them, then the distances of all loaded nodes side by side,
  // then their list insertions in order. The insertions change nothing the earlier steps read,
  // and any error ends the search with nothing kept, so the answer is the one of visiting each
  // node in turn. A held node is scored in place in the cache, its record prefetched as soon as
  // it is found; before a lookup that reads the tree (which may evict entries) the records met
  // so far are copied out.
  Result<void> visit_all() {
    batch_ids_.clear();
    sources_.clear();
    // Most neighbours of a late expansion were met before: only the others are looked up. Each
    // enters the visited set here, before any of them is examined: a node is offered once, and
    // an error ends the search, visited set and all, so no later step sees the difference.
    // The tests take no branch: which neighbours are new follows no pattern a predictor could
    // learn. The excluded node may enter the set: it is never visited either way.
    new_nodes_.resize(neighbours_.size());
    size_t fresh = 0;
    for (uint64_t node : neighbours_) {
      new_nodes_[fresh] = node;
      fresh += size_t(visited_.insert(node) & (node != query_.exclude));
    }
    new_nodes_.resize(fresh);
    for (uint64_t node : new_nodes_) cache_.prefetch(index_, node);
    for (uint64_t node : new_nodes_) {
      if (examined_ == query_.max_examined) {
        // The visits not reported yet go to the progress first, so that a budget the caller
        // derived the cap from refuses them itself.
        ZV_TRY(progress_.report(1, ticks_));
        ticks_ = 0;
        return std::unexpected(
            Error(KernelError::resource_limit("vamana graph max_examined exceeded")));
      }
      ++examined_;
      if (++ticks_ == kProgressBatch) {
        ticks_ = 0;
        ZV_TRY(progress_.report(1, kProgressBatch));
      }
      const uint8_t* record = ZV_TRY(cache_.held_record(db_, index_, query_.dimension, node));
      if (!record) {
        copy_out_sources();
        const CachedVamanaNode* loaded = ZV_TRY(cache_.find(db_, index_, query_.dimension, node));
        if (!loaded) return missing();
        record = loaded->record.data();
      }
      // The record was checked when it was loaded, so it is record_size_ bytes long.
      for (size_t line = 0; line < record_size_; line += 64) __builtin_prefetch(record + line);
      sources_.push_back(record);
      batch_ids_.push_back(node);
    }
    if (batch_ids_.empty()) return {};
    const auto unmet = [&](uint64_t node) { return !visited_.contains(node); };
    if (guess_.node != 0)
      cache_.prefetch_probes(index_, cache_.peek_edges(index_, guess_.node), unmet);
    score_batch();
    // A node of the batch before the guess in list order is expanded next instead: its edges
    // start loading before the insertions, and its neighbours' probes after them.
    size_t lead = batch_ids_.size();
    for (size_t at = 0; at < batch_ids_.size(); ++at)
      if (lead == batch_ids_.size() ||
          VamanaCandidateList::before(distances_[at], batch_ids_[at], distances_[lead],
                                      batch_ids_[lead]))
        lead = at;
    const bool overtaken =
        guess_.node == 0 || VamanaCandidateList::before(distances_[lead], batch_ids_[lead],
                                                        guess_.distance, guess_.node);
    if (overtaken) {
      guess_ = VamanaCandidateList::Entry{batch_ids_[lead], distances_[lead], true};
      cache_.prefetch_edges(index_, guess_.node);
    }
    for (size_t at = 0; at < batch_ids_.size(); ++at) insert(at);
    if (overtaken) {
      cache_.prefetch_probes(index_, cache_.peek_edges(index_, guess_.node), unmet);
    } else if (guess_.node != 0) {
      // By now the probes above have arrived: the records of those nodes start loading too.
      cache_.prefetch_records(index_, cache_.peek_edges(index_, guess_.node), unmet);
    }
    return {};
  }

  // A copied record's room in batch_records_: its lane root, then its bytes, as in the cache.
  size_t copy_stride() const { return VamanaRecordArena::kCompanionSize + record_size_; }

  // Copies the records of this batch that still point into the cache, each with its lane root,
  // into batch_records_.
  void copy_out_sources() {
    for (size_t at = 0; at < sources_.size(); ++at) {
      uint8_t* copy = &batch_records_[at * copy_stride() + VamanaRecordArena::kCompanionSize];
      if (sources_[at] == copy) continue;
      std::memcpy(copy - VamanaRecordArena::kCompanionSize,
                  sources_[at] - VamanaRecordArena::kCompanionSize, copy_stride());
      sources_[at] = copy;
    }
  }

  void score_batch() {
    ZV_ASSERT(query_.lanes.size() == query_.dimension, "quantized score lane count");
    codes_.clear();
    scales_.clear();
    for (const uint8_t* source : sources_) {
      kernel::Bytes record(source, record_size_);
      codes_.push_back(quantized_codes(record).data());
      scales_.push_back(quantized_scale(record));
    }
    if (query_.metric == VectorMetric::Cosine)
      for (size_t at = 0; at < sources_.size(); ++at)
        roots_[at] = VamanaNodeCache::lane_root(sources_[at]);
    const size_t n = batch_ids_.size();
    quantized_batch_sums(sums_, codes_, scales_, query_.lanes, std::span(first_.data(), n),
                         std::span(second_.data(), n));
    for (size_t at = 0; at < n; ++at) {
      const std::optional<double> distance = distance_of(at);
      distances_[at] = distance.value_or(std::numeric_limits<double>::infinity());
      has_distance_[at] = distance.has_value();
    }
  }

  // The distance of batch member `at` from its sums, as the one-record scorers finish it.
  std::optional<double> distance_of(size_t at) const {
    double result = first_[at];
    if (link_) return vamana_link_distance_of_dot(first_[at], query_root_, roots_[at]);
    if (euclidean_) {
      result = std::sqrt(result);
    } else if (query_.metric == VectorMetric::Cosine) {
      // The root is 0 exactly when the sum of squares is.
      if (roots_[at] == 0.0) return std::nullopt;
      result = 1.0 - first_[at] / (query_root_ * roots_[at]);
    } else if (query_.metric == VectorMetric::NegativeDot) {
      result = -first_[at];
    }
    return result == 0.0 ? 0.0 : result;
  }

  // Offers a scored node to the pool. A node that cannot enter a full pool is passed over
  // before its record is copied; one that enters a full pool takes the evicted entry's slot.
  void collect(uint64_t node, double distance, const uint8_t* record) {
    if (query_.collect_limit == 0) return;
    const PoolEntry entry{total_order_key(distance), node, distance, pool_.size()};
    if (pool_.size() < query_.collect_limit) {
      pool_records_.resize((entry.slot + 1) * record_size_);
      std::memcpy(&pool_records_[entry.slot * record_size_], record, record_size_);
      pool_.push_back(entry);
      std::ranges::push_heap(pool_, pool_before);
      return;
    }
    if (!pool_before(entry, pool_.front())) return;
    std::ranges::pop_heap(pool_, pool_before);
    const size_t slot = pool_.back().slot;
    std::memcpy(&pool_records_[slot * record_size_], record, record_size_);
    pool_.back() = PoolEntry{entry.key, node, distance, slot};
    std::ranges::push_heap(pool_, pool_before);
  }

  // The pool as candidates, nearest first. Node ids are unique within a search, so the order
  // is total and any sort gives the stable sort's answer.
  std::vector<VamanaCandidate> collected() {
    std::ranges::sort_heap(pool_, pool_before);
    std::vector<VamanaCandidate> out;
    out.reserve(pool_.size());
    for (const PoolEntry& entry : pool_) {
      const uint8_t* record = &pool_records_[entry.slot * record_size_];
      out.push_back(VamanaCandidate{std::vector<uint8_t>(record, record + record_size_), entry.node,
                                    entry.distance});
    }
    return out;
  }

  void insert(size_t at) {
    const uint64_t node = batch_ids_[at];
    if (has_distance_[at]) collect(node, distances_[at], sources_[at]);
    list_.offer(node, distances_[at], has_distance_[at]);
  }

  Database& db_;
  IndexId index_;
  const VamanaSearchQuery& query_;
  WalkProgress& progress_;
  VamanaNodeCache& cache_;
  size_t record_size_;
  QuantizedSums sums_ = QuantizedSums::SquaredDifference;
  bool euclidean_ = false;
  bool link_ = false;      // Cosine with a collect limit: the link distance
  double query_root_ = 0;  // sqrt(norm_sq), the same bits each node's distance would take
  VamanaCandidateList list_;
  VisitedSet visited_;
  // The nearest collect_limit scored nodes so far: a max-heap under the candidate order (its
  // front the farthest kept), each entry's record in its slot of pool_records_.
  std::vector<PoolEntry> pool_;
  std::vector<uint8_t> pool_records_;
  std::vector<uint64_t> neighbours_;
  std::vector<uint64_t> new_nodes_;
  std::vector<uint64_t> batch_ids_;
  std::vector<uint8_t> batch_records_;
  // Where each batch member's record lies: in the cache, or its copy in batch_records_.
  std::vector<const uint8_t*> sources_;
  std::vector<const int8_t*> codes_;
  std::vector<double> scales_;
  std::vector<double> first_;
  std::vector<double> second_;
  std::vector<double> roots_;  // Cosine: each batch member's lane root
  // Each batch member's distance (+inf without one) and whether it has one.
  std::vector<double> distances_;
  std::vector<uint8_t> has_distance_;
  VamanaCandidateList::Entry guess_;  // the entry most likely expanded next, node 0 for none
  uint64_t examined_ = 0;
  uint64_t ticks_ = 0;
};

}  // namespace

void VamanaResults::push(uint64_t node, double distance, kernel::Bytes record) {
  ZV_ASSERT(entries.empty() || record.size() == record_size, "vamana results share a length");
  record_size = record.size();
  entries.push_back(Entry{node, distance});
  records.insert(records.end(), record.begin(), record.end());
}

bool vamana_candidate_before(const VamanaCandidate& a, const VamanaCandidate& b) {
  int64_t a_key = total_order_key(a.distance);
  int64_t b_key = total_order_key(b.distance);
  if (a_key != b_key) return a_key < b_key;
  return a.node < b.node;
}

Result<VamanaSearchResult> vamana_search(Database& db, IndexId index,
                                         const VamanaSearchQuery& query, WalkProgress& progress) {
  return Search(db, index, query, progress).run();
}

Result<VamanaCollection> vamana_collect(Database& db, IndexId index, const VamanaSearchQuery& query,
                                        WalkProgress& progress) {
  return Search(db, index, query, progress).run_collect();
}

}  // namespace zorvial::engine
