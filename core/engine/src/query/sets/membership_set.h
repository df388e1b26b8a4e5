// This folder: membership sets, the sets of entity sequences a query builds before its driver
// opens: their Overflow, Sorted and Bitmap forms, the slot states of a prepared query with their
// test and EXPLAIN words and the sizing from a collection's sequence span (this file); the byte
// account of one build under its fixed 8 MiB cap (membership_account.h); the set algebra over it,
// union, intersection and complement (membership_algebra.h); and the list-then-bitmap accumulator
// of a leaf's pass (membership_gather.h). Nothing here reads the store: the leaves that do are in
// query/membership.
//
// Membership sets: the entity sequences of one collection that satisfy a boolean filter, or one
// leaf of it, built once before a query's driver opens and only read afterwards.
//
// Terms. A set has one of three forms: Overflow (no content: the set could not be held within
// the 8,388,608-byte cap), Sorted (an ascending list of u64 sequences) or Bitmap (a byte vector
// in which sequence s is bit k = s - 1: byte k / 8, bit k % 8, least significant bit first).
// A MembershipSpan sizes the sets of one collection from its highest assigned sequence; every
// bitmap of a collection is its `bitmap_bytes` long. A MembershipState is a prepared query's
// slot for one filter position: Ineligible, Unbuilt, or a built set. The five share one tag
// space, 0 to 4, in that order.
//
// Invariants:
// (1) A built set never changes. Its content is shared by atomic reference count between the
//     slot, a driver's cursor and the boolean walk; only an operation that holds the last
//     reference to a bitmap may take its bytes (into_bitmap).
// (2) A Sorted list is ascending; sequence 0 is never a member of a bitmap.
// (3) Cost in bytes: Overflow 0, Sorted 8 per entry, Bitmap its length.
//
// Thread-safety: a built set may be read from any thread; building happens on one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"

namespace zorvial::engine {

// A shared, read-only ascending list of entity sequences (a Sorted set's content, and the
// plan's semi-join id lists, which the walk shares without copying).
using SequenceList = std::shared_ptr<const std::vector<uint64_t>>;

// The sizing of one collection's sets.
struct MembershipSpan {
  uint64_t span = 0;          // the collection's highest assigned entity sequence
  uint64_t bitmap_bytes = 0;  // ceil(span / 8): the length of every bitmap
  uint64_t sorted_limit = 0;  // min(bitmap_bytes, 8,388,609) / 8: the most Sorted entries
  bool fits = true;           // bitmap_bytes is at most 8,388,608

  static MembershipSpan of(uint64_t span);
  friend bool operator==(const MembershipSpan&, const MembershipSpan&) = default;
};

class MembershipSet {
 public:
  enum class Form : uint8_t { Overflow = 2, Sorted = 3, Bitmap = 4 };

  static MembershipSet overflow() { return MembershipSet(Form::Overflow); }
  // REQUIRES: `sequences` ascending.
  static MembershipSet sorted(std::vector<uint64_t> sequences);
  // Shares the list. REQUIRES: not null, ascending.
  static MembershipSet sorted(SequenceList sequences);
  static MembershipSet bitmap(std::vector<uint8_t> bytes);

  Form form() const { return form_; }
  // Overflow 0, Sorted 8 x entries (saturating), Bitmap its length.
  uint64_t cost() const;
  // The entries of a Sorted set; empty for the other forms.
  std::span<const uint64_t> sequences() const;
  // The bytes of a Bitmap; empty for the other forms.
  std::span<const uint8_t> bitmap_bytes() const;
  // Whether this is a Bitmap whose bytes no other set holds (into_bitmap would take them).
  bool bitmap_unshared() const { return form_ == Form::Bitmap && bitmap_.use_count() == 1; }
  // The shared list of a Sorted set; null for the other forms.
  const SequenceList& sequence_list() const { return sorted_; }

  // Whether `sequence` is a member: a Sorted set by binary search, a Bitmap by bit
  // sequence - 1 when its byte lies inside the bitmap (sequence 0 is never a member).
  // Errors: Corrupt "a boolean filter was tested before its membership set was built" for
  // Overflow, which has no content to answer from.
  [[nodiscard]] Result<bool> contains(uint64_t sequence) const;

  // Sets the bit of `sequence` in a bitmap being filled; setting a bit twice is harmless.
  // The test is on the byte, so a sequence up to 8 x the length is accepted.
  // Errors: Corrupt "membership posting sequence is zero", Corrupt "membership posting
  // sequence past the collection span".
  [[nodiscard]] static Result<void> insert_sequence(std::span<uint8_t> bitmap, uint64_t sequence);

  // The set's bitmap as an owned vector of span.bitmap_bytes bytes, consuming the set: a
  // Bitmap's own bytes when this was their last reference, else a copy; a Sorted list expanded
  // (entries outside 1..span skipped). Nothing when the span's bitmap does not fit, or for
  // Overflow.
  static std::optional<std::vector<uint8_t>> into_bitmap(MembershipSet set,
                                                         const MembershipSpan& span);

 private:
  explicit MembershipSet(Form form) : form_(form) {}

  Form form_;
  SequenceList sorted_;                           // Sorted only
  std::shared_ptr<std::vector<uint8_t>> bitmap_;  // Bitmap only; never written once shared
};

// A prepared query's membership slot for one filter position.
class MembershipState {
 public:
  enum class Tag : uint8_t { Ineligible = 0, Unbuilt = 1, Overflow = 2, Sorted = 3, Bitmap = 4 };

  static MembershipState ineligible() { return MembershipState(Tag::Ineligible); }
  static MembershipState unbuilt() { return MembershipState(Tag::Unbuilt); }
  static MembershipState built(MembershipSet set);

  Tag tag() const;
  // The set of a built slot (Overflow, Sorted or Bitmap); null for Ineligible and Unbuilt.
  const MembershipSet* set() const { return set_ ? &*set_ : nullptr; }

  // MembershipSet::contains on the slot's set. Errors: Corrupt "a boolean filter was tested
  // before its membership set was built" for every slot but a Sorted or Bitmap one.
  [[nodiscard]] Result<bool> contains(uint64_t sequence) const;

 private:
  explicit MembershipState(Tag tag) : tag_(tag) {}

  Tag tag_;
  std::optional<MembershipSet> set_;
};

// The words with which a plan explanation shows a slot: "ineligible", "unbuilt", "overflow",
// "{n} ids" (the entry count) or "bitmap, {n} bytes" (the length).
std::string explain_membership_state(const MembershipState& state);

// Corrupt "a boolean filter was tested before its membership set was built".
Error unbuilt_membership_error();

}  // namespace zorvial::engine
