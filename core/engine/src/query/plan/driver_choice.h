// Driver choice: which one walk produces a prepared query's candidates. No statistics and no
// cost model: a fixed cascade over the kinds of the query's own filters and order, with three
// bounded probes over index entries (order_walk_probe here, nearest_equality_probe and
// approximate_filter_probe in driver_probes.h) where walking the order may beat walking an
// equality, or a filter may beat the approximate vector index.
//
// A point or geometry filter's cover is bounded when it was computed without error and did
// not fall back to the whole world; only a bounded cover drives early in the cascade. A cover
// may be computed twice (once to find the first bounded filter, once to build the driver).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/model/driver_plan.h"
#include "core/engine/src/query/model/point_cover.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/query_order.h"
#include "core/engine/src/query/model/query_spec.h"

namespace zorvial::engine {

inline constexpr uint64_t kOrderWalkProbeEntries = 64;
inline constexpr uint64_t kOrderWalkProbeHits = 4;  // a density of 1 in 16

// The driver of the prepared `filters` and `order` under the spec's request (request, limit
// and collection are read). Errors: InvalidInput "selected filter cannot drive candidates";
// the cover, probe and read errors of the filter or order chosen.
[[nodiscard]] QResult<DriverPlan> choose_driver(Database& db, const QuerySpec& spec,
                                                std::span<const QueryFilter> filters,
                                                const QueryOrder& order);

// The driver that walks the filter at `position` (an Alias: its target). Errors: InvalidInput
// "selected filter cannot drive candidates" for a position beyond the list or a JsonEq or Key
// filter; the filter's cover error.
[[nodiscard]] QResult<DriverPlan> driver_from_filter(std::span<const QueryFilter> filters,
                                                     uint64_t position);
// The driver that walks the order. REQUIRES (an Edge order): exactly one Traversal filter.
[[nodiscard]] DriverPlan driver_from_order(const QueryOrder& order,
                                           std::span<const QueryFilter> filters);
// The Keys driver over the first Key filter, or over every external key without one.
DriverPlan keys_driver(std::span<const QueryFilter> filters);
// The Nearest driver around (lon, lat) over `index`, absorbing the first Radius filter on that
// index with exactly that centre.
DriverPlan nearest_driver(const IndexDescriptor& index, std::span<const QueryFilter> filters,
                          double lon, double lat);

bool point_cover_is_bounded(const Result<PointCover>& cover);
std::optional<uint64_t> first_bounded_point_filter(std::span<const QueryFilter> filters);
std::optional<uint64_t> first_bounded_geometry_filter(std::span<const QueryFilter> filters);
// The Scalar filter of the smallest driving preference, the earliest among equals.
std::optional<uint64_t> best_scalar_filter(std::span<const QueryFilter> filters);
// Every filter is a Point filter or a Scalar Eq (true for none).
bool all_point_or_scalar_eq(std::span<const QueryFilter> filters);

// Whether walking the order's scalar index (from its low end, or its high end when
// descending) and testing the equality per entry finds rows fast enough: of its first 64
// entries at least 4 have a posting of `key` in `equality`. An index with fewer than 64
// entries answers false. Errors: the reads' and the key decoders'.
[[nodiscard]] Result<bool> order_walk_probe(Database& db, const IndexDescriptor& order_index,
                                            bool descending, const IndexDescriptor& equality,
                                            kernel::Bytes key);

}  // namespace zorvial::engine
