/*
 * Holds the ordering, ring sizing and resume steps of a nearest-neighbour walk. The candidate
 * order also drives the binary search in resume_after, while next_radius sizes a ring from the
 * gathered distances without changing the walk's state.
 */
#include "core/engine/src/query/model/ring_search.h"

#include <algorithm>

#include "core/engine/src/keys/point_posting.h"

namespace zorvial::engine {

std::strong_ordering operator<=>(const ScoredCandidate& a, const ScoredCandidate& b) {
  // strong_order ranks NaN and signed zeros too, which plain <=> on doubles does not, so searches
  // get a consistent order.
  if (auto order = std::strong_order(a.distance, b.distance); order != 0) return order;
  if (auto order = a.collection.value <=> b.collection.value; order != 0) return order;
  return a.sequence <=> b.sequence;
}

RingSearch RingSearch::create(const IndexDescriptor& index, uint64_t k,
                              std::optional<double> max_radius, double centre_lon,
                              double centre_lat) {
  RingSearch search;
  search.max_radius = max_radius;
  search.index = index;
  search.prefix = point_posting_prefix(index.id);
  search.centre_lon = centre_lon;
  search.centre_lat = centre_lat;
  search.k = k;
  return search;
}

double RingSearch::next_radius() const {
  double r = kFirstRingRadius;
  // The k > 0 test also keeps k - 1 below from wrapping.
  if (k > 0 && gathered.size() >= k) {
    std::vector<double> distances;
    distances.reserve(gathered.size());
    for (const ScoredCandidate& c : gathered) distances.push_back(c.distance);
    auto kth = distances.begin() + static_cast<std::ptrdiff_t>(k - 1);
    // Works on a copy because nth_element reorders its input. With k = 3 and distances 40, 12, 90,
    // 7, the radius becomes 40.
    std::nth_element(distances.begin(), kth, distances.end(),
                     [](double x, double y) { return std::strong_order(x, y) < 0; });
    r = *kth < kSmallestRingRadius ? kSmallestRingRadius : *kth;
  }
  // Applied last, so a maximum of 0.5 wins even over the smallest ring radius.
  if (max_radius && *max_radius < r) r = *max_radius;
  return r;
}

uint64_t RingSearch::resume_after(uint64_t sequence, CollectionId collection, double distance) {
  const ScoredCandidate key{sequence, collection, distance};
  // Needs delivery sorted; the candidate itself may be absent, and the position is then where it
  // would stand.
  read_position = static_cast<uint64_t>(std::upper_bound(delivery.begin(), delivery.end(), key) -
                                        delivery.begin());
  return read_position;
}

}  // namespace zorvial::engine
