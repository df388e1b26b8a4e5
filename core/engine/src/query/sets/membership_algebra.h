// The set algebra of a membership build: union, intersection and complement of two sets of
// one collection, under the build's byte account.
//
// Protocol shared by the three combinations:
// (1) Reserve the operation's bytes (below) in the account; a refusal releases both inputs and
//     leaves the account unchanged. The reservation is taken even when an input is Overflow.
// (2) An Overflow input makes the result Overflow; the other input is released unread.
// (3) Compute the result.
// (4) Give back the reservation and both inputs' costs (they were charged when built).
// (5) Charge the result; when that is refused the result is released and the account keeps
//     the value of (4).
//
// Reservations: union of two Sorted lists of la and lb entries, (la + lb) x 8 plus bitmap_bytes
// when la + lb exceeds sorted_limit; any other union, bitmap_bytes; intersection, 8 x the
// shorter Sorted list (8 x the one Sorted input; bitmap_bytes when neither is Sorted);
// complement, bitmap_bytes. Every combination that may need a bitmap reserves one first, so a
// span whose bitmap does not fit refuses there.
//
// Every operation consumes its inputs: it gives up its references to them on every outcome.
// Errors: BudgetExceeded {membership_bytes, 8,388,608, attempted}, nothing else.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/sets/membership_account.h"
#include "core/engine/src/query/sets/membership_set.h"

namespace zorvial::engine {

// a OR b. Two Sorted lists give the ascending, repeat-free list of their entries inside
// 1..span when it has at most sorted_limit entries, else a Bitmap of them (Overflow when the
// span's bitmap does not fit). With a Bitmap input the result is a Bitmap: Sorted entries
// inside 1..span whose byte lies in the bitmap are set, two bitmaps are ORed over the shorter
// length.
[[nodiscard]] QResult<MembershipSet> membership_union(MembershipSet a, MembershipSet b,
                                                      const MembershipSpan& span,
                                                      MembershipAccount& account);

// a AND b. Two Sorted lists give their common entries; one Sorted side gives its own entries
// that the other contains, in its order, as a Sorted list however long; two bitmaps are ANDed
// over the shorter length into a Bitmap.
[[nodiscard]] QResult<MembershipSet> membership_intersection(MembershipSet a, MembershipSet b,
                                                             const MembershipSpan& span,
                                                             MembershipAccount& account);

// universe minus excluded, always a Bitmap: the universe's bitmap (a Sorted universe expanded)
// with the bits of the excluded set cleared (Sorted entries whose byte lies in the bitmap;
// a bitmap's set bits over the shorter length).
[[nodiscard]] QResult<MembershipSet> membership_complement(MembershipSet universe,
                                                           MembershipSet excluded,
                                                           const MembershipSpan& span,
                                                           MembershipAccount& account);

}  // namespace zorvial::engine
