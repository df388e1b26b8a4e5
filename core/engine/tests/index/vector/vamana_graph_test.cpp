// The Vamana graph's search, insert with robust prune and entry selection, and remove with
// repair: the Part's cases over handmade and grown graphs, and a random model of inserts and
// removes whose graph invariants are checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/index/vector/vamana_insert.h"
#include "core/engine/src/index/vector/vamana_remove.h"
#include "core/engine/src/index/vector/vamana_search.h"
#include "core/engine/tests/support/vamana_test_util.h"

namespace zorvial::engine {
namespace vamana_graph_test {

using testing::Buf;
using testing::corrupt;
using testing::edge_to;
using testing::node_record;
using testing::ok;

constexpr IndexId kIndex{5};
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Records every report and never stops the walk.
class RecordedProgress final : public WalkProgress {
 public:
  Result<void> report(uint8_t kind, uint64_t amount) override {
    reports.emplace_back(kind, amount);
    return {};
  }
  std::vector<std::pair<uint8_t, uint64_t>> reports;
};

// The link distance between two node records, as a prune, a repair or the entry choice take
// it and store it: the Euclidean distance between their unit vectors.
float record_distance(const Buf& a, const Buf& b, uint64_t dimension) {
  const std::vector<double> from = testing::unit_lanes_of(a, dimension),
                            to = testing::unit_lanes_of(b, dimension);
  double sum = 0.0;
  for (size_t lane = 0; lane < from.size(); ++lane)
    sum = sum + (from[lane] - to[lane]) * (from[lane] - to[lane]);
  return static_cast<float>(std::sqrt(sum));
}

// The link distance as an insert's walk scores a node from the new node's lanes: sqrt(2 x
// (1 - dot / (root x root))), from the sequential sums of the dequantized lanes.
float walked_distance(const Buf& from, const Buf& to, uint64_t dimension) {
  QuantizedVector a = checked_vamana_node(kernel::Bytes(from), dimension);
  QuantizedVector b = checked_vamana_node(kernel::Bytes(to), dimension);
  const DequantizedVector x = dequantize(a.codes, a.scale), y = dequantize(b.codes, b.scale);
  double dot = 0.0;
  for (size_t lane = 0; lane < x.lanes.size(); ++lane) dot = dot + x.lanes[lane] * y.lanes[lane];
  const double cosine = 1.0 - dot / (std::sqrt(x.norm_sq) * std::sqrt(y.norm_sq));
  return static_cast<float>(cosine > 0.0 ? std::sqrt(2.0 * cosine) : 0.0);
}

class VamanaGraph : public testing::VamanaFixture {
 protected:
  void insert(uint64_t id, const std::vector<float>& lanes) {
    records_[id] = node_record(lanes);
    auto done = vamana_insert(db(), descriptor_, id, records_[id]);
    ASSERT_TRUE(done) << "insert " << id << ": " << done.error().display();
  }

  void erase(uint64_t id) {
    auto done = vamana_remove(db(), descriptor_, id);
    ASSERT_TRUE(done) << "remove " << id << ": " << done.error().display();
    records_.erase(id);
  }

  // Raw records: node `id` with `lanes` and the given neighbours (distances from the records
  // already put, or 1.0 for a neighbour without one).
  void put_node(uint64_t id, const std::vector<float>& lanes, const std::vector<uint64_t>& pruned,
                const std::vector<uint64_t>& pending = {}) {
    place(id, lanes);
    link(id, pruned, pending);
  }
  void place(uint64_t id, const std::vector<float>& lanes) {
    records_[id] = node_record(lanes);
    put(vamana_node_key(kIndex, id), records_[id]);
  }
  void link(uint64_t id, const std::vector<uint64_t>& pruned,
            const std::vector<uint64_t>& pending = {}) {
    put(vamana_adjacency_key(kIndex, id),
        encode_vamana_adjacency(edges(id, pruned), edges(id, pending)));
  }
  float distance(uint64_t a, uint64_t b) {
    return record_distance(records_[a], records_[b], dimension_);
  }

  std::vector<VamanaEdge> edges(uint64_t from, const std::vector<uint64_t>& ids) {
    std::vector<VamanaEdge> out;
    for (uint64_t id : ids) {
      float d =
          records_.contains(id) ? record_distance(records_[from], records_[id], dimension_) : 1.0f;
      out.push_back({id, d});
    }
    return out;
  }

