// This folder: the membership sets built from the store: the build of a prepared query with its
// reset at each execution (this file), the boolean membership walk that combines the leaves along a
// boolean filter's tree (membership_walk.h), the leaves (the scalar range leaf
// scalar_range_membership.h, spatial_point_membership.h, external_key_membership.h, and
// nested_driver_membership.h, a text leaf's own walk to its end), and the complement universes of
// point postings, text norms and row keys (membership_universes.h).
//
// The membership build of a prepared query: every set its plan marks Unbuilt, built before the
// driver opens, in three passes.
//   1. The set-backed node predicates of each traversal filter, in filter order. A predicate's
//      set must be whole: Overflow fails the build with BudgetExceeded {scalar_postings or
//      spatial_postings, 1,048,576, 1,048,577}.
//   2. The boolean filters, in filter order, through one MembershipAccount shared by their
//      walks; the statement's membership_bytes counter is raised to the account's peak after
//      each walk. Overflow fails the build with BudgetExceeded {membership_bytes, 8,388,608,
//      8,388,609} and leaves the slot Unbuilt.
//   3. The remaining scalar range and point filters, in filter order. A set that does not fit,
//      or whose walk the statement's scalar_postings or spatial_postings limit refuses, becomes
//      Overflow and is answered per candidate; no other error is absorbed.
//
// States: a slot or node predicate goes from Unbuilt to a built set (Overflow, Sorted, Bitmap)
// here, and back to Unbuilt only through reset_membership_sets; Ineligible never changes.
// Within one execution of a prepared query the build runs before every page and finds nothing
// left to build after the first. A set answers from one snapshot, so every execution starts
// with reset_membership_sets: a plan kept for later statements must not answer from the data
// of an earlier one.
//
// A failed build keeps what it built before the failure. Broken plan invariants are panics: a
// membership list shorter than the filter list, an Unbuilt slot on a filter that is neither a
// boolean, a scalar nor a point filter.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/membership/nested_driver_membership.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// The opener of a boolean filter's text leaves: the leaf's own Text driver over the collection,
// no filter position, walked to its end.
NestedWalkOpener text_leaf_walk_opener();

// Builds every Unbuilt set of `query` over its reading context, under `meter`.
// Errors: the leaves', the sequence span's and the boolean walk's; the three BudgetExceeded
// refusals above; the meter's.
[[nodiscard]] QResult<void> build_membership_sets(PreparedQuery& query, BudgetMeter& meter);

// Returns every built slot and node predicate of `query` to Unbuilt, releasing its set: the
// state the plan gave it. Called once at the start of each execution, before its first page.
void reset_membership_sets(PreparedQuery& query);

}  // namespace zorvial::engine
