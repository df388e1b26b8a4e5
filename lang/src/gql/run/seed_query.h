// The engine query of an index seed for one input row. The planner made each index seed one
// SeedSpec of the plan's seed table: an IndexedSeed (one or more index operations, intersected)
// or a VectorSeed (rows in vector-distance order, with index operations as its filters). Its
// arguments may read parameters and slots of the input row, so the Seed operator asks the host
// for the query once per row: each operation's arguments are evaluated, converted and checked,
// and the query is prepared with prepare_query.
//
// Operation by operation, in the spec's order; the first error ends the call, and the first
// operation that calls for no rows (a NULL key, radius, coordinate or edge) ends it with none:
//   Scalar: the key evaluated over the row and converted to the index's key kind
//     (scalar_seed_filter);
//   Text: the query argument read by host_text_query, a text match on the index;
//   Spatial over a point index (ST_DWITHIN to a point, or ST_WITHIN an envelope): the radius,
//     then the longitude and latitude, or the four edges west, south, east, north, each a
//     number_argument, checked by check_seed_point or check_seed_envelope; a radius or box
//     filter on the index;
//   Spatial over a geometry index: for ST_DWITHIN the radius first, then the shape read by
//     host_shape; the relation filter on the index (`&&`: the overlap of the shape's box).
// A VectorSeed then evaluates its query vector (as_vector_arg; NULL: no rows) and checks
// its dimension against the index's (22000 "different vector dimensions {} and {}", the query
// vector's then the index's). Its order: an approximate search over its approximate index with
// the statement's ef_search (100 when the value is not at hand) when SET LOCAL ef_search is in
// force (the value given, or the running statement's flag, ef_search_flag.h) and the seed has
// such an index; else an exact
// search over its exact index; else the query vector's order over the collection, which the
// stage's Sort orders whole.
#pragma once

#include <cstdint>
#include <optional>

#include "core/engine/src/query/api.h"
#include "lang/src/functions/gql/eval_error.h"
#include "lang/src/gql/plan/gql_plan.h"

namespace zorvial::lang {

// The prepared query of plan.seeds[seed] for `row`, or none for no rows. Errors: the
// evaluator's (language or engine), the conversions' (above), and prepare_query's, carried as
// engine errors. REQUIRES: seed < plan.seeds.size() (a planner invariant; a panic otherwise).
[[nodiscard]] EvalResult<std::optional<engine::PreparedQuery>> seed_query(
    const GqlPlan& plan, uint32_t seed, const engine::GqlRow& row, engine::EvalEnv& env,
    std::optional<uint64_t> ef_search);

// The scalar filter of a scalar index operation whose key evaluated to `value`, or none for no
// rows. By value kind and the index's key kind: Text with Text, Int with Int, Int (as f64) or
// Float with Real, Bool with Bool. A Float against an Int key must be finite and below 9.2e18
// in magnitude; `<` and `>=` take its ceiling, `<=` and `>` its floor, and `=` takes it only
// when integral (a fraction gives no rows). NULL gives no rows. Any other pair is 42804
// "`{}` is indexed as {} and is compared with {}" (the property, the key kind's name Text, Int,
// Real or Bool, the value's kind name). REQUIRES: op is 0, 2, 3, 4 or 5 (the planner never
// seeds from `<>`).
[[nodiscard]] QlResult<std::optional<engine::ScalarFilter>> scalar_seed_filter(
    const SeedIndexOp::Scalar& op, const engine::GqlValue& value);

}  // namespace zorvial::lang
