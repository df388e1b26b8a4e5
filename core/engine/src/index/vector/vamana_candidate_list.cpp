#include "core/engine/src/index/vector/vamana_candidate_list.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorvial::engine {

namespace {

// Beyond every distance: what the scans start from and the padding holds.
constexpr double kFarthest = std::numeric_limits<double>::infinity();

// The live entries of block `block` of eight, of `size` in all.
uint8_t live_mask(size_t block, size_t size) {
  const size_t left = size - block * 8;
  return left >= 8 ? uint8_t{0xFF} : uint8_t((1u << left) - 1);
}

// The farthest of `size` entries: the largest distance, then the largest node id.
size_t farthest_portable(const double* distances, const uint64_t* nodes, size_t size) {
  size_t best = 0;
  for (size_t at = 1; at < size; ++at)
    if (distances[at] > distances[best] ||
        (distances[at] == distances[best] && nodes[at] > nodes[best]))
      best = at;
  return best;
}

// The nearest open entry: the smallest distance, then the smallest node id; `size` for none.
size_t nearest_open_portable(const double* distances, const uint64_t* nodes,
                             const uint8_t* expanded, size_t size) {
  size_t best = size;
  for (size_t at = 0; at < size; ++at) {
    if (expanded[at / 8] >> (at % 8) & 1) continue;
    if (best == size || distances[at] < distances[best] ||
        (distances[at] == distances[best] && nodes[at] < nodes[best]))
      best = at;
  }
  return best;
}

#if defined(__x86_64__)

// The largest and the smallest of eight lanes (no NaN among them). Through memory: GCC 12 warns
// of the reduction intrinsics' undefined upper halves.
[[gnu::target("avx512f")]] double lane_max(__m512d v) {
  alignas(64) double lanes[8];
  _mm512_store_pd(lanes, v);
  return *std::max_element(lanes, lanes + 8);
}
[[gnu::target("avx512f")]] double lane_min(__m512d v) {
  alignas(64) double lanes[8];
  _mm512_store_pd(lanes, v);
  return *std::min_element(lanes, lanes + 8);
}

// The largest (or smallest) distance over the masked entries first, then, among the entries at
// that distance, the largest (smallest) node id.
[[gnu::target("avx512f")]] size_t farthest_avx512(const double* distances, const uint64_t* nodes,
                                                  size_t size) {
  const size_t blocks = (size + 7) / 8;
  __m512d top = _mm512_set1_pd(-kFarthest);
  for (size_t block = 0; block < blocks; ++block)
    top = _mm512_mask_max_pd(top, live_mask(block, size), top,
                             _mm512_loadu_pd(distances + 8 * block));
  const __m512d value = _mm512_set1_pd(lane_max(top));
  size_t best = size;
  for (size_t block = 0; block < blocks; ++block) {
    unsigned hits = _mm512_mask_cmp_pd_mask(
        live_mask(block, size), _mm512_loadu_pd(distances + 8 * block), value, _CMP_EQ_OQ);
    for (; hits != 0; hits &= hits - 1) {
      const size_t at = block * 8 + size_t(std::countr_zero(hits));
      if (best == size || nodes[at] > nodes[best]) best = at;
    }
  }
  return best;
}

[[gnu::target("avx512f")]] size_t nearest_open_avx512(const double* distances,
                                                      const uint64_t* nodes,
                                                      const uint8_t* expanded, size_t size) {
  const size_t blocks = (size + 7) / 8;
  __m512d low = _mm512_set1_pd(kFarthest);
  for (size_t block = 0; block < blocks; ++block)
    low = _mm512_mask_min_pd(low, live_mask(block, size) & uint8_t(~expanded[block]), low,
                             _mm512_loadu_pd(distances + 8 * block));
  const __m512d value = _mm512_set1_pd(lane_min(low));
  size_t best = size;
  for (size_t block = 0; block < blocks; ++block) {
    unsigned hits =
        _mm512_mask_cmp_pd_mask(live_mask(block, size) & uint8_t(~expanded[block]),
                                _mm512_loadu_pd(distances + 8 * block), value, _CMP_EQ_OQ);
    for (; hits != 0; hits &= hits - 1) {
      const size_t at = block * 8 + size_t(std::countr_zero(hits));
      if (best == size || nodes[at] < nodes[best]) best = at;
    }
  }
  return best;
}

#endif

}  // namespace