  VamanaSearchResult search(const std::vector<double>& lanes, VectorMetric metric, uint64_t entry,
                            uint64_t search_list, uint64_t collect = 0, uint64_t exclude = 0,
                            uint64_t max_examined = kU64Max) {
    VamanaSearchQuery query;
    query.dimension = dimension_;
    query.lanes = lanes;
    query.norm_sq = squared_norm(lanes);
    query.metric = metric;
    query.entry = entry;
    query.search_list = search_list;
    query.exclude = exclude;
    query.max_examined = max_examined;
    query.collect_limit = collect;
    return ok(vamana_search(db(), kIndex, query, progress_));
  }

  // vamana_collect over the query search() would make, with the progress it reported.
  std::pair<VamanaCollection, std::vector<std::pair<uint8_t, uint64_t>>> collect(
      const std::vector<double>& lanes, uint64_t entry, uint64_t search_list, uint64_t limit,
      uint64_t exclude) {
    VamanaSearchQuery query;
    query.dimension = dimension_;
    query.lanes = lanes;
    query.norm_sq = squared_norm(lanes);
    query.metric = VectorMetric::SquaredL2;
    query.entry = entry;
    query.search_list = search_list;
    query.exclude = exclude;
    query.collect_limit = limit;
    RecordedProgress progress;
    VamanaCollection found = ok(vamana_collect(db(), kIndex, query, progress));
    return {std::move(found), progress.reports};
  }

  std::vector<uint64_t> ids_of(const std::vector<VamanaCandidate>& list) {
    std::vector<uint64_t> ids;
    for (const VamanaCandidate& c : list) ids.push_back(c.node);
    return ids;
  }
  std::vector<uint64_t> ids_of(const VamanaResults& results) {
    std::vector<uint64_t> ids;
    for (const VamanaResults::Entry& e : results.entries) ids.push_back(e.node);
    return ids;
  }

  void check() { expect_graph(dimension_); }

