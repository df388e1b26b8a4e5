/*
 * Turns the index ids a query names into checked descriptors. Each resolver first passes the
 * shared collection, family and readiness checks of resolve_filter_index, and the point and vector
 * forms then check the descriptor's own shape. The vector form goes on to validate the query lanes
 * against that descriptor.
 */
#include "core/engine/src/query/reads/index_resolution.h"

#include <algorithm>
#include <cmath>

#include "core/engine/src/index/vector/exact_locator.h"
#include "core/engine/src/keys/point_posting.h"

namespace zorvial::engine {

Result<IndexDescriptor> resolve_scalar_index(Database& db, CollectionId collection, IndexId index) {
  return resolve_filter_index(db, collection, index, IndexFamily::Scalar, "scalar");
}

Result<IndexDescriptor> resolve_point_index(Database& db, CollectionId collection, IndexId index) {
  IndexDescriptor descriptor = ZV_TRY(
      resolve_filter_index(db, collection, index, IndexFamily::SpatialPoint, "spatial-point"));
  ZV_TRY(check_point_descriptor(descriptor));
  return descriptor;
}

Result<ExactVectorQuery> prepare_exact_vector(Database& db, CollectionId collection, IndexId index,
                                              std::span<const float> query, VectorMetric metric) {
  IndexDescriptor descriptor =
      ZV_TRY(resolve_filter_index(db, collection, index, IndexFamily::ExactVector, "exact-vector"));
  ZV_TRY(check_exact_vector_descriptor(descriptor));
  bool finite = std::ranges::all_of(query, [](float lane) { return std::isfinite(lane); });
  if (query.size() != descriptor.kind.dimension || !finite)
    return std::unexpected(
        Error::invalid_input("query vector has wrong dimension or non-finite lane"));
  // Runs after the finite check, so no NaN or infinity enters the sum. Lanes (3, 4) give 25.
  double sum = squared_norm(widen_lanes(query));
  // Squaring in f64 keeps even the smallest nonzero f32 above zero, so a sum of exactly 0 means
  // every lane is zero.
  if (metric == VectorMetric::Cosine && sum == 0.0)
    return std::unexpected(Error::invalid_input("cosine query vector must have nonzero norm"));
  return ExactVectorQuery{std::move(descriptor), std::vector<float>(query.begin(), query.end()),
                          sum, metric};
}

}  // namespace zorvial::engine
