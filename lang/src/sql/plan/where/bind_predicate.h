// bind_predicate: a parsed WHERE tree compiled into a BoundPredicate over the target collection.
// Each leaf becomes the one atomic that names the index (or the external-key mapping) able to
// answer it; a leaf no ready index answers is refused at prepare with the index it lacks, and
// nothing falls back to reading every row. And, Or and Not keep the written shape.
//
// Three-valued logic holds through the atomics: `col <> v` is Not(Scalar Eq v), and the engine
// answers a negated scalar leaf as the ranges outside it, which hold no NULL or missing value,
// so such rows never match `col <> v`, NOT IN or NOT (col = v).
//
// The catalog is read once per collection per statement, through the context's cache.
// Literals and `$n` bind through the binders; a value that reads a parameter, a subquery or a
// call records a typed slot, which rebind_slots binds again for a new parameter list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/where/bound_predicate.h"
#include "lang/src/syntax/sql/boolean_filter.h"

namespace zorvial::lang {

// The bound tree; the first failing leaf's error, in written order, ends the walk.
[[nodiscard]] QlResult<BoundPredicate> bind_predicate(CompileContext& context,
                                                      engine::CollectionId collection,
                                                      const BooleanFilter& tree);

// One leaf.
[[nodiscard]] QlResult<BoundPredicate> bind_leaf(CompileContext& context,
                                                 engine::CollectionId collection,
                                                 const Predicate& predicate);

// Binds every typed slot of `filter` again against the context's parameters, in place: Or and
// And child by child, Not its child; a scalar atomic's slots by bind_int_field against the
// column's declared kind, placed by the slot's side (0 an equality's value, 1 a range's lower
// bound, 2 its upper bound; any other pairing is the unsupported error "a rebind found a scalar
// slot whose compiled predicate has no such position"); a key atomic's slots as text (0 the
// lower bound, 1 the upper); a point slot as its centre and radius, its envelope, or the box of
// its geometry argument; a geometry slot as the geometry and, for ST_DWithin, the distance; a
// text slot as its query read with its own flags. A bound that receives a value stays exclusive
// when it was exclusive and is inclusive otherwise. The first error ends the walk; values
// rebound before it stay in place.
[[nodiscard]] QlResult<void> rebind_slots(CompileContext& context, engine::CollectionId collection,
                                          BoundPredicate& filter);

// rebind_slots over a copy of `predicate`, kept only when every slot succeeded, so a failure
// leaves the tree as it was.
[[nodiscard]] QlResult<void> rebind_predicate(CompileContext& context,
                                              engine::CollectionId collection,
                                              BoundPredicate& predicate);

}  // namespace zorvial::lang