  uint64_t dimension_ = 2;
  IndexDescriptor descriptor_ = testing::vamana_descriptor(2);
  std::map<uint64_t, Buf> records_;
  RecordedProgress progress_;
};

TEST_F(VamanaGraph, FirstInsertWritesNodeEmptyAdjacencyAndHeader) {
  insert(3, {1, 2});
  EXPECT_EQ(ok(vamana_get(db(), vamana_node_key(kIndex, 3))), std::optional<Buf>(records_[3]));
  EXPECT_EQ(ok(vamana_get(db(), vamana_adjacency_key(kIndex, 3))),
            std::optional<Buf>(Buf{0, 0, 0, 0}));
  EXPECT_EQ(header(), (VamanaGraphHeader{3, 1, 1}));
}

TEST_F(VamanaGraph, SecondInsertLinksBothWays) {
  insert(3, {1, 2});
  insert(8, {2, 2});
  VamanaNode first = node(3, 2);
  VamanaNode second = node(8, 2);
  float d = walked_distance(records_[8], records_[3], 2);
  EXPECT_EQ(second.pruned, (std::vector<VamanaEdge>{{3, d}}));
  EXPECT_TRUE(second.pending.empty());
  EXPECT_TRUE(first.pruned.empty());
  EXPECT_EQ(first.pending, (std::vector<VamanaEdge>{{8, d}}));
  EXPECT_EQ(header(), (VamanaGraphHeader{3, 2, 1}));
}

TEST_F(VamanaGraph, InsertRefusesBadDescriptorsAndRecordsBeforeWriting) {
  IndexDescriptor exact = descriptor_;
  exact.family = IndexFamily::ExactVector;
  IndexDescriptor text_kind = descriptor_;
  text_kind.kind = Kind{Kind::Text};
  EXPECT_TRUE(corrupt(vamana_insert(db(), exact, 1, node_record({1, 2})),
                      "vamana graph descriptor family/kind"));
  EXPECT_TRUE(corrupt(vamana_insert(db(), text_kind, 1, node_record({1, 2})),
                      "vamana graph descriptor family/kind"));
  EXPECT_TRUE(corrupt(vamana_remove(db(), exact, 1), "vamana graph descriptor family/kind"));
  Buf long_record = node_record({1, 2});
  long_record.push_back(0);
  EXPECT_TRUE(corrupt(vamana_insert(db(), descriptor_, 1, long_record), "vamana node head length"));
  EXPECT_TRUE(node_ids().empty());
  EXPECT_FALSE(has(vamana_node_key(kIndex, 0)));
}

TEST(VamanaPrune, KeepsTheDiverseNeighbours) {
  // By direction: B lies about 0.1 from A, D (fifty times as long as A) 0 from it, C about
  // 1.41 from it. The kept A drops B (1.2 x 0.1 <= 0.2) and D whatever their norms; C stays.
  Buf a = node_record({1.0f, 0.0f});
  Buf b = node_record({1.0f, 0.1f});
  Buf d = node_record({50.0f, 0.0f});
  Buf c = node_record({0.0f, 1.0f});
  std::vector<VamanaEdge> kept =
      robust_prune({{a, 1, 0.1}, {b, 2, 0.2}, {d, 4, 0.3}, {c, 3, 1.5}}, 2);
  EXPECT_EQ(kept, (std::vector<VamanaEdge>{{1, 0.1f}, {3, 1.5f}}));
}

TEST(VamanaPrune, NeverMoreThan48Edges) {
  // 200 distinct directions over half a circle, every candidate at distance 0: none drops
  // another, and the list stops at 48.
  std::vector<VamanaCandidate> candidates;
  for (uint64_t id = 1; id <= 200; ++id) {
    const double angle = 0.015 * double(id);
    candidates.push_back({node_record({float(std::cos(angle)), float(std::sin(angle))}), id, 0.0});
  }
  EXPECT_EQ(robust_prune(std::move(candidates), 2).size(), 48u);
}

TEST_F(VamanaGraph, SearchOverAHandmadeGraph) {
  // A path 1 - 2 - 3 - 4 on a line, and 5 with zero codes beside 1.
  put_node(1, {1, 0}, {2, 5});
  put_node(2, {2, 0}, {1, 3});
  put_node(3, {3, 0}, {2, 4});
  put_node(4, {4, 0}, {3});
  put_node(5, {0, 0}, {1});
  VamanaSearchResult found = search({3.9, 0}, VectorMetric::SquaredL2, 1, 10);
  EXPECT_EQ(ids_of(found.results), (std::vector<uint64_t>{4, 3, 2, 1, 5}));
  EXPECT_EQ(found.examined, 5u);
  EXPECT_TRUE(found.collected.empty());
  EXPECT_EQ(progress_.reports, (std::vector<std::pair<uint8_t, uint64_t>>{{1, 5}}));

  // A list of 1 expands only what stays nearest; every offered node is still examined.
  found = search({3.9, 0}, VectorMetric::SquaredL2, 1, 1);
  EXPECT_EQ(ids_of(found.results), (std::vector<uint64_t>{4}));

  // Excluded nodes are never loaded: 3 cuts the path.
  found = search({3.9, 0}, VectorMetric::SquaredL2, 1, 10, 0, 3);
  EXPECT_EQ(ids_of(found.results), (std::vector<uint64_t>{2, 1, 5}));

  // Under Cosine the zero node has no distance and is left out; it is still examined.
  found = search({1, 0}, VectorMetric::Cosine, 5, 10, 0);
  EXPECT_EQ(found.examined, 5u);
  EXPECT_EQ(std::ranges::count(ids_of(found.results), 5u), 0);

  // Distances: sums of squares without a collect limit, Euclidean with one; 2 and 5 tie at
  // sqrt(2) and come in node order.
  found = search({1, 1}, VectorMetric::SquaredL2, 4, 10, 0);
  EXPECT_EQ(found.results.entries.back().distance, 10.0);  // node 4: 3^2 + 1^2
  found = search({1, 1}, VectorMetric::SquaredL2, 4, 10, 10);
  EXPECT_EQ(found.results.entries.back().distance, std::sqrt(10.0));
  EXPECT_EQ(ids_of(found.collected), (std::vector<uint64_t>{1, 2, 5, 3, 4}));
  // A pool of 2 keeps the two nearest, met last from entry 4; the tie at sqrt(2) goes to 2.
  found = search({1, 1}, VectorMetric::SquaredL2, 4, 10, 2);
  EXPECT_EQ(ids_of(found.collected), (std::vector<uint64_t>{1, 2}));
}

// The insert's search keeps the nearest collect_limit of the nodes it scores, not the first
// ones it meets. The scored set is taken from a search whose pool holds everything (the pool
// does not steer the walk), and the expected pool is found by scoring that set by brute force.
TEST_F(VamanaGraph, InsertSearchCollectsTheNearestScoredNodes) {
  dimension_ = 4;
  descriptor_ = testing::vamana_descriptor(4);
  std::mt19937_64 random(61);
  std::normal_distribution<float> lane(0.0f, 1.0f);
  auto random_lanes = [&] {
    const float centre = float(random() % 5);
    std::vector<float> lanes(dimension_);
    for (float& value : lanes) value = centre + lane(random);
    return lanes;
  };
  for (uint64_t id = 1; id <= 400; ++id) insert(id, random_lanes());
  const uint64_t entry = header().entry;
  for (int round = 0; round < 20; ++round) {
    std::vector<float> raw = random_lanes();
    std::vector<double> lanes(raw.begin(), raw.end());
    const uint64_t search_list = round % 2 == 0 ? 100 : 8;
    const uint64_t exclude = round % 3 == 0 ? 0 : 1 + random() % 400;
    const VamanaSearchResult all =
        search(lanes, VectorMetric::SquaredL2, entry, search_list, kU64Max, exclude);
    ASSERT_EQ(all.collected.size(), all.examined);
    std::vector<std::pair<double, uint64_t>> scored;
    for (const VamanaCandidate& candidate : all.collected) {
      const Buf& record = records_[candidate.node];
      const double d = quantized_lane_scores(quantized_codes(kernel::Bytes(record)), lanes,
                                             quantized_scale(kernel::Bytes(record)));
      scored.emplace_back(d == 0.0 ? 0.0 : d, candidate.node);
    }
    std::ranges::sort(scored);
    for (uint64_t limit : {1, 7, 50, 200}) {
      const VamanaSearchResult pooled =
          search(lanes, VectorMetric::SquaredL2, entry, search_list, limit, exclude);
      const size_t kept = std::min<size_t>(limit, scored.size());
      std::vector<std::pair<double, uint64_t>> expected(scored.begin(), scored.begin() + kept);
      std::vector<std::pair<double, uint64_t>> got;
      for (const VamanaCandidate& candidate : pooled.collected) {
        got.emplace_back(candidate.distance, candidate.node);
        EXPECT_EQ(candidate.record, records_[candidate.node]);
      }
      EXPECT_EQ(got, expected) << "round " << round << " limit " << limit;
      // The insert's walk: the same pool, records and count, and the same progress.
      const auto before = progress_.reports.size();
      const VamanaSearchResult again =
          search(lanes, VectorMetric::SquaredL2, entry, search_list, limit, exclude);
      const std::vector<std::pair<uint8_t, uint64_t>> searched(
          progress_.reports.begin() + std::ptrdiff_t(before), progress_.reports.end());
      auto [walked, reports] = collect(lanes, entry, search_list, limit, exclude);
      EXPECT_EQ(reports, searched);
      EXPECT_EQ(walked.examined, again.examined);
      ASSERT_EQ(walked.entries.size(), again.collected.size());
      for (size_t at = 0; at < walked.entries.size(); ++at) {
        const VamanaCollection::Entry& e = walked.entries[at];
        EXPECT_EQ(e.node, again.collected[at].node);
        EXPECT_EQ(std::bit_cast<uint64_t>(e.distance),
                  std::bit_cast<uint64_t>(again.collected[at].distance));
        EXPECT_EQ(Buf(walked.record(e), walked.record(e) + walked.record_size), records_[e.node]);
      }
    }
  }
}

// The graph inserts build over Gaussian vectors: the edges of a node hold most of its true
// nearest nodes. Pruning the first nodes each insert's search meets, not the nearest it
// scores, fills the lists with nodes near the entry point: the share falls to about 0.65 here
// (0.08 at 100,000 vectors), against about 0.8.
TEST_F(VamanaGraph, InsertedNeighboursHoldMostTrueNearestNodes) {
  constexpr uint64_t kNodes = 1000;
  constexpr size_t kNearest = 10;
  dimension_ = 32;
  descriptor_ = testing::vamana_descriptor(32);
  std::mt19937_64 random(5);
  std::normal_distribution<float> lane(0.0f, 1.0f);
  std::vector<std::vector<double>> stored(kNodes + 1);
  for (uint64_t id = 1; id <= kNodes; ++id) {
    std::vector<float> lanes(dimension_);
    for (float& value : lanes) value = lane(random);
    insert(id, lanes);
    QuantizedVector codes = checked_vamana_node(kernel::Bytes(records_[id]), dimension_);
    stored[id] = dequantize(codes.codes, codes.scale).lanes;
    // Each insert touches about fifty adjacency records: commit before the log allowance.
    if (id % 25 == 0) {
      ASSERT_TRUE(flush_allocators(db()));
    }
  }
  size_t held = 0;
  size_t rows = 0;
  for (uint64_t id = 3; id <= kNodes; id += 10, ++rows) {
    // The graph links by direction: the true nearest nodes by cosine distance.
    std::vector<std::pair<double, uint64_t>> by_distance;
    for (uint64_t other = 1; other <= kNodes; ++other) {
      if (other == id) continue;
      double dot = 0, own = 0, their = 0;
      for (size_t at = 0; at < dimension_; ++at) {
        dot += stored[id][at] * stored[other][at];
        own += stored[id][at] * stored[id][at];
        their += stored[other][at] * stored[other][at];
      }
      by_distance.emplace_back(1.0 - dot / std::sqrt(own * their), other);
    }
    std::ranges::partial_sort(by_distance, by_distance.begin() + kNearest);
    const VamanaNode n = node(id, dimension_);
    for (size_t rank = 0; rank < kNearest; ++rank)
      held += edge_to(n, by_distance[rank].second) != nullptr;
  }
  EXPECT_GT(double(held) / double(rows * kNearest), 0.72);
  check();
}

// The search against its definition kept here: a list sorted by binary-search insertion and cut
// to the bound, expanded from its first open entry, every node loaded from the tree and scored
// by sequential sums of its dequantized lanes. Over a grown graph, for each metric and list
// bound, the results (nodes, order, distance bits) and the examined count are the same.
TEST_F(VamanaGraph, SearchAnswersAsTheSortedListDefinition) {
  dimension_ = 8;
  descriptor_ = testing::vamana_descriptor(8);
  std::mt19937 random(17);
  std::normal_distribution<float> lane(0, 1);
  auto lanes_of = [&]() {
    std::vector<float> lanes(dimension_);
    for (float& value : lanes) value = lane(random);
    return lanes;
  };
  for (uint64_t id = 1; id <= 400; ++id) insert(id, lanes_of());
  const VamanaGraphHeader header = ok(read_vamana_header(db(), kIndex));

  struct Listed {
    uint64_t node = 0;
    double distance = 0;
    bool expanded = false;
    bool has_distance = false;
  };
  auto reference = [&](const std::vector<double>& query, VectorMetric metric, uint64_t bound) {
    std::vector<Listed> list;
    std::set<uint64_t> visited;
    uint64_t examined = 0;
    double query_norm = 0.0;
    for (double value : query) query_norm = query_norm + value * value;
    auto visit = [&](uint64_t id) {
      if (!visited.insert(id).second) return;
      ++examined;
      auto node = ok(load_vamana_node(db(), kIndex, dimension_, id));
      EXPECT_TRUE(node.has_value());
      QuantizedVector codes = checked_vamana_node(kernel::Bytes(node->record), dimension_);
      double first = 0.0, second = 0.0;
      for (size_t at = 0; at < dimension_; ++at) {
        const double x = double(codes.codes[at]) * codes.scale;
        if (metric == VectorMetric::SquaredL2) {
          const double difference = x - query[at];
          first = first + difference * difference;
        } else {
          first = first + query[at] * x;
          second = second + x * x;
        }
      }
      bool has_distance = true;
      double d = first;
      if (metric == VectorMetric::NegativeDot) d = -first;
      if (metric == VectorMetric::Cosine) {
        has_distance = second != 0.0;
        d = has_distance ? 1.0 - first / (std::sqrt(query_norm) * std::sqrt(second))
                         : std::numeric_limits<double>::infinity();
      }
      if (d == 0.0) d = 0.0;
      auto position = std::ranges::partition_point(list, [&](const Listed& e) {
        return e.distance < d || (e.distance == d && e.node < id);
      });
      list.insert(position, Listed{id, d, false, has_distance});
      if (list.size() > bound) list.pop_back();
    };
    visit(header.entry);
    while (true) {
      auto open = std::ranges::find_if(list, [](const Listed& e) { return !e.expanded; });
      if (open == list.end()) break;
      open->expanded = true;
      const uint64_t id = open->node;
      auto node = ok(load_vamana_node(db(), kIndex, dimension_, id));
      for (const auto* edges : {&node->pruned, &node->pending})
        for (const VamanaEdge& edge : *edges) visit(edge.node);
    }
    std::erase_if(list, [](const Listed& e) { return !e.has_distance; });
    return std::pair{list, examined};
  };

  for (VectorMetric metric :
       {VectorMetric::SquaredL2, VectorMetric::Cosine, VectorMetric::NegativeDot}) {
    for (uint64_t bound : {1, 5, 16, 40, 100}) {
      for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(::testing::Message()
                     << "metric " << int(metric) << " bound " << bound << " round " << round);
        const std::vector<float> drawn = lanes_of();
        const std::vector<double> query(drawn.begin(), drawn.end());
        const VamanaSearchResult found = search(query, metric, header.entry, bound);
        const auto [want, examined] = reference(query, metric, bound);
        EXPECT_EQ(found.examined, examined);
        ASSERT_EQ(found.results.size(), want.size());
        for (size_t at = 0; at < want.size(); ++at) {
          EXPECT_EQ(found.results.entries[at].node, want[at].node) << at;
          EXPECT_EQ(std::bit_cast<uint64_t>(found.results.entries[at].distance),
                    std::bit_cast<uint64_t>(want[at].distance))
              << at;
        }
      }
    }
  }
}

TEST_F(VamanaGraph, SearchLimitsAndMissingNeighbours) {
  put_node(1, {1, 0}, {2, 3});
  put_node(2, {2, 0}, {1});
  VamanaSearchQuery query;
  std::vector<double> lanes = {1, 0};
  query.dimension = 2;
  query.lanes = lanes;
  query.entry = 1;
  query.max_examined = 0;
  auto refused = vamana_search(db(), kIndex, query, progress_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::Kernel);
  EXPECT_EQ(refused.error().kernel().kind(), KernelError::Kind::ResourceLimit);
  EXPECT_NE(refused.error().display().find("vamana graph max_examined exceeded"),
            std::string::npos);
  // 1 and 2 are examined; 3 is refused before it is found missing, once the two are reported.
  query.max_examined = 2;
  progress_.reports.clear();
  auto capped = vamana_search(db(), kIndex, query, progress_);
  ASSERT_FALSE(capped);
  ASSERT_EQ(capped.error().kind(), Error::Kind::Kernel);
  EXPECT_EQ(capped.error().kernel().kind(), KernelError::Kind::ResourceLimit);
  EXPECT_EQ(progress_.reports, (std::vector<std::pair<uint8_t, uint64_t>>{{1, 2}}));
  query.max_examined = 3;
  EXPECT_TRUE(corrupt(vamana_search(db(), kIndex, query, progress_),
                      "vamana graph neighbour record is missing"));
  query.entry = 9;
  query.max_examined = kU64Max;
  EXPECT_TRUE(corrupt(vamana_search(db(), kIndex, query, progress_),
                      "vamana graph neighbour record is missing"));
}

TEST_F(VamanaGraph, SearchReportsEvery256ExaminedNodes) {
  for (uint64_t id = 1; id <= 256; ++id) insert(id, {float(id % 16), float(id / 16)});
  progress_.reports.clear();
  VamanaSearchResult found = search({3, 3}, VectorMetric::SquaredL2, header().entry, 1000);
  EXPECT_EQ(found.examined, 256u);
  EXPECT_EQ(progress_.reports, (std::vector<std::pair<uint8_t, uint64_t>>{{1, 256}, {1, 0}}));
  check();
}

TEST_F(VamanaGraph, OneNodeGraphAnswersItself) {
  insert(4, {1, 1});
  VamanaSearchResult found = search({0, 0}, VectorMetric::NegativeDot, 4, 10);
  EXPECT_EQ(ids_of(found.results), (std::vector<uint64_t>{4}));
  EXPECT_EQ(progress_.reports, (std::vector<std::pair<uint8_t, uint64_t>>{{1, 1}}));
}

TEST_F(VamanaGraph, OverflowingNeighbourIsPrunedAgain) {
  // Hub 100 along (1, 0) lists 96 nodes of directions around it, each listing the hub back;
  // node 200 has the hub's direction (at half its length), so the hub is its nearest node.
  std::mt19937_64 random(7);
  std::normal_distribution<float> angle(0.0f, 0.4f);
  std::uniform_real_distribution<float> length(1.0f, 20.0f);
  put_node(100, {10, 0}, {});
  std::vector<uint64_t> ring;
  for (uint64_t id = 1; id <= 96; ++id) {
    // At least 0.05 off the hub's direction, so that the hub alone is 200's nearest node.
    float a = angle(random);
    a += std::copysign(0.05f, a);
    const float l = length(random);
    put_node(id, {l * std::cos(a), l * std::sin(a)}, {100});
    ring.push_back(id);
  }
  put_node(100, {10, 0}, std::vector<uint64_t>(ring.begin(), ring.begin() + 48),
           std::vector<uint64_t>(ring.begin() + 48, ring.end()));
  ASSERT_TRUE(write_vamana_header(db(), kIndex, {100, 97, 97}));
  check();

  insert(200, {5.0f, 0.0f});
  VamanaNode hub = node(100, 2);
  EXPECT_LE(hub.pruned.size(), 48u);
  EXPECT_TRUE(hub.pending.empty());
  EXPECT_TRUE(edge_to(node(200, 2), 100));
  check();
}

TEST_F(VamanaGraph, EntrySelectionAtTheWatermark) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<float> lane(-10.0f, 10.0f);
  for (uint64_t id = 1; id <= 130; ++id) {
    insert(id, {lane(random), lane(random)});
    uint64_t expected = id < 64 ? 1 : id < 128 ? 64 : 128;
    EXPECT_EQ(header().watermark, expected) << id;
  }
  check();
  // After 64 nodes, removing another node than the entry point keeps watermark <= count.
  uint64_t entry = header().entry;
  for (uint64_t id = 1; id <= 130 && node_ids().size() > 63; ++id) {
    if (id != entry) erase(id);
  }
  EXPECT_EQ(header(), (VamanaGraphHeader{entry, 63, 63}));
  EXPECT_TRUE(read_vamana_header(db(), kIndex));
  check();
}

