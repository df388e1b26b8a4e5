// The boolean filter compiler: a Set, Union, Intersection or Complement filter of a query
// becomes a BooleanSet tree (query/model/query_filter.h) whose every leaf is provable from one
// index's postings (scalar, spatial point, text, the external-key map) or is an explicit list
// of entity sequences.
//
// Negation is pushed down while compiling: a negated Union is an Intersection of the negated
// children and a negated Intersection a Union; a Complement flips the negation of its child
// and adds no node, so a double complement cancels; a negated scalar or key range becomes the
// union of the ranges outside it. A Complement node remains only above a point, text or id
// leaf, whose complement the membership walk takes against that family's universe.
//
// Refused as leaves, with a message that says why: JSON equalities, traversals, geometry
// predicates, phrases, IS NULL, IS MISSING and IS NOT MISSING. A tree nests at most 8 levels
// (the top-level filter is level 1; complements count). The first error ends the compilation
// and nothing of the tree survives it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/query_spec.h"

namespace zorvial::engine {

inline constexpr uint64_t kMaxBooleanDepth = 8;

// The tree of `spec` at `depth` (1 for a top-level filter), negated when `negated` is set.
// Errors: InvalidInput "a boolean filter nests deeper than 8 levels" and the leaf refusals
// above; a Scalar leaf's resolve_scalar_index and encode_scalar_filter refusals; a Point
// leaf's resolve_point_index refusals (Corrupt "spatial point descriptor family/options"
// among them) and check_point_radius'; a Text leaf's resolve_text_query errors; a Set's
// read_sequence_span errors and "a semi-join set names an id of another collection", "a
// semi-join set names entity sequence zero", "a semi-join set must be ascending and without
// duplicates"; "a conjunction needs at least one leaf" and "a disjunction needs at least one
// leaf" for an empty Intersection or Union, before any child is compiled. Cancelled and
// BudgetExceeded of the reads become the query error's own kinds.
[[nodiscard]] QResult<BooleanSet> build_boolean_set(Database& db, CollectionId collection,
                                                    const FilterSpec& spec, bool negated,
                                                    uint64_t depth);

// The trees of a Union's or Intersection's children in order, each at depth + 1 with the same
// negation; the first error is returned and the trees compiled before it are dropped.
[[nodiscard]] QResult<std::vector<BooleanSet>> collect_boolean_children(
    Database& db, CollectionId collection, std::span<const FilterSpec> children, bool negated,
    uint64_t depth);

// A point filter's own check: a radius must be finite and not negative (negative zero
// passes); a box is not checked here. Error: InvalidInput "point radius must be finite and
// non-negative".
[[nodiscard]] Result<void> check_point_radius(const PointFilter& filter);

}  // namespace zorvial::engine
