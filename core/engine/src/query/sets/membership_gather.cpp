#include "core/engine/src/query/sets/membership_gather.h"

#include <algorithm>
#include <utility>

namespace zorvial::engine {

namespace {

// Sorts sequences ascending. Lists past a few hundred entries go through a least significant
// digit radix sort of 11 bits a pass over the bits the largest entry uses (three passes for
// spans up to 2^33): a range's postings come in value order, so their sequences are in no order
// a comparison sort could use.
void sort_sequences(std::vector<uint64_t>& list) {
  constexpr size_t kRadixFrom = 256;
  constexpr unsigned kDigitBits = 11;
  constexpr size_t kBuckets = size_t{1} << kDigitBits;
  if (list.size() < kRadixFrom) {
    std::sort(list.begin(), list.end());
    return;
  }
  const uint64_t largest = *std::max_element(list.begin(), list.end());
  std::vector<uint64_t> other(list.size());
  std::vector<size_t> starts(kBuckets);
  for (unsigned shift = 0; shift < 64 && (largest >> shift) != 0; shift += kDigitBits) {
    std::fill(starts.begin(), starts.end(), 0);
    for (uint64_t s : list) ++starts[(s >> shift) & (kBuckets - 1)];
    size_t at = 0;
    for (size_t& start : starts) at += std::exchange(start, at);
    for (uint64_t s : list) other[starts[(s >> shift) & (kBuckets - 1)]++] = s;
    list.swap(other);
  }
}

}  // namespace

Result<bool> MembershipGather::add(uint64_t sequence) {
  if (!bitmap_) {
    if (list_.size() < span_.sorted_limit) {
      list_.push_back(sequence);
      return true;
    }
    if (!span_.fits) return false;
    bitmap_.emplace(span_.bitmap_bytes, 0);
    for (uint64_t listed : list_) ZV_TRY(MembershipSet::insert_sequence(*bitmap_, listed));
    list_ = {};
  }
  ZV_TRY(MembershipSet::insert_sequence(*bitmap_, sequence));
  return true;
}

MembershipSet MembershipGather::finish() && {
  if (bitmap_) return MembershipSet::bitmap(std::move(*bitmap_));
  sort_sequences(list_);
  list_.erase(std::unique(list_.begin(), list_.end()), list_.end());
  return MembershipSet::sorted(std::move(list_));
}

}  // namespace zorvial::engine