TEST_F(VamanaGraph, EntrySelectionTakesTheSampledMedoid) {
  // Directions on a circle, each vector of its own length: ids 1..5 sample 1..4 (the largest
  // id is never a target) at angles 0, 0.1, 0.2 and 2.5, whose medoid by link distance is 2;
  // ids 10..50 at 0, 0.1, ..., 0.4 sample all five, and the middle one, 30, is the medoid.
  const std::vector<double> angles = {0.0, 0.1, 0.2, 2.5, 1.0};
  auto at = [](double angle, float length) {
    return std::vector<float>{float(length * std::cos(angle)), float(length * std::sin(angle))};
  };
  for (uint64_t id = 1; id <= 5; ++id) put_node(id, at(angles[id - 1], float(id * id)), {});
  EXPECT_EQ(ok(select_vamana_entry(db(), kIndex, 2)), std::optional<uint64_t>(2));
  for (uint64_t id = 10; id <= 50; id += 10)
    put_node(id, at(0.1 * double(id / 10 - 1), float(60 - id)), {});
  IndexDescriptor other = testing::vamana_descriptor(2, IndexId{6});
  for (uint64_t id = 10; id <= 50; id += 10) {
    put(vamana_node_key(IndexId{6}, id), records_[id]);
    put(vamana_adjacency_key(IndexId{6}, id), Buf{0, 0, 0, 0});
  }
  EXPECT_EQ(ok(select_vamana_entry(db(), IndexId{6}, 2)), std::optional<uint64_t>(30));
  EXPECT_EQ(ok(select_vamana_entry(db(), IndexId{7}, 2)), std::optional<uint64_t>());
  put(Buf{0x7D, 0x81, 0x06, 0x81, 0x3C, 0x00}, Buf{});
  EXPECT_TRUE(corrupt(select_vamana_entry(db(), IndexId{6}, 2), "vamana node key"));
}

