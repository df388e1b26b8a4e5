// The boolean membership walk: one boolean filter's compiled tree turned into one membership
// set before the query's driver opens. Leaves build their sets from their indexes (scalar
// ranges, points, external keys, nested text walks) or share the plan's semi-join id list;
// Union, Intersection and Complement combine them under the build's byte account.
//
// Node steps, depth first, left to right, each child completely before the next:
// (1) every node, inner or leaf, costs one meter step before anything else;
// (2) a leaf's set, a shared id list (8 bytes an entry) and a universe are charged to the
//     account as they are built;
// (3) a Union starts from an empty, uncharged Sorted set and unites each child into it; an
//     Intersection starts from its first child's set and intersects each further child in
//     (an empty intersection does not stop it); either stops at once, without walking the rest,
//     when its accumulator is Overflow;
// (4) a Complement builds its child's universe first (a point leaf's point-posting universe, a
//     text leaf's text-norm universe, an id set's collection row universe), then walks the
//     child, then subtracts; a Complement over any other node is refused before anything is
//     walked.
// On an error the sets held are released and the account is left as it stands.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/membership/nested_driver_membership.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/sets/membership_account.h"
#include "core/engine/src/query/sets/membership_set.h"

namespace zorvial::engine {

// The set of `node` over `collection`, whose sets `span` sizes; the result stays charged in
// `account` and belongs to the caller (an Overflow result is the caller's to refuse). Text
// leaves run the walks that `open_nested` opens.
// Errors: the meter's (Cancelled, BudgetExceeded); the leaves' and universes' errors unchanged;
// BudgetExceeded {membership_bytes, 8,388,608, attempted} from the account; Corrupt "a boolean
// complement reached the walk with no leaf universe".
[[nodiscard]] QResult<MembershipSet> walk_membership_tree(
    Database& db, CollectionId collection, const BooleanSet& node, const MembershipSpan& span,
    MembershipAccount& account, BudgetMeter& meter, const NestedWalkOpener& open_nested);

}  // namespace zorvial::engine
