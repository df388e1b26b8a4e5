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

using OpenPair = VamanaCandidateList::OpenPair;

// Whether entry a comes before entry b in list order: (distance, node id).
bool precedes(const double* distances, const uint64_t* nodes, size_t a, size_t b) {
  return VamanaCandidateList::before(distances[a], nodes[a], distances[b], nodes[b]);
}

// Whether entry `at` is open: its bit in the open bytes, a byte per eight entries.
bool is_open(const uint8_t* open, size_t at) { return (open[at / 8] >> (at % 8) & 1) != 0; }

// Offers entry `at` to the two first in list order so far (`size` for none).
void keep_two_first(const double* distances, const uint64_t* nodes, size_t size, size_t at,
                    OpenPair& two) {
  if (two.first == size || precedes(distances, nodes, at, two.first)) {
    two.second = two.first;
    two.first = at;
  } else if (two.second == size || precedes(distances, nodes, at, two.second)) {
    two.second = at;
  }
}

// The farthest of `size` entries: the largest distance, then the largest node id.
size_t farthest_portable(const double* distances, const uint64_t* nodes, size_t size) {
  size_t best = 0;
  for (size_t at = 1; at < size; ++at)
    if (precedes(distances, nodes, best, at)) best = at;
  return best;
}

// The two first open entries in list order.
OpenPair two_open_portable(const double* distances, const uint64_t* nodes, const uint8_t* open,
                           size_t size) {
  OpenPair two{size, size};
  for (size_t at = 0; at < size; ++at)
    if (is_open(open, at)) keep_two_first(distances, nodes, size, at, two);
  return two;
}

#if defined(__x86_64__)

// Each scan first finds the extreme distances with several registers in flight (named, so
// that they stay registers), then, in a second pass, the entries at those distances, of which
// the node ids decide.

// The lanewise larger and smaller, and the lanes exchanged: masked forms with every lane (GCC
// 12 warns of the plain forms' undefined source).
[[gnu::target("avx512f")]] inline __m512d max8(__m512d a, __m512d b) {
  return _mm512_mask_max_pd(a, 0xFF, a, b);
}
[[gnu::target("avx512f")]] inline __m512d min8(__m512d a, __m512d b) {
  return _mm512_mask_min_pd(a, 0xFF, a, b);
}
// Halves, quarters within halves, then neighbours exchanged, by `step` 0, 1 and 2.
[[gnu::target("avx512f")]] inline __m512d exchanged(__m512d v, int step) {
  if (step == 0) return _mm512_maskz_shuffle_f64x2(0xFF, v, v, _MM_SHUFFLE(1, 0, 3, 2));
  if (step == 1) return _mm512_maskz_shuffle_f64x2(0xFF, v, v, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm512_maskz_permute_pd(0xFF, v, 0x55);
}

[[gnu::target("avx512f")]] size_t farthest_avx512(const double* distances, const uint64_t* nodes,
                                                  size_t size) {
  const size_t full = size / 8;
  const __mmask8 tail = __mmask8((1u << (size % 8)) - 1);
  __m512d t0 = _mm512_set1_pd(-kFarthest), t1 = t0, t2 = t0, t3 = t0;
  size_t block = 0;
  for (; block + 4 <= full; block += 4) {
    const double* at = distances + 8 * block;
    t0 = max8(t0, _mm512_loadu_pd(at));
    t1 = max8(t1, _mm512_loadu_pd(at + 8));
    t2 = max8(t2, _mm512_loadu_pd(at + 16));
    t3 = max8(t3, _mm512_loadu_pd(at + 24));
  }
  for (; block < full; ++block) t0 = max8(t0, _mm512_loadu_pd(distances + 8 * block));
  if (tail) t1 = _mm512_mask_max_pd(t1, tail, t1, _mm512_loadu_pd(distances + 8 * full));
  __m512d top = max8(max8(t0, t1), max8(t2, t3));
  for (int step = 0; step < 3; ++step) top = max8(top, exchanged(top, step));
  size_t best = size;
  const size_t blocks = full + (tail ? 1 : 0);
  for (block = 0; block < blocks; ++block) {
    const __mmask8 live = block < full ? __mmask8(0xFF) : tail;
    unsigned hits =
        _mm512_mask_cmp_pd_mask(live, _mm512_loadu_pd(distances + 8 * block), top, _CMP_EQ_OQ);
    for (; hits != 0; hits &= hits - 1) {
      const size_t at = block * 8 + size_t(std::countr_zero(hits));
      if (best == size || nodes[at] > nodes[best]) best = at;
    }
  }
  return best;
}

// Per lane the two smallest open distances met (as a multiset), over two sets of registers;
// then merged over the sets and the lanes: the second smallest of two pairs (a <= b, c <= d)
// is min(max(a, c), min(b, d)).
[[gnu::target("avx512f")]] OpenPair two_open_avx512(const double* distances, const uint64_t* nodes,
                                                    const uint8_t* open, size_t size) {
  const size_t blocks = (size + 7) / 8;
  __m512d low0 = _mm512_set1_pd(kFarthest), next0 = low0, low1 = low0, next1 = low0;
  size_t block = 0;
  for (; block + 2 <= blocks; block += 2) {
    const __m512d v0 = _mm512_loadu_pd(distances + 8 * block);
    const __m512d v1 = _mm512_loadu_pd(distances + 8 * block + 8);
    next0 = _mm512_mask_min_pd(next0, open[block], next0, max8(low0, v0));
    low0 = _mm512_mask_min_pd(low0, open[block], low0, v0);
    next1 = _mm512_mask_min_pd(next1, open[block + 1], next1, max8(low1, v1));
    low1 = _mm512_mask_min_pd(low1, open[block + 1], low1, v1);
  }
  if (block < blocks) {
    const __m512d v0 = _mm512_loadu_pd(distances + 8 * block);
    next0 = _mm512_mask_min_pd(next0, open[block], next0, max8(low0, v0));
    low0 = _mm512_mask_min_pd(low0, open[block], low0, v0);
  }
  __m512d first = min8(low0, low1);
  __m512d second = min8(max8(low0, low1), min8(next0, next1));
  for (int step = 0; step < 3; ++step) {
    const __m512d other_first = exchanged(first, step), other_second = exchanged(second, step);
    second = min8(max8(first, other_first), min8(second, other_second));
    first = min8(first, other_first);
  }
  OpenPair two{size, size};
  for (block = 0; block < blocks; ++block) {
    const __m512d v = _mm512_loadu_pd(distances + 8 * block);
    unsigned hits = _mm512_mask_cmp_pd_mask(open[block], v, first, _CMP_EQ_OQ) |
                    _mm512_mask_cmp_pd_mask(open[block], v, second, _CMP_EQ_OQ);
    for (; hits != 0; hits &= hits - 1)
      keep_two_first(distances, nodes, size, block * 8 + size_t(std::countr_zero(hits)), two);
  }
  return two;
}

#endif

}  // namespace