TEST_F(VamanaGraph, RemoveOfAbsentAndOfTheOnlyNode) {
  erase(4);
  EXPECT_FALSE(has(vamana_node_key(kIndex, 0)));
  EXPECT_FALSE(db().store().pending());
  insert(4, {1, 1});
  erase(9);
  EXPECT_EQ(header(), (VamanaGraphHeader{4, 1, 1}));
  erase(4);
  EXPECT_EQ(ok(vamana_get(db(), vamana_node_key(kIndex, 0))),
            std::optional<Buf>(encode_vamana_header({0, 0, 0})));
  EXPECT_FALSE(has(vamana_node_key(kIndex, 4)));
  EXPECT_FALSE(has(vamana_adjacency_key(kIndex, 4)));
  EXPECT_EQ(header(), (VamanaGraphHeader{0, 0, 0}));
}

TEST_F(VamanaGraph, RemovingTheEntryMovesItToTheFirstNeighbour) {
  put_node(7, {2, 0}, {1});
  put_node(9, {0, 2}, {1});
  put_node(1, {1, 1}, {7}, {9});
  ASSERT_TRUE(write_vamana_header(db(), kIndex, {1, 3, 1}));
  erase(1);
  EXPECT_EQ(header(), (VamanaGraphHeader{7, 2, 2}));
  check();

  // An entry point without edges passes to the smallest other node.
  put_node(20, {5, 5}, {});
  ASSERT_TRUE(write_vamana_header(db(), kIndex, {20, 3, 1}));
  erase(20);
  EXPECT_EQ(header(), (VamanaGraphHeader{7, 2, 2}));
}

