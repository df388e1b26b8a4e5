// The external-key leaf of a membership build: the set of the rows whose external key lies in
// a key range, from one ordered pass over the collection's external-key mapping records.
//
// Terms. A mapping record is 0x20 ord(collection) key-bytes -> ord(sequence); the records of
// one collection are contiguous and sorted by the external key's bytes. The range is over the
// bytes after the collection prefix; an Eq range seeks to its key, a Range to its lower bound,
// IsNull and IsMissing to the one byte 00 (which is all they hold).
//
// Invariants: (1) every read of the pass, the one that ends it included, costs two meter steps
// and one unit of key_postings, charged before the entry is read; an Empty range reads and
// charges nothing; (2) only the values of records inside the range are decoded; (3) the
// sequences are gathered as MembershipGather holds them, in the walk's span; (4) the cursor
// and the partial set are released on every outcome.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/model/key_range.h"
#include "core/engine/src/query/sets/membership_set.h"

namespace zorvial::engine {

// The membership set of the rows of `collection` whose external key lies in `range`: Sorted,
// Bitmap of `span`, or Overflow. The caller charges the result's bytes.
// Errors: the seek's (Failed for a poisoned handle, Kernel StorePoisoned, the tree's kernel
// error); Cancelled and BudgetExceeded (key_postings, the deadline) from the meter; Kernel or
// Unsupported from the cursor; Corrupt: decode_ord_u64's texts, "external-key mapping entry"
// (a sequence 0 or bytes after it), "membership posting sequence is zero", "membership posting
// sequence past the collection span".
[[nodiscard]] QResult<MembershipSet> external_key_membership(Database& db, CollectionId collection,
                                                             const ScalarKeyPredicate& range,
                                                             const MembershipSpan& span,
                                                             BudgetMeter& meter);

}  // namespace zorvial::engine