VamanaCandidateList::VamanaCandidateList(size_t bound, SumsPath path)
    : bound_(bound),
      wide_(path == SumsPath::Avx512),
      sorted_(bound == 0 || bound > kUnorderedBound) {
  if (sorted_) {
    sorted_entries_.reserve(bound + 1);
    return;
  }
  const size_t padded = (bound + 7) / 8 * 8;
  distances_.resize(padded, kFarthest);
  nodes_.resize(padded, 0);
  has_distance_.resize(padded, 0);
  open_.resize(padded / 8, 0);
}

size_t VamanaCandidateList::size() const { return sorted_ ? sorted_entries_.size() : size_; }

size_t VamanaCandidateList::farthest() const {
#if defined(__x86_64__)
  if (wide_) return farthest_avx512(distances_.data(), nodes_.data(), size_);
#endif
  return farthest_portable(distances_.data(), nodes_.data(), size_);
}

VamanaCandidateList::OpenPair VamanaCandidateList::two_open() const {
#if defined(__x86_64__)
  if (wide_) return two_open_avx512(distances_.data(), nodes_.data(), open_.data(), size_);
#endif
  return two_open_portable(distances_.data(), nodes_.data(), open_.data(), size_);
}

void VamanaCandidateList::offer(uint64_t node, double distance, bool has_distance) {
  if (sorted_) return offer_sorted(node, distance, has_distance);
  next_open_known_ = false;
  if (std::isnan(distance)) {
    sort_entries();
    return offer_sorted(node, distance, has_distance);
  }
  size_t at = size_;
  if (size_ == bound_) {
    // Full: the new entry takes the farthest one's place, unless it lies beyond it.
    at = farthest_;
    if (before(distances_[at], nodes_[at], distance, node)) return;
  }
  distances_[at] = distance;
  nodes_[at] = node;
  has_distance_[at] = has_distance;
  open_[at / 8] |= uint8_t(1u << (at % 8));
  if (at == size_) {
    ++size_;
    if (at == 0 || before(distances_[farthest_], nodes_[farthest_], distance, node)) farthest_ = at;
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
  const OpenPair two = two_open();
  if (two.first == size_) return std::nullopt;
  open_[two.first / 8] &= uint8_t(~(1u << (two.first % 8)));
  next_open_ = two.second;
  next_open_known_ = true;
  return nodes_[two.first];
}

VamanaCandidateList::Entry VamanaCandidateList::nearest_open() const {
  if (sorted_) {
    for (size_t at = first_open_; at < sorted_entries_.size(); ++at) {
      const SortedEntry& e = sorted_entries_[at];
      if (!e.expanded) return Entry{e.node, e.distance, e.has_distance};
    }
    return Entry{};
  }
  const size_t at = next_open_known_ ? next_open_ : two_open().first;
  if (at == size_) return Entry{};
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
  std::vector<size_t> order(size_);
  std::iota(order.begin(), order.end(), size_t{0});
  std::ranges::sort(
      order, [&](size_t a, size_t b) { return precedes(distances_.data(), nodes_.data(), a, b); });
  sorted_entries_.reserve(bound_ + 1);
  for (size_t at : order)
    sorted_entries_.push_back(SortedEntry{nodes_[at], distances_[at], !is_open(open_.data(), at),
                                          has_distance_[at] != 0});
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