TEST_F(VamanaGraph, RemovingTheEntrySkipsANeighbourWithoutANodeRecord) {
  // Entry 1 lists 6 first, which has no node record; 7 is the first neighbour that exists.
  put_node(7, {2, 0}, {1});
  put_node(8, {3, 0}, {7});
  put_node(1, {1, 1}, {6, 7});
  ASSERT_TRUE(write_vamana_header(db(), kIndex, {1, 3, 1}));
  erase(1);
  EXPECT_EQ(header(), (VamanaGraphHeader{7, 2, 2}));
  // The graph stays searchable and writable.
  search({2, 0}, VectorMetric::SquaredL2, header().entry, 10);
  insert(12, {2.5f, 0.5f});
}

TEST_F(VamanaGraph, RepairLinksFormerNeighbours) {
  // Former neighbours a = 1, b = 2, c = 3 of node 10, unlinked among themselves; by direction
  // b is nearest to a, though c is nearer by L2. a links to b; b, already linked to a,
  // considers only c; c then takes a, the one it is not yet linked to.
  place(1, {8, 0});
  place(2, {1, 0.3f});
  place(3, {4, 3});
  place(10, {2, 1});
  for (uint64_t id : {1, 2, 3}) link(id, {10});
  link(10, {1, 2, 3});
  ASSERT_TRUE(write_vamana_header(db(), kIndex, {1, 4, 1}));
  check();
  erase(10);
  EXPECT_EQ(node(1, 2).pending,
            (std::vector<VamanaEdge>{{2, distance(1, 2)}, {3, distance(1, 3)}}));
  EXPECT_EQ(node(2, 2).pending,
            (std::vector<VamanaEdge>{{1, distance(1, 2)}, {3, distance(2, 3)}}));
  EXPECT_EQ(node(3, 2).pending,
            (std::vector<VamanaEdge>{{2, distance(2, 3)}, {1, distance(1, 3)}}));
  EXPECT_EQ(header(), (VamanaGraphHeader{1, 3, 1}));
  check();
}

