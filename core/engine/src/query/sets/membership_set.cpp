/*
 * Sizes, builds and tests the sets of entity sequences behind boolean filters. MembershipSpan::of
 * fixes the bitmap length and the longest list for a collection. The factories then wrap finished
 * content in shared pointers, so copying a set copies a reference, not its entries. A
 * MembershipState puts the slot tag beside an optional set and passes membership tests on to it.
 */
#include "core/engine/src/query/sets/membership_set.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/engine/src/budget/budget.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

namespace {

// One byte above the cap still divides to the cap's own entry count: 8,388,609 / 8 = 1,048,576
// entries, which cost exactly 8,388,608 bytes.
constexpr uint64_t kSortedLimitBytes = kMembershipBytesCap + 1;

}  // namespace

MembershipSpan MembershipSpan::of(uint64_t span) {
  MembershipSpan s;
  s.span = span;
  // Rounds up without adding to span first, since span + 7 would wrap near the top of the u64
  // range. A span of 1000 gives 125 bytes and a limit of 125 / 8 = 15 entries; a span of 17 gives
  // 3 bytes and a limit of 0.
  s.bitmap_bytes = span / 8 + (span % 8 != 0 ? 1 : 0);
  s.sorted_limit = std::min(s.bitmap_bytes, kSortedLimitBytes) / 8;
  s.fits = s.bitmap_bytes <= kMembershipBytesCap;
  return s;
}

MembershipSet MembershipSet::sorted(std::vector<uint64_t> sequences) {
  return sorted(std::make_shared<const std::vector<uint64_t>>(std::move(sequences)));
}

// The order is not checked here, yet contains searches by bisection, so an unsorted list would
// miss members it holds.
MembershipSet MembershipSet::sorted(SequenceList sequences) {
  MembershipSet set(Form::Sorted);
  set.sorted_ = std::move(sequences);
  return set;
}

MembershipSet MembershipSet::bitmap(std::vector<uint8_t> bytes) {
  MembershipSet set(Form::Bitmap);
  set.bitmap_ = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  return set;
}

uint64_t MembershipSet::cost() const {
  switch (form_) {
    case Form::Overflow:
      return 0;
    case Form::Sorted: {
      uint64_t entries = sorted_->size();
      constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
      return entries > kMax / 8 ? kMax : entries * 8;
    }
    case Form::Bitmap:
      return bitmap_->size();
  }
  return 0;
}

std::span<const uint64_t> MembershipSet::sequences() const {
  if (form_ != Form::Sorted) return {};
  return *sorted_;
}

std::span<const uint8_t> MembershipSet::bitmap_bytes() const {
  if (form_ != Form::Bitmap) return {};
  return *bitmap_;
}

Result<bool> MembershipSet::contains(uint64_t sequence) const {
  switch (form_) {
    case Form::Sorted:
      return std::binary_search(sorted_->begin(), sorted_->end(), sequence);
    case Form::Bitmap: {
      // Sequence 0 wraps to the largest k, whose byte is never inside the bitmap.
      uint64_t k = sequence - 1;
      // The bound is on the byte, so with 3 bytes sequences 18 to 24 are looked up even when the
      // span is 17. Sequence 10 gives k = 9, which is byte 1, bit 1.
      if (k / 8 >= bitmap_->size()) return false;
      return ((*bitmap_)[k / 8] >> (k % 8) & 1) != 0;
    }
    case Form::Overflow:
      break;
  }
  return std::unexpected(unbuilt_membership_error());
}

Result<void> MembershipSet::insert_sequence(std::span<uint8_t> bitmap, uint64_t sequence) {
  if (sequence == 0) return std::unexpected(Error::corrupt("membership posting sequence is zero"));
  uint64_t k = sequence - 1;
  if (k / 8 >= bitmap.size()) {
    return std::unexpected(Error::corrupt("membership posting sequence past the collection span"));
  }
  bitmap[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
  return {};
}

std::optional<std::vector<uint8_t>> MembershipSet::into_bitmap(MembershipSet set,
                                                               const MembershipSpan& span) {
  if (!span.fits) return std::nullopt;
  switch (set.form_) {
    case Form::Bitmap: {
      // Moving the pointer out of the set adds no reference, so a count of 1 means no other set
      // shares the bytes; a copied pointer would make it at least 2.
      std::shared_ptr<std::vector<uint8_t>> bytes = std::move(set.bitmap_);
      if (bytes.use_count() == 1) return std::move(*bytes);
      return *bytes;
    }
    case Form::Sorted: {
      std::vector<uint8_t> bytes(span.bitmap_bytes, 0);
      for (uint64_t s : *set.sorted_) {
        // Skipped, where insert_sequence would fail: 0 would wrap in s - 1, and an entry past the
        // span could index beyond the vector.
        if (s == 0 || s > span.span) continue;
        bytes[(s - 1) / 8] |= static_cast<uint8_t>(1u << ((s - 1) % 8));
      }
      return bytes;
    }
    case Form::Overflow:
      break;
  }
  return std::nullopt;
}

MembershipState MembershipState::built(MembershipSet set) {
  // The cast relies on Form and Tag giving Overflow, Sorted and Bitmap the same values, 2 to 4.
  MembershipState state(static_cast<Tag>(set.form()));
  state.set_ = std::move(set);
  return state;
}

MembershipState::Tag MembershipState::tag() const { return tag_; }

Result<bool> MembershipState::contains(uint64_t sequence) const {
  // Ineligible and Unbuilt slots stop here; an Overflow slot holds a set, whose own contains
  // returns the same error.
  if (!set_) return std::unexpected(unbuilt_membership_error());
  return set_->contains(sequence);
}

std::string explain_membership_state(const MembershipState& state) {
  switch (state.tag()) {
    case MembershipState::Tag::Ineligible:
      return "ineligible";
    case MembershipState::Tag::Unbuilt:
      return "unbuilt";
    case MembershipState::Tag::Overflow:
      return "overflow";
    case MembershipState::Tag::Sorted:
      return kernel::str_cat(state.set()->sequences().size(), " ids");
    case MembershipState::Tag::Bitmap:
      return kernel::str_cat("bitmap, ", state.set()->bitmap_bytes().size(), " bytes");
  }
  return {};
}

Error unbuilt_membership_error() {
  return Error::corrupt("a boolean filter was tested before its membership set was built");
}

}  // namespace zorvial::engine
