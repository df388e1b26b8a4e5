/*
 * Collects sequences in a list and changes once to a bitmap when the list has reached the span's
 * sorted_limit. add returns false if that bitmap does not fit, and finish turns the form in use
 * into the set.
 */
#include "engine/query/membership/membership_gather.h"

#include <algorithm>

namespace zorvial::engine {

Result<bool> MembershipGather::add(uint64_t sequence) {
  if (!bitmap_) {
    // Duplicates count towards the limit, since only finish removes them: with a limit of 4,
    // adding 7 four times fills the list, and the next add needs the bitmap.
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
  std::sort(list_.begin(), list_.end());
  list_.erase(std::unique(list_.begin(), list_.end()), list_.end());
  return MembershipSet::sorted(std::move(list_));
}

}  // namespace zorvial::engine
