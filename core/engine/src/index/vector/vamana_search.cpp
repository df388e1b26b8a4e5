#include "core/engine/src/index/vector/vamana_search.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

#include "core/engine/src/index/vector/quantized_shortlist.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

constexpr uint64_t kProgressBatch = 256;

struct ListEntry {
  VamanaCandidate candidate;
  std::vector<VamanaEdge> pruned;
  std::vector<VamanaEdge> pending;
  bool expanded = false;
  bool has_distance = false;
};

class Search {
 public:
  Search(Database& db, IndexId index, const VamanaSearchQuery& query, WalkProgress& progress)
      : db_(db), index_(index), query_(query), progress_(progress) {
    list_.reserve(query.search_list + 1);
  }

  Result<VamanaSearchResult> run() {
    ZV_TRY(visit(query_.entry));
    while (true) {
      auto open = std::ranges::find_if(list_, [](const ListEntry& e) { return !e.expanded; });
      if (open == list_.end()) break;
      open->expanded = true;
      std::vector<VamanaEdge> pruned = std::move(open->pruned);
      std::vector<VamanaEdge> pending = std::move(open->pending);
      for (const VamanaEdge& edge : pruned) ZV_TRY(visit(edge.node));
      for (const VamanaEdge& edge : pending) ZV_TRY(visit(edge.node));
    }
    ZV_TRY(progress_.report(1, ticks_));
    std::ranges::stable_sort(collected_, vamana_candidate_before);
    VamanaSearchResult result;
    result.results.reserve(list_.size());
    for (ListEntry& entry : list_) {
      if (entry.has_distance) result.results.push_back(std::move(entry.candidate));
    }
    result.collected = std::move(collected_);
    result.examined = examined_;
    return result;
  }

 private:
  Result<void> visit(uint64_t node) {
    if (node == query_.exclude || !visited_.insert(node).second) return {};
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
    auto loaded = ZV_TRY(load_vamana_node(db_, index_, query_.dimension, node));
    if (!loaded) return std::unexpected(Error::corrupt("vamana graph neighbour record is missing"));
    std::optional<double> distance = ZV_TRY(score(Bytes(loaded->record)));
    if (distance && collected_.size() < query_.collect_limit)
      collected_.push_back(VamanaCandidate{loaded->record, node, *distance});
    double d = distance.value_or(std::numeric_limits<double>::infinity());
    auto position = std::ranges::partition_point(list_, [&](const ListEntry& e) {
      return e.candidate.distance < d || (e.candidate.distance == d && e.candidate.node < node);
    });
    list_.insert(position, ListEntry{VamanaCandidate{std::move(loaded->record), node, d},
                                     std::move(loaded->pruned), std::move(loaded->pending), false,
                                     distance.has_value()});
    if (list_.size() > query_.search_list) list_.resize(query_.search_list);
    return {};
  }

  // The record was checked when it was loaded.
  Result<std::optional<double>> score(Bytes record) const {
    if (query_.metric == VectorMetric::SquaredL2 && query_.collect_limit != 0) {
      return std::optional<double>(
          quantized_lane_scores(quantized_codes(record), query_.lanes, quantized_scale(record)));
    }
    return score_quantized_entry(record, query_.dimension, query_.lanes, query_.metric,
                                 query_.norm_sq);
  }

  Database& db_;
  IndexId index_;
  const VamanaSearchQuery& query_;
  WalkProgress& progress_;
  std::vector<ListEntry> list_;
  std::unordered_set<uint64_t> visited_;
  std::vector<VamanaCandidate> collected_;
  uint64_t examined_ = 0;
  uint64_t ticks_ = 0;
};

}  // namespace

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

}  // namespace zorvial::engine
