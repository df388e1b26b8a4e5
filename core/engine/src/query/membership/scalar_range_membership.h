// The scalar range leaf of a membership build: the set of the rows whose value in a scalar
// index lies in a key range, from one ordered pass over the range's postings.
//
// Terms. A scalar posting is 'p' ord(index) value_key ord(sequence) with an empty value; the
// postings of one index sort by value key, then sequence. The leaf gathers the sequences of the
// postings inside the range in list form (value order, at most the span's sorted_limit
// entries), switching to a bitmap of the index's collection on the first one past it, or giving
// up with Overflow when that bitmap would not fit the 8 MiB cap.
//
// Invariants: (1) a Sorted result is ascending and holds each sequence once, even where a row
// has two postings in the range; (2) every iteration of the pass, the one that finds the end
// included, costs two meter steps and one unit of scalar_postings, charged before the entry is
// read; (3) the cursor and the partial set are released on every outcome.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/model/key_range.h"
#include "core/engine/src/query/sets/membership_set.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// The membership set of `range` over the postings of the scalar `index`: Sorted, Bitmap of the
// index's collection's span, or Overflow. An index whose tree does not exist yet gives an empty
// Sorted set without a step, a charge or a span read. The caller charges the result's bytes.
// REQUIRES: `range` is Empty, Eq or Range (a NULL or missing key never builds a set: every row
// would fail it).
// Errors: the seek's (Failed for a poisoned handle, Kernel StorePoisoned, the tree's kernel
// error) and the span read's; Cancelled and BudgetExceeded (scalar_postings, the deadline) from
// the meter; Kernel or Unsupported from the cursor; Corrupt: decode_scalar_key's and
// decode_ord_u64's texts, "truncated scalar value key", "scalar index entry", "membership
// posting sequence past the collection span".
[[nodiscard]] QResult<MembershipSet> scalar_range_membership(Database& db,
                                                             const IndexDescriptor& index,
                                                             const ScalarKeyPredicate& range,
                                                             BudgetMeter& meter);

}  // namespace zorvial::engine
