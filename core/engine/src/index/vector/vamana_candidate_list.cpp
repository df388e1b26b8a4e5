#include "core/engine/src/index/vector/vamana_candidate_list.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zorvial::engine {

namespace {

// The open heap's order, as std's heaps take it: the nearest on top.
struct OpenAfter {
  template <class OpenEntry>
  bool operator()(const OpenEntry& a, const OpenEntry& b) const {
    return VamanaCandidateList::before(b.distance, b.node, a.distance, a.node);
  }
};

}  // namespace

VamanaCandidateList::VamanaCandidateList(size_t bound)
    : bound_(bound), sorted_(bound == 0 || bound > kUnorderedBound) {
  if (sorted_) {
    sorted_entries_.reserve(bound + 1);
    return;
  }
  distances_.resize(bound);
  nodes_.resize(bound, 0);
  has_distance_.resize(bound, 0);
  open_.resize(bound, 0);
  farthest_heap_.reserve(bound);
  open_heap_.reserve(2 * bound + 1);
}

size_t VamanaCandidateList::size() const { return sorted_ ? sorted_entries_.size() : size_; }

void VamanaCandidateList::offer(uint64_t node, double distance, bool has_distance) {
  if (sorted_) return offer_sorted(node, distance, has_distance);
  if (std::isnan(distance)) {
    sort_entries();
    return offer_sorted(node, distance, has_distance);
  }
  const auto farther = [this](uint32_t a, uint32_t b) { return slot_before(a, b); };
  uint32_t at = uint32_t(size_);
  if (size_ == bound_) {
    // Full: the new entry takes the farthest one's slot, unless it lies beyond it.
    at = farthest_heap_.front();
    if (before(distances_[at], nodes_[at], distance, node)) return;
    std::ranges::pop_heap(farthest_heap_, farther);
    farthest_heap_.pop_back();
  } else {
    ++size_;
  }
  distances_[at] = distance;
  nodes_[at] = node;
  has_distance_[at] = has_distance;
  open_[at] = 1;
  farthest_heap_.push_back(at);
  std::ranges::push_heap(farthest_heap_, farther);
  // Entries cut from the list stay in the open heap until they reach its top; past twice the
  // bound it is rebuilt from the open entries held, so that it never outgrows that.
  if (open_heap_.size() > 2 * bound_) {
    std::erase_if(open_heap_, [this](const OpenEntry& e) {
      return nodes_[e.slot] != e.node || open_[e.slot] == 0;
    });
    std::ranges::make_heap(open_heap_, OpenAfter{});
  }
  open_heap_.push_back(OpenEntry{distance, node, at});
  std::ranges::push_heap(open_heap_, OpenAfter{});
}

void VamanaCandidateList::drop_stale_open() const {
  while (!open_heap_.empty()) {
    const OpenEntry& top = open_heap_.front();
    if (nodes_[top.slot] == top.node && open_[top.slot] != 0) return;
    std::ranges::pop_heap(open_heap_, OpenAfter{});
    open_heap_.pop_back();
  }
}

std::optional<uint64_t> VamanaCandidateList::expand_nearest_open() {
  if (sorted_) {
    while (first_open_ < sorted_entries_.size() && sorted_entries_[first_open_].expanded)
      ++first_open_;
    if (first_open_ == sorted_entries_.size()) return std::nullopt;
    sorted_entries_[first_open_].expanded = true;
    return sorted_entries_[first_open_].node;
  }
  drop_stale_open();
  if (open_heap_.empty()) return std::nullopt;
  const OpenEntry top = open_heap_.front();
  std::ranges::pop_heap(open_heap_, OpenAfter{});
  open_heap_.pop_back();
  open_[top.slot] = 0;
  return top.node;
}

VamanaCandidateList::Entry VamanaCandidateList::nearest_open() const {
  if (sorted_) {
    for (size_t at = first_open_; at < sorted_entries_.size(); ++at) {
      const SortedEntry& e = sorted_entries_[at];
      if (!e.expanded) return Entry{e.node, e.distance, e.has_distance};
    }
    return Entry{};
  }
  drop_stale_open();
  if (open_heap_.empty()) return Entry{};
  const uint32_t at = open_heap_.front().slot;
  return Entry{nodes_[at], distances_[at], has_distance_[at] != 0};
}

std::vector<VamanaCandidateList::Entry> VamanaCandidateList::in_order() const {
  std::vector<Entry> out;
  if (sorted_) {
    out.reserve(sorted_entries_.size());
    for (const SortedEntry& e : sorted_entries_)
      out.push_back(Entry{e.node, e.distance, e.has_distance});
    return out;
  }
  out.reserve(size_);
  for (size_t at = 0; at < size_; ++at)
    out.push_back(Entry{nodes_[at], distances_[at], has_distance_[at] != 0});
  // No NaN is held, so (distance, node id) orders the entries totally.
  std::ranges::sort(out, [](const Entry& a, const Entry& b) {
    return before(a.distance, a.node, b.distance, b.node);
  });
  return out;
}

void VamanaCandidateList::sort_entries() {
  std::vector<uint32_t> order(size_);
  std::iota(order.begin(), order.end(), uint32_t{0});
  std::ranges::sort(order, [&](uint32_t a, uint32_t b) { return slot_before(a, b); });
  sorted_entries_.reserve(bound_ + 1);
  for (uint32_t at : order)
    sorted_entries_.push_back(
        SortedEntry{nodes_[at], distances_[at], open_[at] == 0, has_distance_[at] != 0});
  first_open_ = 0;
  sorted_ = true;
}

void VamanaCandidateList::offer_sorted(uint64_t node, double distance, bool has_distance) {
  std::vector<SortedEntry>& list = sorted_entries_;
  const auto ahead = [&](const SortedEntry& e) {
    return before(e.distance, e.node, distance, node);
  };
  // Late in a search most nodes lie beyond a full list's last entry. Without a NaN anywhere the
  // list is sorted by the order `ahead` tests, so that test alone answers what the binary
  // search would.
  nan_met_ = nan_met_ || std::isnan(distance);
  if (!nan_met_ && list.size() >= bound_ && !list.empty() && ahead(list.back())) return;
  auto position = std::ranges::partition_point(list, ahead);
  if (position == list.end() && list.size() >= bound_) return;
  first_open_ = std::min(first_open_, size_t(position - list.begin()));
  list.insert(position, SortedEntry{node, distance, false, has_distance});
  if (list.size() > bound_) list.pop_back();
}

}  // namespace zorvial::engine
