// The robust prune of a Vamana insert over record views: the edges kept from candidates sorted
// by the Vamana candidate order, at most 48. The nearest remaining candidate is kept, and every
// later candidate c whose distance to the kept one, d, has 1.2 x d <= c's own distance (or
// either side NaN) is dropped; the rest keep their order.
//
// (1) Every candidate's unit lanes (vamana_link_distance) are computed once, into a lane-major
//     table held by the calling thread and reused by its later prunes, so that no round
//     converts or transposes codes again and a prune allocates nothing once the table has grown. A
//     round scores the span of the table that still holds live candidates; once the dropped ones
//     are half of it, the live ones are packed to its front.
// (2) Each spread is the link distance between the kept candidate and another: the sum of
//     (unit lane - kept unit lane)^2, strictly in ascending lane order from +0.0, one rounding
//     per operation, then its square root; candidates are scored side by side, never the lanes
//     of one. Every path (portable, AVX2, AVX-512) gives the same edges.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/src/index/vector/quantized_batch_sums.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/index/vector/vector_metric.h"

namespace zorvial::engine {

// One prune candidate: a view of its node record (dimension + 14 bytes, checked when it was
// loaded), its node id and its distance to the node being linked.
struct PruneCandidate {
  const uint8_t* record = nullptr;
  uint64_t node = 0;
  double distance = 0;
};

// The Vamana candidate order over prune candidates: distance by IEEE totalOrder, then node id.
inline bool prune_candidate_before(const PruneCandidate& a, const PruneCandidate& b) {
  const int64_t a_key = total_order_key(a.distance), b_key = total_order_key(b.distance);
  return a_key != b_key ? a_key < b_key : a.node < b.node;
}

// The kept edges (see above). REQUIRES: every record is a checked node record of `dimension`.
std::vector<VamanaEdge> prune_candidates(std::span<const PruneCandidate> candidates,
                                         uint64_t dimension, SumsPath path = best_sums_path());

}  // namespace zorvial::engine