VamanaCandidateList::VamanaCandidateList(size_t bound, SumsPath path)
    : bound_(bound),
      wide_(path == SumsPath::Avx512),
      sorted_(bound == 0 || bound > kUnorderedBound) {
#if !defined(__x86_64__)
  wide_ = false;
#endif
  if (sorted_) {
    sorted_entries_.reserve(bound + 1);
    return;
  }
  const size_t padded = (bound + 7) / 8 * 8;
  distances_.resize(padded, kFarthest);
  nodes_.resize(padded, 0);
  has_distance_.resize(padded, 0);
  expanded_.resize(padded / 8, 0);
}

size_t VamanaCandidateList::size() const { return sorted_ ? sorted_entries_.size() : size_; }

size_t VamanaCandidateList::farthest() const {
#if defined(__x86_64__)
  if (wide_) return farthest_avx512(distances_.data(), nodes_.data(), size_);
#endif
  return farthest_portable(distances_.data(), nodes_.data(), size_);
}

size_t VamanaCandidateList::nearest_open_at() const {
#if defined(__x86_64__)
  if (wide_) return nearest_open_avx512(distances_.data(), nodes_.data(), expanded_.data(), size_);
#endif
  return nearest_open_portable(distances_.data(), nodes_.data(), expanded_.data(), size_);
}

void VamanaCandidateList::offer(uint64_t node, double distance, bool has_distance) {
  if (sorted_) return offer_sorted(node, distance, has_distance);
  if (std::isnan(distance)) {
    sort_entries();
    return offer_sorted(node, distance, has_distance);
  }
  size_t at = size_;
  if (size_ == bound_) {
    // Full: the new entry takes the farthest one's place, unless it lies beyond it.
    at = farthest_;
    if (distance > distances_[at] || (distance == distances_[at] && node > nodes_[at])) return;
  }
  distances_[at] = distance;
  nodes_[at] = node;
  has_distance_[at] = has_distance;
  expanded_[at / 8] &= uint8_t(~(1u << (at % 8)));
  if (at == size_) {
    ++size_;
    if (at == 0 || distance > distances_[farthest_] ||
        (distance == distances_[farthest_] && node > nodes_[farthest_]))
      farthest_ = at;
    return;
  }
  farthest_ = farthest();
}

std::optional<uint64_t> VamanaCandidateList::expand_nearest_open() {
  if (sorted_) {
    while (first_open_ < sorted_entries_.size() && sorted_entries_[first_open_].expanded)
      ++first_open_;
    if (first_open_ == sorted_entries_.size()) return std::nullopt;
    sorted_entries_[first_open_].expanded = true;
    return sorted_entries_[first_open_].node;
  }
  const size_t at = nearest_open_at();
  if (at == size_) return std::nullopt;
  expanded_[at / 8] |= uint8_t(1u << (at % 8));
  return nodes_[at];
}

uint64_t VamanaCandidateList::nearest_open() const {
  if (sorted_) {
    for (size_t at = first_open_; at < sorted_entries_.size(); ++at)
      if (!sorted_entries_[at].expanded) return sorted_entries_[at].node;
    return 0;
  }
  const size_t at = nearest_open_at();
  return at == size_ ? 0 : nodes_[at];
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
    return a.distance < b.distance || (a.distance == b.distance && a.node < b.node);
  });
  return out;
}

void VamanaCandidateList::sort_entries() {
  std::vector<size_t> order(size_);
  std::iota(order.begin(), order.end(), size_t{0});
  std::ranges::sort(order, [&](size_t a, size_t b) {
    return distances_[a] < distances_[b] ||
           (distances_[a] == distances_[b] && nodes_[a] < nodes_[b]);
  });
  sorted_entries_.reserve(bound_ + 1);
  for (size_t at : order)
    sorted_entries_.push_back(
        SortedEntry{nodes_[at], distances_[at], !open(at), has_distance_[at] != 0});
  first_open_ = 0;
  sorted_ = true;
}

void VamanaCandidateList::offer_sorted(uint64_t node, double distance, bool has_distance) {
  std::vector<SortedEntry>& list = sorted_entries_;
  const auto before = [&](const SortedEntry& e) {
    return e.distance < distance || (e.distance == distance && e.node < node);
  };
  // Late in a search most nodes lie beyond a full list's last entry. Without a NaN anywhere the
  // list is sorted by the order `before` tests, so that test alone answers what the binary
  // search would.
  nan_met_ = nan_met_ || std::isnan(distance);
  if (!nan_met_ && list.size() >= bound_ && !list.empty() && before(list.back())) return;
  auto position = std::ranges::partition_point(list, before);
  if (position == list.end() && list.size() >= bound_) return;
  first_open_ = std::min(first_open_, size_t(position - list.begin()));
  list.insert(position, SortedEntry{node, distance, false, has_distance});
  if (list.size() > bound_) list.pop_back();
}

}  // namespace zorvial::engine
