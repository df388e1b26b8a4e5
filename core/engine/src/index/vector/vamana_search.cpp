#include "engine/index/vector/vamana_search.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "kernel/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

constexpr uint64_t kProgressBatch = 256;

// The metric's distance between dequantized codes and the query lanes, each lane code x scale
// with one rounding and every sum sequential in lane order; none for zero codes under Cosine.
std::optional<double> approximate_code_distance(std::span<const int8_t> codes, double scale,
                                                std::span<const double> lanes, VectorMetric metric,
                                                double query_norm_sq) {
  if (codes.size() != lanes.size()) kernel::panic("quantized score lane count");
  double dot = 0.0;
  double norm = 0.0;
  double l2 = 0.0;
  for (size_t lane = 0; lane < codes.size(); ++lane) {
    double x = static_cast<double>(codes[lane]) * scale;
    double difference = x - lanes[lane];
    dot = dot + lanes[lane] * x;
    norm = norm + x * x;
    l2 = l2 + difference * difference;
  }
  double distance = 0.0;
  switch (metric) {
    case VectorMetric::Cosine:
      if (norm == 0.0) return std::nullopt;
      distance = 1.0 - dot / (std::sqrt(query_norm_sq) * std::sqrt(norm));
      break;
    case VectorMetric::SquaredL2:
      distance = l2;
      break;
    case VectorMetric::NegativeDot:
      distance = -dot;
      break;
  }
  return distance == 0.0 ? 0.0 : distance;
}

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
    QuantizedVector quantized = ZV_TRY(decode_vamana_node(Bytes(loaded->record), query_.dimension));
    std::optional<double> distance = score(quantized);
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

  std::optional<double> score(const QuantizedVector& node) const {
    if (query_.metric == VectorMetric::SquaredL2 && query_.collect_limit != 0)
      return quantized_lane_scores(node.codes, query_.lanes, node.scale);
    return approximate_code_distance(node.codes, node.scale, query_.lanes, query_.metric,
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
