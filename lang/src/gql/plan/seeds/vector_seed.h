// Vector seeds: a stage ordered by a vector distance to a query vector reads its rows in that
// order from the seed, through the field's exact index, or approximately through its Vamana or
// quantized index under SET LOCAL ef_search. The distance stays the stage's first sort key; the
// condition plan_vector_seed answers (TRUE with an exact index, "SET LOCAL ef_search is set"
// without one) says, per execution, whether the rows arrive in that order, which lets the Sort
// stop early.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/engine/src/schema/index_descriptor.h"
#include "core/engine/src/schema/layout.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/plan/planner_state.h"

namespace zorvial::lang {

// The dimension of the vector field named `field`; none when there is no such vector field.
std::optional<uint32_t> find_vector_field(std::span<const engine::LayoutField> fields,
                                          std::string_view field);

// The Vamana index when there is one, else the field's ready quantized index.
std::optional<engine::IndexDescriptor> pick_approximate_index(
    const engine::IndexDescriptor* vamana, std::span<const engine::IndexDescriptor> indexes,
    std::string_view field);

// For an ascending ORDER BY key `key` that is a vector distance between a node's vector field
// and a query vector, at the top level of a stage that starts from one row (the first stage or
// one of its UNION branches) and whose first step seeds that node: turns the seed into a
// VectorSeed, adds its EXPLAIN pair ("ordered by {key}, {mode}") and charges, and answers the
// per-execution condition under which the seed's order is the key's. None when any condition
// fails (the stage sorts as written). Errors: the catalog's, converted.
[[nodiscard]] QlResult<std::optional<GqlExpr>> plan_vector_seed(PlannerState& state,
                                                                const GqlExpr& key,
                                                                bool descending);

}  // namespace zorvial::lang
