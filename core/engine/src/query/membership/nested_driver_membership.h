// The nested-driver leaf of a membership build: the set of the rows that a text match inside
// a boolean filter admits, gathered by running a text walk of its own over the query's
// collection to its end.
//
// Terms. A NestedWalk is an open walk of a text leaf's candidates: each call hands the next
// admitted row's sequence (strictly ascending), or none at the end, stepping and charging the
// meter for its own reads. A NestedWalkOpener opens one for a text leaf over a collection; the
// query pipeline passes the one that opens the leaf's text driver, with no filter position (no
// candidate of it answers a prepared filter).
//
// Invariants: (1) the leaf itself neither steps nor charges the meter; (2) the sequences are
// gathered as MembershipGather holds them; (3) on Overflow the walk is not stepped again; (4)
// the walk is released on every exit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/query/sets/membership_set.h"

namespace zorvial::engine {

using NestedWalk = std::function<QResult<std::optional<uint64_t>>(BudgetMeter&)>;
using NestedWalkOpener =
    std::function<QResult<NestedWalk>(Database&, CollectionId, const TextQuery&)>;

// The membership set of the rows that `query` admits over `collection`: Sorted, Bitmap of
// `span`, or Overflow. The caller charges the result's bytes.
// Errors: the open's and the walk's, unchanged; Corrupt "membership posting sequence is zero",
// "membership posting sequence past the collection span" once a sequence enters the bitmap.
[[nodiscard]] QResult<MembershipSet> nested_driver_membership(Database& db, CollectionId collection,
                                                              const TextQuery& query,
                                                              const MembershipSpan& span,
                                                              BudgetMeter& meter,
                                                              const NestedWalkOpener& open);

}  // namespace zorvial::engine