TEST_F(VamanaGraph, FullNeighbourGetsNoRepairEdge) {
  // Node 1 has 96 edges to fillers and none to 10, which lists it among 1, 2, 3.
  std::vector<uint64_t> fillers;
  place(1, {0, 0});
  for (uint64_t id = 100; id < 196; ++id) {
    put_node(id, {float(id), 50}, {1});
    fillers.push_back(id);
  }
  link(1, std::vector<uint64_t>(fillers.begin(), fillers.begin() + 48),
       std::vector<uint64_t>(fillers.begin() + 48, fillers.end()));
  place(2, {1, 0});
  place(3, {9, 9});
  place(10, {2, 2});
  link(2, {10});
  link(3, {10});
  link(10, {1, 2, 3});
  ASSERT_TRUE(write_vamana_header(db(), kIndex, {10, 100, 1}));
  erase(10);
  EXPECT_EQ(node(1, 2).edge_count(), 96u);
  EXPECT_FALSE(edge_to(node(1, 2), 2));
  EXPECT_EQ(node(2, 2).pending, (std::vector<VamanaEdge>{{3, distance(2, 3)}}));
  EXPECT_EQ(node(3, 2).pending, (std::vector<VamanaEdge>{{2, distance(2, 3)}}));
  EXPECT_EQ(header(), (VamanaGraphHeader{1, 99, 99}));
  check();
}

TEST_F(VamanaGraph, ModelOfRandomInsertsAndRemoves) {
  dimension_ = 3;
  descriptor_ = testing::vamana_descriptor(3);
  std::mt19937_64 random(2024);
  std::normal_distribution<float> lane(0.0f, 1.0f);
  std::uniform_int_distribution<uint64_t> pick(1, 400);
  std::set<uint64_t> live;
  for (int step = 0; step < 600; ++step) {
    uint64_t id = pick(random);
    if (live.contains(id) && random() % 3 == 0) {
      erase(id);
      live.erase(id);
    } else {
      if (live.contains(id)) erase(id);
      insert(id, {lane(random), lane(random), lane(random)});
      live.insert(id);
    }
    if (step % 50 == 0) {
      ASSERT_TRUE(flush_allocators(db()));
    }
    std::vector<uint64_t> ids = node_ids();
    ASSERT_EQ(std::set<uint64_t>(ids.begin(), ids.end()), live) << "step " << step;
    check();
    if (HasFailure()) FAIL() << "step " << step;
  }
}

}  // namespace vamana_graph_test
}  // namespace zorvial::engine
