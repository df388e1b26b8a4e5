// vamana_search: the greedy best-first search over a Vamana graph. From the entry point it
// expands, again and again, the nearest not yet expanded node of a candidate list bounded by
// the search list length, scoring every newly met neighbour from its quantized node record,
// until every node in the list is expanded. It reads the store only.
//
// (1) A node is offered once: the visited set takes it the first time, kept in the list or
//     not, and it is loaded and scored at most once per search.
// (2) The list is sorted ascending by (distance, node id), distances compared as numbers, and
//     holds at most search_list entries after each visit.
// (3) At most max_examined nodes are examined; the next distinct node fails the search
//     before it is loaded.
// (4) progress is told (1, 256) after every 256 examined nodes and (1, the rest) once at the
//     end, also when the rest is 0, or before the max_examined error.
// (5) Distances: under Cosine with a collect limit (the insert's search) the link distance
//     from the dot product and the lane roots (vamana_link_distance_of_dot), which every node
//     has; under SquaredL2 with a collect limit the Euclidean distance with the square root,
//     quantized_lane_scores; otherwise the metric's approximate distance from the codes. A
//     node with zero codes under Cosine without a collect limit has no distance: it is still
//     expanded, but left out of results.
// (6) collected holds the nearest collect_limit of all nodes scored with a distance, by the
//     Vamana candidate order, whatever the order they were met in: the insert prunes them into
//     the new node's neighbours, and the first ones met lie near the entry point, not near the
//     new node.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/index/vector/walk_progress.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

struct VamanaCandidate {
  std::vector<uint8_t> record;
  uint64_t node = 0;
  double distance = 0;
};

struct VamanaSearchQuery {
  uint64_t dimension = 0;
  std::span<const double> lanes;  // the query, `dimension` lanes
  double norm_sq = 0;             // sum of the squared lanes in lane order; Cosine only
  VectorMetric metric = VectorMetric::SquaredL2;
  uint64_t entry = 0;  // never 0
  uint64_t search_list = kVamanaSearchList;
  uint64_t exclude = 0;  // a node never visited; 0 for none
  uint64_t max_examined = std::numeric_limits<uint64_t>::max();
  uint64_t collect_limit = 0;  // the nearest scored nodes copied into `collected`
};

// Scored nodes with their records, each record held once in one buffer rather than copied per
// node.
struct VamanaResults {
  struct Entry {
    uint64_t node = 0;
    double distance = 0;
  };
  std::vector<Entry> entries;
  std::vector<uint8_t> records;  // entries[at]'s record at at x record_size
  size_t record_size = 0;

  size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  kernel::Bytes record(size_t at) const {
    return kernel::Bytes(records.data() + at * record_size, record_size);
  }
  uint8_t* mutable_record(size_t at) { return records.data() + at * record_size; }
  // Appends a node. REQUIRES: `record` has the length of every record appended before it.
  void push(uint64_t node, double distance, kernel::Bytes record);
};

struct VamanaSearchResult {
  VamanaResults results;                   // the list's scored entries, nearest first
  std::vector<VamanaCandidate> collected;  // the nearest collect_limit scored nodes, sorted
  uint64_t examined = 0;
};

// Errors: Kernel(ResourceLimit "vamana graph max_examined exceeded"), Corrupt "vamana graph
// neighbour record is missing" (the entry point or a listed neighbour has no node record),
// load_vamana_node's, and progress's unchanged. Nothing partial is returned.
[[nodiscard]] Result<VamanaSearchResult> vamana_search(Database& db, IndexId index,
                                                       const VamanaSearchQuery& query,
                                                       WalkProgress& progress);

// vamana_search's walk for an insert, which needs only the collected pool: the same nodes in
// the same order with the same distance bits and examined count, each record held once in one
// buffer instead of copied per candidate, and the list's results not built.
struct VamanaCollection {
  struct Entry {
    uint64_t node = 0;
    double distance = 0;
    size_t slot = 0;  // the record's place in `records`, in records of record_size bytes
  };
  std::vector<Entry> entries;  // nearest first
  std::vector<uint8_t> records;
  size_t record_size = 0;
  uint64_t examined = 0;

  const uint8_t* record(const Entry& entry) const { return &records[entry.slot * record_size]; }
};

// Errors: vamana_search's.
[[nodiscard]] Result<VamanaCollection> vamana_collect(Database& db, IndexId index,
                                                      const VamanaSearchQuery& query,
                                                      WalkProgress& progress);

// The Vamana candidate order: distance by IEEE totalOrder, then node id.
bool vamana_candidate_before(const VamanaCandidate& a, const VamanaCandidate& b);

}  // namespace zorvial::engine
