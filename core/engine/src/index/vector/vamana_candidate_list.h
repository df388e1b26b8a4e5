// VamanaCandidateList: the bounded candidate list of a Vamana search. It answers exactly what a
// list kept sorted ascending by (distance, node id) would, where an offered node is inserted
// at its place (after every entry of a smaller distance, or of an equal distance and a smaller
// node id) and the entries beyond the bound are cut, and where the node expanded next is the
// first entry in that order whose expanded flag is clear.
//
// (1) Unordered while no distance is NaN and the bound is at most kUnorderedBound: with a
//     total order, the sorted list is always the bound nearest nodes offered, so the entries
//     are held in any order, and the farthest one and the two nearest open ones are found by
//     scanning the distances, eight at a time on AVX-512. An insertion thus moves nothing,
//     and the scan of an expansion finds the node expanded next as well.
// (2) Sorted otherwise: the first NaN distance offered sorts the entries held (still totally
//     ordered) and from then on every offer is the binary-search insertion itself, whose place
//     among NaN entries is what that search gives. A larger bound (or 0, which keeps nothing)
//     is sorted from the start, so that no operation scans more than kUnorderedBound entries.
// (3) Node ids are distinct (the search offers each node once) and never 0; a distance of
//     -0.0 is never offered (the search turns a zero distance into +0.0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/index/vector/quantized_batch_sums.h"

namespace zorvial::engine {

class VamanaCandidateList {
 public:
  static constexpr size_t kUnorderedBound = 1024;

  struct Entry {
    uint64_t node = 0;
    double distance = 0;
    bool has_distance = false;
  };

  // Whether (distance a, node a) comes before (distance b, node b) in list order: distances as
  // numbers, then node ids.
  static bool before(double distance_a, uint64_t node_a, double distance_b, uint64_t node_b) {
    return distance_a < distance_b || (distance_a == distance_b && node_a < node_b);
  }

  // `path` picks the scans' instructions (AVX-512 for Avx512, portable code otherwise); every
  // path gives the same answers.
  explicit VamanaCandidateList(size_t bound, SumsPath path = best_sums_path());

  // Offers a node not offered before: inserted at its place, then the list cut to the bound
  // (possibly cutting the new entry itself).
  void offer(uint64_t node, double distance, bool has_distance);
  // The first open (not expanded) entry in list order, now marked expanded; none when every
  // entry is expanded.
  std::optional<uint64_t> expand_nearest_open();
  // The first open entry in list order, unmarked; node 0 when there is none.
  Entry nearest_open() const;
  // The entries in list order.
  std::vector<Entry> in_order() const;
  size_t size() const;

  // Places of the two first open entries of the unordered form, the size for none.
  struct OpenPair {
    size_t first = 0;
    size_t second = 0;
  };

 private:
  // Unordered entries: the place of the farthest (largest distance, then node id), and of the
  // two nearest open ones.
  size_t farthest() const;
  OpenPair two_open() const;
  void sort_entries();
  void offer_sorted(uint64_t node, double distance, bool has_distance);

  size_t bound_;
  bool wide_ = false;    // AVX-512 scans
  bool sorted_ = false;  // the sorted form of (2)
  // Unordered form: parallel arrays of size_ entries, the distances padded to a multiple of
  // eight; open_ holds a bit per held entry not yet expanded, a byte per eight.
  std::vector<double> distances_;
  std::vector<uint64_t> nodes_;
  std::vector<uint8_t> has_distance_;
  std::vector<uint8_t> open_;
  size_t size_ = 0;
  size_t farthest_ = 0;  // valid while size_ > 0
  // The first open entry after an expansion, found by its scan; known until the next offer.
  size_t next_open_ = 0;
  bool next_open_known_ = false;
  // Sorted form.
  struct SortedEntry {
    uint64_t node = 0;
    double distance = 0;
    bool expanded = false;
    bool has_distance = false;
  };
  std::vector<SortedEntry> sorted_entries_;
  size_t first_open_ = 0;  // every entry before it is expanded
  bool nan_met_ = false;
};

}  // namespace zorvial::engine
