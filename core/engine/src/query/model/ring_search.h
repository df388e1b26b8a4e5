// The state of one nearest-neighbour walk over a spatial point index: rings of growing radius
// around a centre, each scanning the point postings of the Hilbert ranges that no earlier ring
// read, its candidates kept in distance order for delivery.
//
// Terms. A ring is a circle of ring radius metres around the centre; its box is covered by a
// few Hilbert ranges of the point index; the ring's part to scan is those ranges minus the
// scanned ranges (subtract_ranges), which then grow by them (merge_ranges). The delivery
// buffer holds candidates in ScoredCandidate order and is read from its read position.
//
// States: created (every list empty, ring radius kFirstRingRadius, read position 0); walking
// (the ring walk of the Nearest driver reads and advances every field); resumed
// (resume_after moved the read position past a delivered candidate). The walk owns the state;
// it is confined to the query's thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/model/ring_ranges.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

inline constexpr double kFirstRingRadius = 250.0;
inline constexpr double kSmallestRingRadius = 1.0;

// A candidate of the ring walk. Ordered by distance in IEEE 754 total order (-0 before +0,
// NaN at the ends by its sign), then collection, then sequence; equal only when all three are
// (the distance bit for bit).
// The point's longitude and latitude take no part in the order.
struct ScoredCandidate {
  uint64_t sequence = 0;
  CollectionId collection;
  double distance = 0;  // metres
  double lon = 0;
  double lat = 0;

  friend std::strong_ordering operator<=>(const ScoredCandidate& a, const ScoredCandidate& b);
  friend bool operator==(const ScoredCandidate& a, const ScoredCandidate& b) {
    return (a <=> b) == 0;
  }
};

struct RingSearch {
  std::optional<double> max_radius;  // metres; present when the walk absorbed a radius filter
  IndexDescriptor index;             // the point index
  std::vector<uint8_t> prefix;       // 't' ord(index): the key prefix of its postings
  std::vector<HilbertRange> scanned;
  std::vector<ScoredCandidate> gathered;
  std::vector<ScoredCandidate> delivery;  // in ScoredCandidate order
  uint64_t read_position = 0;
  double centre_lon = 0;
  double centre_lat = 0;
  double ring_radius = kFirstRingRadius;
  uint64_t k = 0;                      // the query's row count; 0 when it sets none
  uint64_t max_examined = UINT64_MAX;  // the most postings the search may count
  uint64_t examined = 0;               // postings counted over every ring and page
  uint64_t last_ring_examined = 0;     // postings counted by the last ring alone
  // The ranking executor's counts of this walk's candidates tested against the query's filters
  // (only when it has some) and of those admitted; the walk only reads them.
  uint64_t tested = 0;
  uint64_t admitted = 0;
  bool seeded = false;        // the seed has run
  bool ring_scanned = false;  // a ring was scanned since the seed
  bool exhausted = false;     // no further ring will be scanned

  // A created walk over `index` around (centre_lon, centre_lat).
  static RingSearch create(const IndexDescriptor& index, uint64_t k,
                           std::optional<double> max_radius, double centre_lon, double centre_lat);

  // The next ring's radius in metres: kFirstRingRadius until k candidates are gathered (always
  // when k is 0), then the k-th smallest gathered distance in IEEE total order but at least
  // kSmallestRingRadius; never above a present maximum (a NaN maximum bounds nothing).
  double next_radius() const;

  // Sets the read position to the number of buffered candidates not greater than (distance,
  // collection, sequence), so delivery resumes strictly after that candidate; returns it.
  uint64_t resume_after(uint64_t sequence, CollectionId collection, double distance);
};

}  // namespace zorvial::engine
