// VamanaCandidateList: the bounded candidate list of a Vamana search. It answers exactly what a
// list kept sorted ascending by (distance, node id) would, where an offered node is inserted
// at its place (after every entry of a smaller distance, or of an equal distance and a smaller
// node id) and the entries beyond the bound are cut, and where the node expanded next is the
// first entry in that order whose expanded flag is clear.
//
// (1) Unordered while no distance is NaN and the bound is at most kUnorderedBound: with a
//     total order, the sorted list is always the bound nearest nodes offered, so the entries
//     are held in any order, each in a slot, with two heaps over them: a max-heap of every
//     held slot, whose top is the farthest entry (the one a full list gives up), and a
//     min-heap of the open entries, whose top is the node expanded next. An offer or an
//     expansion thus costs a few heap steps instead of a scan of the list. An entry cut from
//     the list stays in the open heap until it comes to the top, where it is passed over: its
//     slot then holds another node, or nothing open (node ids are never offered twice).
// (2) Sorted otherwise: the first NaN distance offered sorts the entries held (still totally
//     ordered) and from then on every offer is the binary-search insertion itself, whose place
//     among NaN entries is what that search gives. A larger bound (or 0, which keeps nothing)
//     is sorted from the start, so that no heap holds more than kUnorderedBound entries.
// (3) Node ids are distinct (the search offers each node once) and never 0; a distance of
//     -0.0 is never offered (the search turns a zero distance into +0.0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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

  explicit VamanaCandidateList(size_t bound);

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

 private:
  // An open entry as the open heap keeps it: its distance and node beside its slot, so that a
  // heap step reads no slot.
  struct OpenEntry {
    double distance = 0;
    uint64_t node = 0;
    uint32_t slot = 0;
  };
  // Whether slot a comes after slot b in list order (the farthest heap's order).
  bool slot_before(uint32_t a, uint32_t b) const {
    return before(distances_[a], nodes_[a], distances_[b], nodes_[b]);
  }
  // Drops the open heap's top entries that no longer name an open held entry.
  void drop_stale_open() const;
  void sort_entries();
  void offer_sorted(uint64_t node, double distance, bool has_distance);

  size_t bound_;
  bool sorted_ = false;  // the sorted form of (2)
  // Unordered form: size_ entries in slots 0 .. size_ - 1, each with its open flag.
  std::vector<double> distances_;
  std::vector<uint64_t> nodes_;
  std::vector<uint8_t> has_distance_;
  std::vector<uint8_t> open_;
  size_t size_ = 0;
  std::vector<uint32_t> farthest_heap_;       // every held slot, the farthest on top
  mutable std::vector<OpenEntry> open_heap_;  // open entries (and stale ones), nearest on top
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
