// The robust prune over its table of unit vectors against the one-candidate-at-a-time prune kept
// here as the reference: the same edges, distance bits included, on every path this CPU runs,
// over random candidate sets of dimensions 1 to 300 with duplicates, extreme scales, zero
// vectors, ties and non-finite distances.
#include "core/engine/src/index/vector/vamana_prune.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_insert.h"
#include "core/engine/tests/support/vamana_test_util.h"

namespace zorvial::engine {
namespace vamana_prune_test {

using testing::Buf;
using testing::node_record;

// The prune as its rule reads: keep the first remaining candidate and drop every later one
// that it is nearer to, by the Euclidean distance between their unit vectors, than 1/alpha of
// that one's own distance.
std::vector<VamanaEdge> reference_prune(std::vector<VamanaCandidate> candidates,
                                        uint64_t dimension) {
  std::vector<VamanaEdge> kept;
  while (!candidates.empty()) {
    const VamanaCandidate nearest = candidates.front();
    candidates.erase(candidates.begin());
    kept.push_back(VamanaEdge{nearest.node, static_cast<float>(nearest.distance)});
    if (kept.size() == kVamanaDegree) break;
    const std::vector<double> from = testing::unit_lanes_of(nearest.record, dimension);
    std::vector<VamanaCandidate> rest;
    for (VamanaCandidate& c : candidates) {
      const std::vector<double> to = testing::unit_lanes_of(c.record, dimension);
      double sum = 0.0;
      for (size_t lane = 0; lane < from.size(); ++lane)
        sum = sum + (to[lane] - from[lane]) * (to[lane] - from[lane]);
      if (kVamanaAlpha * std::sqrt(sum) > c.distance) rest.push_back(std::move(c));
    }
    candidates = std::move(rest);
  }
  return kept;
}

// Bitwise equality of edge lists (a NaN distance equals itself).
bool same_edges(const std::vector<VamanaEdge>& a, const std::vector<VamanaEdge>& b) {
  if (a.size() != b.size()) return false;
  for (size_t at = 0; at < a.size(); ++at)
    if (a[at].node != b[at].node ||
        std::bit_cast<uint32_t>(a[at].distance) != std::bit_cast<uint32_t>(b[at].distance))
      return false;
  return true;
}

// A random candidate set: lanes around a few centres (so that prunes drop and keep), some
// duplicated records, some zero vectors, some scaled to the extremes, distances to a random
// query (a few replaced by ties, infinities and NaN), sorted by the candidate order.
std::vector<VamanaCandidate> random_candidates(std::mt19937_64& random, size_t dimension,
                                               size_t count) {
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<std::vector<float>> centres(1 + random() % 4, std::vector<float>(dimension));
  for (auto& centre : centres)
    for (float& lane : centre) lane = 4.0f * noise(random);
  std::vector<double> query(dimension);
  for (double& lane : query) lane = double(noise(random));
  std::vector<VamanaCandidate> out;
  for (size_t at = 0; at < count; ++at) {
    Buf record;
    const int kind = pick(random);
    if (kind < 5 && !out.empty()) {
      record = out[random() % out.size()].record;
    } else {
      std::vector<float> lanes = centres[random() % centres.size()];
      const float spread = kind < 60 ? 0.3f : 2.0f;
      const float scale = kind < 10 ? 1e30f : kind < 15 ? 1e-30f : kind < 18 ? 0.0f : 1.0f;
      for (float& lane : lanes) lane = (lane + spread * noise(random)) * scale;
      if (kind == 18) std::fill(lanes.begin(), lanes.end(), -0.0f);
      record = node_record(lanes);
    }
    QuantizedVector codes = checked_vamana_node(kernel::Bytes(record), dimension);
    double distance = quantized_lane_scores(codes.codes, query, codes.scale);
    if (kind == 90 && !out.empty()) distance = out.back().distance;
    if (kind == 91) distance = std::numeric_limits<double>::infinity();
    if (kind == 92) distance = std::numeric_limits<double>::quiet_NaN();
    out.push_back(VamanaCandidate{std::move(record), 1 + at, distance});
  }
  std::ranges::stable_sort(out, vamana_candidate_before);
  return out;
}

TEST(VamanaPruneTable, KeepsTheReferenceEdgesOnEveryPath) {
  std::mt19937_64 random(52);
  const size_t dimensions[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 64, 127, 128, 129, 255, 300};
  const size_t counts[] = {0, 1, 2, 3, 8, 9, 16, 17, 33, 48, 49, 97, 200};
  size_t trials = 0;
  for (size_t dimension : dimensions) {
    for (size_t count : counts) {
      std::vector<VamanaCandidate> candidates = random_candidates(random, dimension, count);
      const std::vector<VamanaEdge> expected = reference_prune(candidates, dimension);
      std::vector<PruneCandidate> views;
      for (const VamanaCandidate& c : candidates)
        views.push_back(PruneCandidate{c.record.data(), c.node, c.distance});
      for (SumsPath path : available_sums_paths())
        EXPECT_TRUE(same_edges(prune_candidates(views, dimension, path), expected))
            << "dimension " << dimension << " count " << count << " path " << int(path);
      EXPECT_TRUE(same_edges(robust_prune(candidates, dimension), expected))
          << "dimension " << dimension << " count " << count;
      ++trials;
    }
  }
  // A table grown by a large prune serves a smaller one after it, and the other way round.
  for (int round = 0; round < 40; ++round) {
    const size_t dimension = 1 + random() % 300, count = random() % 201;
    std::vector<VamanaCandidate> candidates = random_candidates(random, dimension, count);
    EXPECT_TRUE(
        same_edges(robust_prune(candidates, dimension), reference_prune(candidates, dimension)))
        << "round " << round;
  }
  EXPECT_EQ(trials, std::size(dimensions) * std::size(counts));
}

}  // namespace vamana_prune_test
}  // namespace zorvial::engine
